// The benchmark's chunk scorer (bench/chunkeval.py), run through python3 on
// small result files whose chunk counts are worked out by hand, and on the
// test corpus scored against itself, whose gold chunk count is documented.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/fixtures.h"

namespace {

struct scorer_output {
    int status = -1;
    std::string text;
};

// Runs the scorer on `path`; the exit status and everything it printed.
scorer_output run_scorer(const std::string& path) {
    std::string command = "python3 '" + source_path("bench/chunkeval.py") + "' '" + path + "' 2>&1";
    scorer_output out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool python_available() {
    return std::system("python3 -c 'pass' >/dev/null 2>&1") == 0;
}

// The number after "key: " in the scorer's first line, or -1.
double field(const std::string& text, const std::string& key) {
    size_t at = text.find(key + ": ");
    if (at == std::string::npos) return -1;
    return std::stod(text.substr(at + key.size() + 2));
}


// The hand-counted rows of both scorers are one table in
// tests/evaluation/chunk_scorers_test.cpp.


TEST(ChunkEval, F1IsHarmonicMeanOfPrecisionAndRecall) {
    if (!python_available()) GTEST_SKIP() << "python3 not found";
    scratch_dir dir("chunkeval_f1");
    // gold NP[0,1] VP[2] PP[3]; predicted NP[0,1] VP[2,3]: precision 1/2, recall 1/3.
    write_file("result.txt", result_text({{"B-NP I-NP B-VP B-PP", "B-NP I-NP B-VP I-VP"}}));
    scorer_output out = run_scorer(dir.path + "/result.txt");
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_NEAR(field(out.text, "precision"), 0.5, 1e-6);
    EXPECT_NEAR(field(out.text, "recall"), 1.0 / 3, 1e-6);
    EXPECT_NEAR(field(out.text, "f1"), 0.4, 1e-6);
}

TEST(ChunkEval, TestCorpusAgainstItselfHasItsDocumentedChunkCount) {
    if (!python_available()) GTEST_SKIP() << "python3 not found";
    std::string corpus = read_file(source_path("../shared/data/conll2000/test.tsv"));
    if (corpus.empty()) GTEST_SKIP() << "corpus not found";
    // Every token line gets its own gold label appended as the prediction.
    std::string text;
    std::istringstream lines(corpus);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            text += "\n";
            continue;
        }
        text += line + "\t" + line.substr(line.rfind('\t') + 1) + "\n";
    }
    scratch_dir dir("chunkeval_corpus");
    write_file("result.txt", text);
    scorer_output out = run_scorer(dir.path + "/result.txt");
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_EQ(field(out.text, "tokens"), 47377);
    EXPECT_EQ(field(out.text, "gold"), 23852);
    EXPECT_EQ(field(out.text, "correct"), 23852);
    EXPECT_NEAR(field(out.text, "f1"), 1.0, 1e-9);
}

TEST(ChunkEval, RejectsTokenLineWithoutPredictedLabel) {
    if (!python_available()) GTEST_SKIP() << "python3 not found";
    scratch_dir dir("chunkeval_reject");
    write_file("result.txt", "w\tNN\tB-NP\tB-NP\nB-NP\n");
    scorer_output out = run_scorer(dir.path + "/result.txt");
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.text.find("line 2"), std::string::npos) << out.text;
}

}  // namespace
