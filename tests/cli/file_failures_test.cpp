// Paths of build/brisko-crf that are missing, unreadable or unwritable, as
// one table: every job ends with status 1 and the system's reason as its
// last line (a tagging job whose result file can not be opened still prints
// its precision after it), nothing on standard error, and nothing made in
// the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/jobs.h"

namespace {

const char* const tiny_corpus =
    "He\tPRP\tB-NP\nreckons\tVBZ\tB-VP\nthe\tDT\tB-NP\ndeficit\tNN\tI-NP\n.\t.\tO\n\n"
    "The\tDT\tB-NP\npound\tNN\tI-NP\nfell\tVBD\tB-VP\n.\t.\tO\n";

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(CliFileFailures, EveryPathFailureSaysWhyAndMakesNothing) {
    scratch_dir dir("cli_file_failures");
    write_file("T.tpl", "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n");
    write_file("train.tsv", tiny_corpus);
    write_file("t.tsv", tiny_corpus);
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    ASSERT_EQ(mkdir("folder", 0755), 0);
    outcome trained = run_cli("learn -a ap -i 3 T.tpl train.tsv m.model");
    ASSERT_EQ(trained.status, 0) << trained.out;
    const std::string model = read_file("m.model");

    struct {
        const char* args;
        const char* message;  // the failure's line
        const char* after;    // what the job prints after it
    } cases[] = {
        // Training: the template and training files are read, the model
        // file is written.
        {"learn -a ap -i 3 missing.tpl train.tsv m.bin", "template file: missing.tpl not found\n", ""},
        {"learn missing.tpl train.tsv x.model", "template file: missing.tpl not found\n", ""},
        {"learn folder train.tsv x.model", "can not read template file: folder (Is a directory)\n", ""},
        {"learn -a ap -i 3 T.tpl missing.tsv m.bin", "training file: missing.tsv not found\n", ""},
        {"learn T.tpl folder x.model", "can not read training file: folder (Is a directory)\n", ""},
        {"learn T.tpl train.tsv folder", "can not write model file: folder (Is a directory)\n", ""},
        {"learn T.tpl train.tsv no/such/m.model",
         "can not write model file: no/such/m.model (No such file or directory)\n", ""},
        // Tagging: the model and key files are read, the result file is written.
        {"test no-model.bin t.tsv r.tsv", "model file: no-model.bin not found\n", ""},
        {"test m.model missing.tsv r.tsv", "can not open key_file: missing.tsv (No such file or directory)\n", ""},
        {"test m.model . r.tsv", "can not read key_file: . (Is a directory)\n", ""},
        {"test m.model folder r.tsv", "can not read key_file: folder (Is a directory)\n", ""},
        {"test m.model t.tsv no-dir/r.tsv",
         "can not open result_file: no-dir/r.tsv (No such file or directory: the results are not written)\n",
         "label precision:1\n"},
        {"test m.model t.tsv fifo", "can not write result_file: fifo (a FIFO, not a regular file)\n", ""},
    };
    const std::vector<std::string> before = entries_of(".");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        outcome o = run_cli(c.args);
        EXPECT_EQ(o.status, 1) << o.out;
        EXPECT_TRUE(ends_with(o.out, std::string(c.message) + c.after)) << o.out;
        EXPECT_EQ(count_of(o.out, c.message), 1) << o.out;
        EXPECT_EQ(count_of(o.out, "iter:"), 0) << o.out;
        EXPECT_EQ(count_of(o.out, "warning"), 0) << o.out;
        EXPECT_LT(o.out.size(), 2000u) << "the messages stay short";
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(entries_of("."), before);
        EXPECT_EQ(entries_of("folder"), std::vector<std::string>());
    }
    EXPECT_EQ(read_file("m.model"), model);
}
