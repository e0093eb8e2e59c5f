/*
 * Runs the tagging driver test() on small text files against a hand-built three-label model and
 * compares the result file, the text on standard output and the returned flag with exact
 * expectations. Each test first enters a scratch directory, since the files are named by relative
 * paths. Most tests go through run_driver, which packs the arguments into a run record that
 * call_test unpacks while output is captured. The last test fills that record itself, because
 * run_driver hands back the printed text but not the flag.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "training/crf.h"
#include "platform/platform.h"
#include "support/fixtures.h"
#include "tagging/hand_model.h"
#include "tagging/test_driver.h"

using hand::make_templet;

namespace {

// Labels A B C over one word column. "a" scores ln 4, ln 2, 0 (marginals
// 4/7, 2/7, 1/7), "b" favours B and "c" favours C; unknown words tie and
// take A.
void build_words(CRF& m, bool real_valued = false) {
    // Three weights per word, in label order A, B, C, starting at the slots 0, 3 and 6 given
    // below. The single template looks at one label, so tokens don't influence each other: for "a"
    // the exponentials are 4, 2 and 1, and dividing by 7 gives 0.571429, 0.285714 and 0.142857.
    std::vector<double> w = {log(4.0), log(2.0), 0.0, 0.0, 5.0, 0.0, 0.0, 0.0, 5.0};
    hand::build(m, {make_templet({{0, 0}}, {0})}, {"A", "B", "C"},
                {{"0:a\x01", 0}, {"0:b\x01", 3}, {"0:c\x01", 6}}, w, real_valued);
}

// Carries the driver's arguments in, and its answer out, through the single void pointer that
// call_test receives.
struct run {
    CRF* model;
    std::string test_path;
    std::string result_path;
    int margin;
    int seqp;
    int nbest;
    bool ok;  // what the driver returned
};

void call_test(void* p) {
    // Writes ok back into the caller's record, so that record has to outlive the call.
    run* r = static_cast<run*>(p);
    tag_options options;
    // Passed on unchanged, so the "nbest 0" case below really reaches the driver with 0.
    options.nbest = r->nbest;
    options.marginals = r->margin != 0;
    options.path_probs = r->seqp != 0;
    r->ok = test(*r->model, r->test_path.c_str(), r->result_path.c_str(), options);
}

// Runs the driver the way the tagging entry point does; returns standard output.
std::string run_driver(CRF& m, const std::string& test_path, const std::string& result_path, int margin = 0,
                       int seqp = 0, int nbest = 1) {
    // The same three values are set as model parameters here and go into tag_options in call_test,
    // so the two never disagree.
    m.set_para("margin", std::to_string(margin).c_str());
    m.set_para("seqp", std::to_string(seqp).c_str());
    m.set_para("nbest", std::to_string(nbest).c_str());
    run r = {&m, test_path, result_path, margin, seqp, nbest, false};
    return capture_stdout(call_test, &r);
}

}  // namespace

struct driver_case {
    const char* name;
    std::string input;
    int margin, seqp, nbest;
    bool real_valued;
    std::string result;
    std::string printed;
};

TEST(TestDriver, ResultFileLayoutAndPrecision) {
    const std::string long_word(200000, 'q');
    // With nbest 2 plus both extras the layout is: path probabilities on a line of their own, then
    // per token the echoed columns, one label per path and the marginals. In the column count case
    // the first row has three columns, so the last row echoes c, y, z and drops its fourth.
    // Precision is still 1 because gold is each row's own last column. In value mode a:0.5 halves
    // the scores, so the exponentials are 2, 1.414 and 1, and 2 / 4.414 = 0.453082.
    const std::vector<driver_case> cases = {
        {"file without final newline", "a\tA\nb\tB", 0, 0, 1, false, "a\tA\tA\nb\tB\tB\n\n",
         "label precision:1\n"},
        {"several empty lines at the start and between sentences", "\n\na\tA\n\n\n\nb\tB\n\n\n", 0, 0, 1, false,
         "a\tA\tA\n\nb\tB\tB\n\n", "label precision:1\n"},
        {"two blanks inside a column separate two items", "x  b\tB\n", 0, 0, 1, false, "x  b\tB\tB\n\n",
         "label precision:1\n"},
        {"a gold label with a trailing blank is an error", "b\tB \nb\tB\n", 0, 0, 1, false,
         "b\tB \tB\nb\tB\tB\n\n", "label precision:0.5\n"},
        {"seqp and margin with nbest 2 and three labels", "a\tA\n", 1, 1, 2, false,
         "0.571429\t0.285714\na\tA\tA\tB\t0.571429\t0.285714\t0.142857\n\n", "label precision:1\n"},
        {"rows echo the first row's column count, never more than they have",
         "a\tx\tA\nb\tB\nc\ty\tz\tC\n", 0, 0, 1, false, "a\tx\tA\tA\nb\tB\tB\nc\ty\tz\tC\n\n",
         "label precision:1\n"},
        {"CRLF line ends", "a\tA\r\n\r\nb\tB\r\n", 0, 0, 1, false, "a\tA\tA\n\nb\tB\tB\n\n",
         "label precision:1\n"},
        {"a line of 200,000 characters is one token", long_word + "\tA\n", 0, 0, 1, false,
         long_word + "\tA\tA\n\n", "label precision:1\n"},
        {"nbest 0 is treated as 1", "c\tC\n", 0, 0, 0, false, "c\tC\tC\n\n", "label precision:1\n"},
        {"a file without tokens", "\n\n", 0, 0, 1, false, "", "no sentences in TEST: test.tsv\n"},
        {"value mode: name:value scales, no colon means value 0, an empty name is dropped",
         "a:0.5\tA\na :3 b:0\tA\n", 1, 0, 1, true, "a:0.5\tA\tA\t0.453082\t0.320377\t0.226541\n"
                                                   "a :3 b:0\tA\tA\t0.333333\t0.333333\t0.333333\n\n",
         "label precision:1\n"},
        {"an untagged last column is compared as it is", "b\tfoo\na\tA\n", 0, 0, 1, false,
         "b\tfoo\tB\na\tA\tA\n\n", "label precision:0.5\n"},
    };
    for (const driver_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so a result.tsv from the case before can't pass for this
        // one's.
        scratch_dir dir("test_driver_layout");
        CRF m;
        build_words(m, c.real_valued);
        write_file("test.tsv", c.input);
        std::string out = run_driver(m, "test.tsv", "result.tsv", c.margin, c.seqp, c.nbest);
        EXPECT_EQ(out, c.printed);
        EXPECT_EQ(read_file("result.tsv"), c.result);
    }
}

TEST(TestDriver, MissingTestFileLeavesResultUntouched) {
    scratch_dir dir("test_driver_missing");
    CRF m;
    build_words(m);
    // Existing content shows that a failed read of the input doesn't truncate the old results.
    write_file("result.tsv", "old");
    EXPECT_EQ(run_driver(m, "no-such-file.tsv", "result.tsv"), "can not open key_file: no-such-file.tsv (No such file or directory)\n");
    EXPECT_EQ(read_file("result.tsv"), "old");
}

TEST(TestDriver, UnwritableResultFileStillEvaluates) {
    scratch_dir dir("test_driver_unwritable");
    CRF m;
    build_words(m);
    // "b" is tagged B against gold C, so 1 of 2 tokens is right and the 0.5 proves that evaluation
    // still ran.
    write_file("test.tsv", "a\tA\nb\tC\n");
    std::string out = run_driver(m, "test.tsv", "missing-dir/result.tsv");
    EXPECT_EQ(out,
              "can not open result_file: missing-dir/result.tsv (No such file or directory: the results are not written)\n"
              "label precision:0.5\n");
}

// Sentences are tagged independently and in order, and the precision runs
// over the whole file.
TEST(TestDriver, PrecisionCountsTokensOfAllSentences) {
    scratch_dir dir("test_driver_totals");
    CRF m;
    build_words(m);
    // Predictions are A B C, A, C against gold A B B, A, A: 3 of 5 tokens, 0.6. Averaging the
    // sentences' own precisions would give (2/3 + 1 + 0) / 3 = 0.56 instead.
    write_file("test.tsv", "a\tA\nb\tB\nc\tB\n\nzz\tA\n\nc\tA\n");
    EXPECT_EQ(run_driver(m, "test.tsv", "result.tsv"), "label precision:0.6\n");
    EXPECT_EQ(read_file("result.tsv"), "a\tA\tA\nb\tB\tB\nc\tB\tC\n\nzz\tA\tA\n\nc\tA\tC\n\n");
}

// The driver's result: false when the test file cannot be read or the result
// file cannot be opened, written or closed; the precision is printed whenever
// the test file was read.
TEST(TestDriver, ReportsWhetherTheResultFileWasWritten) {
    struct status_case {
        const char* name;
        const char* test_path;
        const char* result_path;
        bool ok;
        std::string printed;
    };
    const std::vector<status_case> cases = {
        {"written", "test.tsv", "result.tsv", true, "label precision:1\n"},
        {"no test file", "no-such-file.tsv", "result.tsv", false, "can not open key_file: no-such-file.tsv (No such file or directory)\n"},
        {"result file cannot be opened", "test.tsv", "missing-dir/result.tsv", false,
         "can not open result_file: missing-dir/result.tsv (No such file or directory: the results are not written)\n"
         "label precision:1\n"},
        // A rename over a FIFO would replace it: the results are not written.
        {"result path is a FIFO", "test.tsv", "fifo", false,
         "can not open result_file: fifo (a FIFO, not a regular file: the results are not written)\n"
         "label precision:1\n"},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir("test_driver_status");
        // Made for every case, though just the last one uses it as its result path.
        ASSERT_EQ(mkfifo("fifo", 0600), 0);
        CRF m;
        build_words(m);
        write_file("test.tsv", "a\tA\n");
        // The flag starts as the opposite of what is expected, so the check below passes only if
        // the driver's return value was stored.
        run r = {&m, c.test_path, c.result_path, 0, 0, 1, !c.ok};
        EXPECT_EQ(capture_stdout(call_test, &r), c.printed);
        EXPECT_EQ(r.ok, c.ok);
    }
}
