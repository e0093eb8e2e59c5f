/*
 * Runs learn and test through the built program on a nine-token corpus and checks exit status,
 * output streams and tagged result. One test walks a table of command lines in order, since its
 * test rows load models that earlier learn rows wrote. The other trains a model, keeps half its
 * bytes and tries to tag with it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/fixtures.h"

namespace {

bool ends_with(const std::string& text, const std::string& suffix) {
    // The size check comes first because the unsigned subtraction would wrap for a shorter text
    // and compare would throw. An empty suffix matches any text, which table rows with "" rely on.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const char* const tiny_corpus =
    "He\tPRP\tB-NP\nreckons\tVBZ\tB-VP\nthe\tDT\tB-NP\ndeficit\tNN\tI-NP\n.\t.\tO\n\n"
    "The\tDT\tB-NP\npound\tNN\tI-NP\nfell\tVBD\tB-VP\n.\t.\tO\n";

}  // namespace

// Exit status 0 for jobs that ran, 1 for jobs that failed; the library's own
// messages stay on standard output and nothing goes to standard error.
TEST(CliJobs, ExitStatusOfLearnAndTest) {
    scratch_dir dir("cli_jobs");
    write_file("chunk.tpl", "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n");
    write_file("train.tsv", tiny_corpus);
    // The second line has two columns where the first has three.
    write_file("bad.tsv", "He\tPRP\tB-NP\nreckons\tB-VP\n");
    write_file("test.tsv", tiny_corpus);

    struct {
        const char* args;
        int status;
        const char* printed_end;  // end of standard output, or ""
    } cases[] = {
        {"learn -a ap -i 3 chunk.tpl bad.tsv m.bin", 1, ""},
        {"learn -a crf-l2 -p 2 -i 20 chunk.tpl train.tsv model.bin", 0, ""},
        {"learn -a crf-l1 -i 20 -m 1 chunk.tpl train.tsv model-l1.bin", 0, ""},
        {"learn --algorithm=pa -i 5 chunk.tpl train.tsv model-pa.bin", 0, ""},
        {"test model.bin test.tsv r.tsv", 0, "label precision:1\n"},
        {"test -n 2 -v -s model-pa.bin test.tsv r2.tsv", 0, "label precision:1\n"},
        {"test model-l1.bin test.tsv r3.tsv", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        outcome o = run_cli(c.args);
        EXPECT_EQ(o.status, c.status) << o.out;
        EXPECT_TRUE(ends_with(o.out, c.printed_end)) << o.out;
        EXPECT_EQ(o.err, "");
    }
    // Each input line gains its predicted label as a fourth column. The last sentence also ends in
    // a blank line, though the corpus has none there.
    EXPECT_EQ(read_file("r.tsv"),
              "He\tPRP\tB-NP\tB-NP\nreckons\tVBZ\tB-VP\tB-VP\nthe\tDT\tB-NP\tB-NP\n"
              "deficit\tNN\tI-NP\tI-NP\n.\t.\tO\tO\n\n"
              "The\tDT\tB-NP\tB-NP\npound\tNN\tI-NP\tI-NP\nfell\tVBD\tB-VP\tB-VP\n.\t.\tO\tO\n\n");
}

// A model file cut short is refused with status 1.
TEST(CliJobs, DamagedModelExitsWithStatus1) {
    scratch_dir dir("cli_damaged");
    write_file("chunk.tpl", "%x[0,0]%y[0]\n%y[-1]%y[0]\n");
    write_file("train.tsv", tiny_corpus);
    // Asserted so that the status 1 below can't come from a model that was never written.
    ASSERT_EQ(run_cli("learn -a ap -i 3 chunk.tpl train.tsv model.bin").status, 0);
    std::string model = read_file("model.bin");
    write_file("cut.bin", model.substr(0, model.size() / 2));
    write_file("test.tsv", tiny_corpus);
    outcome o = run_cli("test cut.bin test.tsv r.tsv");
    EXPECT_EQ(o.status, 1) << o.out;
}
