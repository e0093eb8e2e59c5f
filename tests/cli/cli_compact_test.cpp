// brisko-crf compact and learn --compact, through the built binary: smaller
// files in the same format that tag exactly as the models they came from.
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"

// Each case trains one model twice from the same data, plainly and with --compact, and then
// compacts the plain file with the separate command. The two small files must be the same bytes,
// and the full and compacted models must give equal logs, result files and dumps on one test file.
TEST(CliCompact, CompactedModelsTagIdenticallyAndLearnCompactEqualsCompact) {
    scratch_dir dir("cli_compact");
    const std::string test = "'" + source_path("examples/test.tsv") + "'";
    struct compact_case {
        const char* algorithm;
        const char* templet;  // relative to the source tree
    };
    const compact_case cases[] = {
        {"crf-l1 -c 2 -i 25 -p 2", "examples/chunk-1st.tpl"},
        {"ap -i 3", "examples/chunk-1st.tpl"},
        {"crf-l2 -i 8 -p 2", "examples/chunk-1st.tpl"},
        {"crf-l2 -i 3 -p 2", "tests/data/chunk-2nd.tpl"},  // second order
    };
    for (const compact_case& c : cases) {
        SCOPED_TRACE(std::string(c.algorithm) + " " + c.templet);
        const std::string data = "'" + source_path(c.templet) + "' '" + source_path("examples/train.tsv") + "'";
        const std::string a = std::string("-a ") + c.algorithm + " ";
        ASSERT_EQ(run_cli("learn " + a + data + " m.bin").status, 0);
        outcome learned = run_cli("learn --compact " + a + data + " learned.bin");
        ASSERT_EQ(learned.status, 0);
        EXPECT_NE(learned.out.find("model compacted: learned.bin"), std::string::npos) << learned.out;
        outcome compacted = run_cli("compact m.bin c.bin");
        ASSERT_EQ(compacted.status, 0) << compacted.out;
        const std::string original = read_file("m.bin"), small = read_file("c.bin");
        // The comparison is strict, so a new case must train a model in which compacting finds
        // something to drop.
        EXPECT_LT(small.size(), original.size());
        // Holds only if both learn runs end with the same weights, also on the two threads of -p
        // 2.
        EXPECT_EQ(read_file("learned.bin"), small);
        // Compacting again changes nothing.
        ASSERT_EQ(run_cli("compact c.bin c.bin").status, 0);
        EXPECT_EQ(read_file("c.bin"), small);

        outcome before = run_cli("test -n 2 -v -s m.bin " + test + " r.tsv");
        outcome after = run_cli("test -n 2 -v -s c.bin " + test + " rc.tsv");
        EXPECT_EQ(before.status, 0);
        EXPECT_EQ(after.out, before.out);
        EXPECT_EQ(read_file("rc.tsv"), read_file("r.tsv"));
        // Skips the first 12 characters of each dump; shorter output makes substr throw
        // std::out_of_range.
        EXPECT_EQ(run_cli("dump --all c.bin").out.substr(12), run_cli("dump --all m.bin").out.substr(12));
    }
    EXPECT_EQ(run_cli("compact missing.bin c.bin").status, 1);
    // m.bin is still there from the last case, so status 2 comes from the absent output argument.
    EXPECT_EQ(run_cli("compact m.bin").status, 2);
}
