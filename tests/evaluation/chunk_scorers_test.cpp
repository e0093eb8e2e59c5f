// The two chunk scorers, brisko-crf eval and the bench's bench/chunkeval.py,
// on one table of result files whose chunks are counted by hand, and on the
// POS baseline of the bundled sample, where they must agree with each other
// and with the counts pinned here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/fixtures.h"
#include "support/pos_baseline.h"

namespace {

// Each field starts at -1, a value no table row contains, so a scorer that fails to run or prints
// something unreadable shows up as a mismatch instead of passing as zero chunks.
struct chunk_counts {
    long long tokens = -1, gold = -1, predicted = -1, correct = -1;
    double accuracy = -1;
};

// The overall figures of `brisko-crf eval --json --scheme scheme path`.
chunk_counts cli_counts(const std::string& path, const std::string& scheme) {
    chunk_counts c;
    // The single quotes hand the path to the shell as one argument, so a path with spaces works
    // but one containing a single quote would not.
    outcome o = run_cli("eval --json --scheme " + scheme + " '" + path + "'");
    if (o.status != 0) return c;
    // %*lld reads the number of correct tokens and discards it, so it takes no argument. sscanf
    // stops at the first text that differs from the format and leaves the remaining fields at -1.
    sscanf(o.out.c_str(), "{\"tokens\": %lld, \"correct\": %*lld, \"accuracy\": %lf", &c.tokens, &c.accuracy);
    // The chunk figures are found by their key, so whatever the JSON holds between the accuracy
    // and this object does not matter. If the key is absent the three counts stay at -1.
    const size_t at = o.out.find("\"chunks\": ");
    if (at != std::string::npos)
        sscanf(o.out.c_str() + at, "\"chunks\": {\"gold\": %lld, \"predicted\": %lld, \"correct\": %lld", &c.gold,
               &c.predicted, &c.correct);
    return c;
}

// system() yields 0 only if the shell ran and python3 exited with 0. Both outputs are discarded so
// that a missing interpreter does not clutter the test log.
bool python_available() { return std::system("python3 -c 'pass' >/dev/null 2>&1") == 0; }

// The figures of bench/chunkeval.py on `path` (IOB2 only).
chunk_counts bench_counts(const std::string& path) {
    chunk_counts c;
    outcome o = run_shell("python3 '" + source_path("bench/chunkeval.py") + "' '" + path + "'");
    if (o.status != 0) return c;
    // A blank in a sscanf format matches any run of white space, line ends included, so the
    // figures may stand on one line or on several. The names and their order must match exactly.
    sscanf(o.out.c_str(), "tokens: %lld accuracy: %lf gold: %lld predicted: %lld correct: %lld", &c.tokens,
           &c.accuracy, &c.gold, &c.predicted, &c.correct);
    return c;
}

struct chunk_row {
    const char* what;
    const char* scheme;  // the bench's scorer knows iob2 alone
    std::vector<std::pair<std::string, std::string>> sentences;  // (gold, predicted) per sentence
    // Chunks are compared by span and type, not label by label. In the IOB1 row with the B split,
    // gold has tokens 0-1, 2 and 4 as chunks (3) and the prediction has 0, 1, 2 and 4 (4). Two of
    // them coincide, and 4 of 5 labels match, hence 0.8. In the first IOBES row S-NP against B-NP
    // still gives the same one-token chunk, so 3 chunks are correct at accuracy 0.75.
    long long gold, predicted, correct;
    double accuracy;  // tokens whose label is right, as a fraction
};

const std::vector<chunk_row>& chunk_rows() {
    static const std::vector<chunk_row> rows = {
        {"exact match", "iob2", {{"B-NP I-NP O B-VP", "B-NP I-NP O B-VP"}}, 2, 2, 2, 1.0},
        {"B inside a chunk splits it", "iob2", {{"B-NP I-NP", "B-NP B-NP"}}, 1, 2, 0, 0.5},
        {"I at sentence start opens a chunk", "iob2", {{"B-NP I-NP", "I-NP I-NP"}}, 1, 1, 1, 0.5},
        {"I after O opens a chunk", "iob2", {{"O B-NP I-NP", "O I-NP I-NP"}}, 1, 1, 1, 2.0 / 3},
        {"I of another type opens a chunk", "iob2", {{"B-VP I-VP", "B-NP I-VP"}}, 1, 2, 0, 0.5},
        {"a shorter chunk is wrong", "iob2", {{"B-NP I-NP I-NP", "B-NP I-NP O"}}, 1, 1, 0, 2.0 / 3},
        {"a wrong type is wrong", "iob2", {{"B-NP I-NP", "B-PP I-PP"}}, 1, 1, 0, 0.0},
        {"chunks end at the sentence end", "iob2", {{"B-NP", "B-NP"}, {"I-NP I-NP", "I-NP I-NP"}}, 2, 2, 2, 1.0},
        {"labels without a prefix are outside", "iob2", {{"O X B-NP", "X O B-NP"}}, 1, 1, 1, 1.0 / 3},
        {"no chunks at all", "iob2", {{"O O", "O O"}}, 0, 0, 0, 1.0},
        {"E and S are outside in IOB2", "iob2", {{"S-NP B-VP E-VP", "S-NP B-VP E-VP"}}, 1, 1, 1, 1.0},
        {"IOB1: I starts, B splits two adjacent chunks", "iob1", {{"I-NP I-NP B-NP O I-VP", "I-NP B-NP B-NP O I-VP"}}, 3, 4, 2, 0.8},
        {"IOB1: a type change starts a chunk", "iob1", {{"I-NP I-VP I-VP", "I-NP I-NP I-VP"}}, 2, 2, 0, 2.0 / 3},
        {"IOBES: S is one chunk, E closes", "iobes", {{"S-NP B-VP E-VP S-NP", "S-NP B-VP E-VP B-NP"}}, 3, 3, 3, 0.75},
        {"IOBES: E of another type", "iobes", {{"B-NP I-NP E-NP", "B-NP I-NP E-VP"}}, 1, 2, 0, 2.0 / 3},
        {"IOBES: after E an I opens a new chunk", "iobes", {{"B-NP E-NP I-NP E-NP", "B-NP I-NP I-NP E-NP"}}, 2, 1, 0, 0.75},
        {"IOBES: S S are two chunks", "iobes", {{"S-NP S-NP", "B-NP E-NP"}}, 2, 1, 0, 0.0},
        {"IOBES: E at the start opens and closes", "iobes", {{"E-NP O", "E-NP O"}}, 1, 1, 1, 1.0},
    };
    return rows;
}

// EXPECT rather than ASSERT reports every wrong figure of a row at once. The accuracy needs a
// tolerance because thirds do not survive being printed as decimals. The token count is not
// compared, since the table does not hold it.
void expect_counts(const chunk_counts& got, const chunk_row& row) {
    EXPECT_EQ(got.gold, row.gold);
    EXPECT_EQ(got.predicted, row.predicted);
    EXPECT_EQ(got.correct, row.correct);
    EXPECT_NEAR(got.accuracy, row.accuracy, 1e-6);
}

}  // namespace

