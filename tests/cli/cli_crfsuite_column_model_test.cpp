// A model of column tokens given CRFsuite test lines: the run fails with
// the reason on any number of threads, and the old result stays.
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"

TEST(CliCrfsuiteColumnModel, TestRunRefusesAttributeLines) {
    scratch_dir dir("cli_crfsuite_column_model");
    write_file("t.tpl", "U00:%x[0,0]\nB\n");
    write_file("train.txt", "a\tB\nb\tI\n\nc\tB\n");
    ASSERT_EQ(run_cli("learn t.tpl train.txt m.model").status, 0);
    write_file("test.crfsuite", "B\tw=a\nI\tw=b\n");
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        write_file("result.txt", "old result");
        const outcome tested =
            run_cli(std::string("test --format crfsuite -p ") + threads + " m.model test.crfsuite result.txt");
        EXPECT_EQ(tested.status, 1) << tested.out;
        EXPECT_NE(tested.out.find("test.crfsuite: the model was trained on column tokens"), std::string::npos)
            << tested.out;
        EXPECT_EQ(read_file("result.txt"), "old result");
    }
}
