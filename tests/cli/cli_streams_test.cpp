// The test and learn commands on pipes, standard input and output, failed
// writes and text without gold labels, run through the built binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/fixtures.h"

namespace {


bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A quick model of the bundled sample, and the sample test file (30 KB).
class CliStreams : public testing::Test {
protected:
    // A folder per test: CTest runs them side by side.
    CliStreams() : dir(std::string("cli_streams_") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    void SetUp() override {
        test_tsv = source_path("examples/test.tsv");
        const std::string args = "learn -a ap -i 2 '" + source_path("examples/chunk-1st.tpl") + "' '" +
                                 source_path("examples/train.tsv") + "' m.bin";
        ASSERT_EQ(run_cli(args).status, 0);
        outcome file = run_cli("test m.bin '" + test_tsv + "' r.tsv");
        ASSERT_EQ(file.status, 0);
        log = file.out;
        result = read_file("r.tsv");
        ASSERT_GT(result.size(), 8192u);
    }
    scratch_dir dir;
    std::string test_tsv, log, result;
};

// A pipe is read once from its first byte: the results are the file's, with
// the same log, whether the pipe is named /dev/stdin or -.
TEST_F(CliStreams, PipedTestFileGivesTheFileResults) {
    const char* scripts[] = {
        "cat \"$T\" | \"$BRISKO\" test m.bin /dev/stdin r2.tsv",
        "cat \"$T\" | \"$BRISKO\" test m.bin - r2.tsv",
        "\"$BRISKO\" test m.bin - r2.tsv < \"$T\"",
    };
    setenv("T", test_tsv.c_str(), 1);
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        outcome o = run_shell(script);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, log);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(read_file("r2.tsv"), result);
    }
}

// A result on standard output holds the result alone; the log goes to
// standard error.
TEST_F(CliStreams, ResultOnStandardOutputSendsTheLogToStandardError) {
    setenv("T", test_tsv.c_str(), 1);
    for (const char* script : {"cat \"$T\" | \"$BRISKO\" test m.bin - -", "\"$BRISKO\" test m.bin \"$T\" /dev/stdout"}) {
        SCOPED_TRACE(script);
        outcome o = run_shell(script);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, result);
        EXPECT_EQ(o.err, log);
    }
}

// A write that fails gives status 1 and says which file was lost. The
// failure is a file-size limit on the job alone (SIGXFSZ ignored, so the
// write returns "File too large"), on a file in the test's folder: a named
// result file, a result on standard output, and eval's report on standard
// output. The job's messages go through a pipe to the test's capture, out of
// the limit's reach; its status is kept in a file.
TEST_F(CliStreams, FailedWritesGiveStatus1) {
    setenv("T", test_tsv.c_str(), 1);
    struct {
        const char* command;  // after "$BRISKO", in a shell limited to `blocks` KB of file size
        int blocks;
        const char* message;  // in standard output and error together
    } cases[] = {
        {"test m.bin \"$T\" big.tsv", 1, "can not write result_file: big.tsv (File too large)\n"},
        {"test m.bin \"$T\" - > big.tsv", 1, "can not write result_file: - (File too large)\n"},
        {"eval r.tsv > report.txt", 0, "can not write standard output\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string script = "( ( trap '' XFSZ; ulimit -f " + std::to_string(c.blocks) +
                                   "; exec \"$BRISKO\" " + c.command + " ); echo $? > status ) 2>&1 | cat";
        outcome o = run_shell(script);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(read_file("status"), "1\n");
        EXPECT_TRUE(contains(o.out + o.err, c.message)) << o.out << o.err;
        EXPECT_FALSE(contains(o.out + o.err, "No space left")) << o.out << o.err;
    }
    // The limit held the files it was aimed at.
    EXPECT_LE(read_file("big.tsv").size(), 1024u);
    EXPECT_EQ(read_file("report.txt"), "");
}

// Training reads its corpus twice: standard input and pipes are refused
// before anything is written.
TEST_F(CliStreams, TrainingFromAPipeIsRefused) {
    setenv("T", source_path("examples/train.tsv").c_str(), 1);
    setenv("P", source_path("examples/chunk-1st.tpl").c_str(), 1);
    for (const char* script : {"cat \"$T\" | \"$BRISKO\" learn \"$P\" - piped.bin",
                               "cat \"$T\" | \"$BRISKO\" learn \"$P\" /dev/stdin piped.bin"}) {
        SCOPED_TRACE(script);
        outcome o = run_shell(script);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(contains(o.out, "can not train from standard input or a pipe")) << o.out;
        EXPECT_EQ(read_file("piped.bin"), "");
    }
}

// Rows without their label column are tagged as the labelled rows are: the
// result echoes them and adds the same labels, and no precision is printed.
TEST_F(CliStreams, UnlabelledTextIsTaggedLikeLabelledText) {
    setenv("T", test_tsv.c_str(), 1);
    outcome o = run_shell("cut -f 1,2 \"$T\" | \"$BRISKO\" test --no-gold m.bin - plain.tsv");
    EXPECT_EQ(o.status, 0);
    EXPECT_FALSE(contains(o.out, "precision")) << o.out;
    EXPECT_EQ(o.err, "");
    // Dropping the gold column of the labelled result gives the unlabelled one.
    ASSERT_EQ(run_shell("cut -f 1,2,4 r.tsv > expected.tsv").status, 0);
    EXPECT_EQ(read_file("plain.tsv"), read_file("expected.tsv"));
    EXPECT_EQ(run_cli("test --no-gold --report m.bin r.tsv x.tsv").status, 2);
}

// test --report prints, after the precision, what eval prints for the
// result file; --json the same figures as JSON.
TEST_F(CliStreams, ReportOfTestEqualsEvalOfTheResult) {
    for (const char* form : {"--report", "--report -c iobes", "--json", "--json --scheme=iob1"}) {
        SCOPED_TRACE(form);
        outcome tested = run_cli(std::string("test ") + form + " m.bin '" + test_tsv + "' r3.tsv");
        outcome evaluated = run_cli(std::string("eval ") + (contains(form, "--json") ? "--json " : "") +
                                    (contains(form, "iobes") ? "-c iobes " : contains(form, "iob1") ? "-c iob1 " : "") +
                                    "r3.tsv");
        EXPECT_EQ(tested.status, 0);
        EXPECT_EQ(evaluated.status, 0);
        // With --json the JSON stands alone on standard output.
        if (contains(form, "--json")) {
            EXPECT_EQ(tested.out, evaluated.out);
            EXPECT_EQ(tested.err, log);
        } else {
            EXPECT_EQ(tested.out, log + evaluated.out);
        }
        EXPECT_EQ(read_file("r3.tsv"), result);
    }
    // eval reads standard input as -.
    outcome from_file = run_cli("eval r.tsv");
    outcome piped = run_shell("cat r.tsv | \"$BRISKO\" eval -");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, from_file.out);
}

}  // namespace