TEST(ChunkScorers, HandCountedRowsThroughBothScorers) {
    // Asked once before the loop, because each call starts a shell and an interpreter.
    const bool python = python_available();
    scratch_dir dir("chunk_scorers_rows");
    for (const chunk_row& row : chunk_rows()) {
        SCOPED_TRACE(row.what);
        // Every row overwrites the same file, so both scorers have to be run on it before the loop
        // moves on.
        write_file("result.txt", result_text(row.sentences));
        {
            SCOPED_TRACE("brisko-crf eval");
            expect_counts(cli_counts("result.txt", row.scheme), row);
        }
        // The scheme is a char pointer. Wrapping it in a string compares the text, where == on two
        // pointers would compare addresses.
        if (python && std::string(row.scheme) == "iob2") {
            SCOPED_TRACE("bench/chunkeval.py");
            expect_counts(bench_counts("result.txt"), row);
        }
    }
    // The skip comes after the loop so that the rows have already been checked through brisko-crf.
    // Placed earlier, it would return from the test before that.
    if (!python) GTEST_SKIP() << "python3 not found: the bench's scorer was not run";
}

// Every token of examples/test.tsv gets the chunk label seen most often with
// its POS tag in examples/train.tsv (the first in byte order on ties).
TEST(ChunkScorers, SampleBaselineScoresAlikeInBoth) {
    const std::string train = read_file(source_path("examples/train.tsv"));
    const std::string test = read_file(source_path("examples/test.tsv"));
    // An unreadable sample would otherwise appear as confusing count mismatches further down.
    ASSERT_FALSE(train.empty() || test.empty());
    const std::string text = pos_baseline(train, test);
    scratch_dir dir("chunk_scorers_baseline");
    write_file("baseline.tsv", text);
    const chunk_counts cli = cli_counts("baseline.tsv", "iob2");
    EXPECT_EQ(cli.tokens, 2279);
    EXPECT_EQ(cli.gold, 1091);
    EXPECT_EQ(cli.predicted, 1239);
    EXPECT_EQ(cli.correct, 929);
    EXPECT_NEAR(cli.accuracy, 1800.0 / 2279, 1e-6);
    if (!python_available()) GTEST_SKIP() << "python3 not found";
    const chunk_counts bench = bench_counts("baseline.tsv");
    // The bench is compared with the other scorer rather than with the pinned numbers, so a
    // failure here means that the two disagree. Had both runs failed, their -1 values would match,
    // but the pinned checks above would already have caught that.
    EXPECT_EQ(bench.tokens, cli.tokens);
    EXPECT_EQ(bench.gold, cli.gold);
    EXPECT_EQ(bench.predicted, cli.predicted);
    EXPECT_EQ(bench.correct, cli.correct);
    EXPECT_NEAR(bench.accuracy, cli.accuracy, 1e-6);
}
