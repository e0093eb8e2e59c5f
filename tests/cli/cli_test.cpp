/*
 * Runs the command line through run_cli and checks what the user sees of it: exit status, standard
 * output and standard error. Both tests are tables of argument strings walked by one loop, so a
 * new case is a new row. Help and version must succeed with standard error empty; a wrong command
 * line must fail with standard output empty. No model is trained here, and the expected texts are
 * literal, so rewording a message in the program means editing its row.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/fixtures.h"

namespace {

// A text shorter than the prefix gives false: compare clips the range to the text's end, and
// position 0 is valid even for an empty text.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// --help and --version go to standard output with status 0.
TEST(Cli, HelpAndVersion) {
    scratch_dir dir("cli_help");
    // Each first_line ends in its newline, so the whole line is pinned while the help below it may
    // change freely. General help opens with the usage of learn, hence the same text in three
    // rows.
    struct {
        const char* args;
        const char* first_line;
    } cases[] = {
        {"--help", "usage: brisko-crf learn [options] TEMPLATE TRAIN MODEL\n"},
        {"-h", "usage: brisko-crf learn [options] TEMPLATE TRAIN MODEL\n"},
        {"learn --help", "usage: brisko-crf learn [options] TEMPLATE TRAIN MODEL\n"},
        {"test --help", "usage: brisko-crf test [options] MODEL TEST RESULT\n"},
        {"eval --help", "usage: brisko-crf eval [options] RESULT\n"},
        {"dump --help", "usage: brisko-crf dump [options] MODEL\n"},
        {"--version", "brisko crf, version 0.47\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        outcome o = run_cli(c.args);
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(starts_with(o.out, c.first_line)) << o.out;
        EXPECT_EQ(o.err, "");
    }
    // Every option of the table appears in its command's help.
    std::string learn = run_cli("learn --help").out;
    // The search is for a plain substring, so an option also counts as found inside a longer word.
    for (const char* opt : {"--algorithm", "--cost", "--freq", "--threads", "--max-iter", "--eta", "--depth",
                            "--low-memory"})
        EXPECT_NE(learn.find(opt), std::string::npos) << opt;
    std::string test = run_cli("test --help").out;
    for (const char* opt : {"--nbest", "--marginals", "--seq-prob", "--no-gold", "--report", "--json", "--scheme"})
        EXPECT_NE(test.find(opt), std::string::npos) << opt;
    std::string dump = run_cli("dump --help").out;
    for (const char* opt : {"--transitions", "--top", "--all"}) EXPECT_NE(dump.find(opt), std::string::npos) << opt;
}

// A wrong command line: a reason and the usage line on standard error, status 2,
// and nothing on standard output.
TEST(Cli, WrongArgumentsExitWithStatus2) {
    scratch_dir dir("cli_wrong");
    // The operands t, c, m and r name files the test never creates, so a row passes only if the
    // arguments are refused before a missing file is reported. Numbers too large to represent,
    // 1e999 and 99999999999, are expected as malformed, not as out of range.
    struct {
        const char* args;
        const char* reason;
    } cases[] = {
        {"", "no command given"},
        {"train a b c", "unknown command: train"},
        {"learn -q t c m", "unknown option: -q"},
        {"learn --colour t c m", "unknown option: --colour"},
        {"test -a 1 m t r", "unknown option: -a"},
        {"learn t c", "learn needs TEMPLATE, TRAIN and MODEL"},
        {"learn t c m x", "too many arguments: x"},
        {"test m t", "test needs MODEL, TEST and RESULT"},
        {"eval", "eval needs RESULT"},
        {"eval -c iob3 r", "-c/--scheme: not one of 0..2, iob2, iob1, iobes: 'iob3'"},
        {"dump --top x m", "-k/--top: not a whole number: 'x'"},
        {"learn -c abc t c m", "-c/--cost: not a number: 'abc'"},
        {"learn -c 0 t c m", "-c/--cost: 0 is out of range (>0)"},
        {"learn -c 1e999 t c m", "-c/--cost: not a number: '1e999'"},
        {"learn -p 0 t c m", "-p/--threads: 0 is out of range (1..1024)"},
        {"learn --threads=2x t c m", "-p/--threads: not a whole number: '2x'"},
        {"learn -i 99999999999 t c m", "-i/--max-iter: not a whole number: '99999999999'"},
        {"learn -a 5 t c m", "-a/--algorithm: 5 is out of range (0..4)"},
        {"learn -a perceptron t c m", "-a/--algorithm: not one of 0..4, crf-l2, ap, pa, crf-l1, crf-sgd: 'perceptron'"},
        {"learn -k 0 t c m", "-k/--period: 0 is out of range (>=1)"},
        {"learn -m 2 t c m", "-m/--low-memory: 2 is out of range (0..1)"},
        {"learn -d 0 t c m", "-d/--depth: 0 is out of range (1..1000)"},
        {"learn -e -1 t c m", "-e/--eta: -1 is out of range (>=0)"},
        {"learn t c m -f", "option -f/--freq needs a value"},
        {"test -n 0 m t r", "-n/--nbest: 0 is out of range (1..10000)"},
        {"test -v1 m t r", "option -v/--marginals takes no value: -v1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        outcome o = run_cli(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // The newline after the reason makes the match cover the full message: for "learn t c m x"
        // the error must begin "brisko-crf: too many arguments: x", then a usage line. Which
        // command's usage follows is left open.
        EXPECT_TRUE(starts_with(o.err, std::string("brisko-crf: ") + c.reason + "\nusage: brisko-crf ")) << o.err;
    }
}
