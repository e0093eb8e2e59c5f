// brisko-crf dump, run through the built binary on a model small enough to
// know its features, and checked against what tagging with the model does.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/text.h"

namespace {

const char* const corpus =
    "He\tPRP\tB-NP\nreckons\tVBZ\tB-VP\nthe\tDT\tB-NP\ndeficit\tNN\tI-NP\n.\t.\tO\n\n"
    "The\tDT\tB-NP\npound\tNN\tI-NP\nfell\tVBD\tB-VP\n.\t.\tO\n\n"
    "He\tPRP\tB-NP\nfell\tVBD\tB-VP\n";

// The lines of `text` after the first line equal to `head`, up to an empty line.
std::vector<std::string> section(const std::string& text, const std::string& head) {
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> out;
    bool inside = false;
    while (std::getline(in, line)) {
        if (inside && line.empty()) break;
        if (inside) out.push_back(line);
        if (line.compare(0, head.size(), head) == 0) inside = true;
    }
    return out;
}

}  // namespace

TEST(CliDump, HeaderTransitionsAndWeightsAgreeWithTagging) {
    scratch_dir dir("cli_dump");
    write_file("word.tpl", "%x[0,0]%y[0]\n%y[-1]%y[0]\n");
    write_file("train.tsv", corpus);
    ASSERT_EQ(run_cli("learn -a ap -i 5 word.tpl train.tsv m.bin").status, 0);

    outcome head = run_cli("dump m.bin");
    ASSERT_EQ(head.status, 0) << head.err;
    EXPECT_NE(head.err.find("lambda loaded"), std::string::npos);  // the loading log stays off the dump
    for (const char* line : {"templates: 2\n  0\t%x[0,0]%y[0]\n  1\t%y[-1]%y[0]\n",
                             "labels: 4\n  0\tB-NP\n  1\tB-VP\n  2\tI-NP\n  3\tO\n", "order: 1\nchain type: 0\n"})
        EXPECT_NE(head.out.find(line), std::string::npos) << line << "\n" << head.out;

    outcome all = run_cli("dump --all --transitions --top 1 m.bin");
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(all.out.compare(0, head.out.size(), head.out), 0);
    std::map<std::string, std::map<std::string, double>> word_weights;  // word -> label -> weight
    std::map<std::string, double> transition;                            // "previous current" -> weight
    const std::vector<std::string> rows = section(all.out, "template\tfeature\tlabels\tweight");
    for (const std::string& row : rows) {
        std::vector<std::string> f = tab_fields(row);
        ASSERT_EQ(f.size(), 4u) << row;
        if (f[0] == "0") word_weights[f[1].substr(std::string("[0,0]=").size())][f[2]] = std::stod(f[3]);
        else transition[f[2]] = std::stod(f[3]);
    }
    // Of the 9 words, those whose weights all stayed zero are not in the model;
    // the rest and one transition feature are, with 4 slots a word and 4 x 4
    // transitions.
    const size_t words = word_weights.size();
    ASSERT_GE(words, 5u);
    ASSERT_LE(words, 9u);
    EXPECT_EQ(rows.size(), 4 * words + 16);
    const std::string counts = "features: " + std::to_string(words + 1) + "\nweight slots: " +
                               std::to_string(4 * words + 16) + "\n";
    EXPECT_NE(head.out.find(counts), std::string::npos) << head.out;

    // The matrix holds the transition feature's slots, previous label by row.
    const std::vector<std::string> matrix = section(all.out, "transitions of template 1");
    ASSERT_EQ(matrix.size(), 5u);
    const std::vector<std::string> labels = {"B-NP", "B-VP", "I-NP", "O"};
    for (size_t r = 0; r < labels.size(); ++r) {
        std::vector<std::string> f = tab_fields(matrix[r + 1]);
        ASSERT_EQ(f.size(), 5u);
        EXPECT_EQ(f[0], labels[r]);
        for (size_t c = 0; c < labels.size(); ++c)
            EXPECT_NEAR(std::stod(f[c + 1]), transition[labels[r] + " " + labels[c]], 1e-6);
    }

    // A one-token sentence gets the label whose weight for its word is largest.
    std::string test;
    std::vector<std::string> expected;
    for (const auto& w : word_weights) {
        std::string best;
        double most = -1e300;
        int ties = 0;
        for (const auto& l : w.second) {
            if (l.second > most) most = l.second, best = l.first, ties = 0;
            else if (l.second == most) ++ties;
        }
        if (ties) continue;
        test += w.first + "\n\n";
        expected.push_back(w.first + "\t" + best);
    }
    ASSERT_GE(expected.size(), 5u);
    write_file("words.tsv", test);
    ASSERT_EQ(run_cli("test --no-gold m.bin words.tsv tagged.tsv").status, 0);
    std::string want;
    for (const std::string& e : expected) want += e + "\n\n";
    EXPECT_EQ(read_file("tagged.tsv"), want);

    // --top 1 names, per label, the word of the largest weight.
    for (const std::string& label : labels) {
        const std::vector<std::string> top = section(all.out, "label " + label + ": largest");
        ASSERT_GE(top.size(), 1u);
        double most = -1e300;
        for (auto& w : word_weights) most = std::max(most, w.second[label]);
        EXPECT_NEAR(std::stod(tab_fields(top[0].substr(2))[0]), most, 1e-6) << label;
    }
    EXPECT_EQ(run_cli("dump missing.bin").status, 1);
    EXPECT_EQ(run_cli("dump").status, 2);
}
