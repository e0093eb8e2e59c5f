// brisko-crf eval on result files whose chunks are counted by hand, on the
// CoNLL-2000 baseline whose scores are published, and against the bench's
// scorer (bench/chunkeval.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/pos_baseline.h"

namespace {


struct chunk_figures {
    long long tokens = -1, gold = -1, predicted = -1, correct = -1;
    double precision = -1, recall = -1, f1 = -1;
};

// The overall figures of eval --json output.
chunk_figures parse_json(const std::string& json) {
    chunk_figures f;
    sscanf(json.c_str(), "{\"tokens\": %lld", &f.tokens);
    const size_t at = json.find("\"chunks\": ");
    if (at == std::string::npos) return f;
    sscanf(json.c_str() + at,
           "\"chunks\": {\"gold\": %lld, \"predicted\": %lld, \"correct\": %lld, \"precision\": %lf, "
           "\"recall\": %lf, \"f1\": %lf}",
           &f.gold, &f.predicted, &f.correct, &f.precision, &f.recall, &f.f1);
    return f;
}

// The hand-counted rows of both scorers are one table in
// tests/evaluation/chunk_scorers_test.cpp.


// Per label, the counts of tokens: gold 3 B-NP predicted as B-NP, B-NP, O.
TEST(ChunkReport, TextReportHasTokenAndLabelRows) {
    scratch_dir dir("chunk_report_text");
    write_file("result.txt", result_text({{"B-NP B-NP B-NP O", "B-NP B-NP O O"}}));
    outcome o = run_cli("eval result.txt");
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out,
              "tokens: 4 correct: 3 accuracy: 75.00%\n\n"
              "chunks (iob2)\n"
              "type              gold  predicted    correct  precision   recall       f1\n"
              "NP                   3          2          2     100.00    66.67    80.00\n"
              "overall              3          2          2     100.00    66.67    80.00\n\n"
              "labels\n"
              "label             gold  predicted    correct  precision   recall       f1\n"
              "B-NP                 3          2          2     100.00    66.67    80.00\n"
              "O                    1          2          1      50.00   100.00    66.67\n");
    write_file("bad.txt", "w\tB-NP\tB-NP\nB-NP\n");
    outcome bad = run_cli("eval bad.txt");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("bad.txt: line 2: expected a gold and a predicted label"), std::string::npos) << bad.out;
    EXPECT_EQ(run_cli("eval missing.txt").status, 1);
}

// The CoNLL-2000 baseline (every token gets the chunk label seen most often
// with its POS tag in train.tsv) scores precision 72.58 %, recall 82.14 %
// and F 77.07 on test.tsv's 23,852 chunks, as published with the task. The
// bench's scorer gives the same counts.
TEST(ChunkReport, Conll2000BaselineScoresItsPublishedFigures) {
    const std::string train = read_file(source_path("../shared/data/conll2000/train.tsv"));
    const std::string test = read_file(source_path("../shared/data/conll2000/test.tsv"));
    if (train.empty() || test.empty()) GTEST_SKIP() << "CoNLL-2000 corpus not found";
    const std::string text = pos_baseline(train, test);
    scratch_dir dir("chunk_report_baseline");
    write_file("baseline.tsv", text);
    outcome o = run_cli("eval --json baseline.tsv");
    ASSERT_EQ(o.status, 0) << o.out;
    const chunk_figures f = parse_json(o.out);
    EXPECT_EQ(f.tokens, 47377);
    EXPECT_EQ(f.gold, 23852);
    EXPECT_NEAR(100 * f.precision, 72.58, 0.005);
    EXPECT_NEAR(100 * f.recall, 82.14, 0.005);
    EXPECT_NEAR(100 * f.f1, 77.07, 0.005);

    if (system("python3 -c 'pass' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not found";
    const std::string command = "python3 '" + source_path("bench/chunkeval.py") + "' baseline.tsv > bench.txt";
    ASSERT_EQ(system(command.c_str()), 0);
    char expected[256];
    snprintf(expected, sizeof(expected), "tokens: %lld accuracy: ", f.tokens);
    const std::string bench = read_file("bench.txt");
    EXPECT_EQ(bench.compare(0, strlen(expected), expected), 0) << bench;
    snprintf(expected, sizeof(expected), "gold: %lld predicted: %lld correct: %lld ", f.gold, f.predicted, f.correct);
    EXPECT_NE(bench.find(expected), std::string::npos) << bench << "\n" << o.out;
}

}  // namespace
