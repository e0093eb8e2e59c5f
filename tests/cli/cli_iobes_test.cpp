// test -c iobes on a corpus labelled in IOBES: the sample's IOB2 chunks
// written as S-, B-, I- and E- labels keep their count, test's report is
// what eval says of the result file, and a perfect tagging scores 100 %.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

// The label column of a corpus turned from IOB2 into IOBES: a B- or I-
// label that no I- of its type follows ends its chunk (S- or E-).
std::string to_iobes(const std::string& corpus) {
    std::vector<std::string> lines;
    std::istringstream in(corpus);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto label_of = [&](size_t i) {
        return i < lines.size() && !lines[i].empty() ? lines[i].substr(lines[i].rfind('\t') + 1) : std::string();
    };
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            out += "\n";
            continue;
        }
        std::string label = label_of(i);
        const std::string next = label_of(i + 1);
        if (label.size() > 2 && (label[0] == 'B' || label[0] == 'I')) {
            const bool continues = next.size() > 2 && next[0] == 'I' && next.substr(2) == label.substr(2);
            if (!continues) label[0] = label[0] == 'B' ? 'S' : 'E';
        }
        out += lines[i].substr(0, lines[i].rfind('\t') + 1) + label + "\n";
    }
    return out;
}

long long json_number(const std::string& json, const std::string& key, size_t from = 0) {
    const size_t at = json.find("\"" + key + "\": ", from);
    return at == std::string::npos ? -1 : std::stoll(json.substr(at + key.size() + 4));
}

}  // namespace

TEST(CliIobes, TestReportsIobesChunks) {
    scratch_dir dir("cli_iobes");
    write_file("train.tsv", to_iobes(read_file(source_path("examples/train.tsv"))));
    const std::string test = to_iobes(read_file(source_path("examples/test.tsv")));
    write_file("test.tsv", test);
    ASSERT_NE(test.find("\tS-NP\n"), std::string::npos);
    ASSERT_NE(test.find("\tE-NP\n"), std::string::npos);
    ASSERT_EQ(run_cli("learn -a ap -i 3 '" + source_path("examples/chunk-1st.tpl") + "' train.tsv m.bin").status, 0);

    outcome tested = run_cli("test --json -c iobes m.bin test.tsv r.tsv");
    ASSERT_EQ(tested.status, 0) << tested.out << tested.err;
    outcome evaluated = run_cli("eval --json -c iobes r.tsv");
    ASSERT_EQ(evaluated.status, 0);
    EXPECT_NE(tested.out.find(evaluated.out), std::string::npos) << tested.out << evaluated.out;
    const size_t chunks = evaluated.out.find("\"chunks\": ");
    ASSERT_NE(chunks, std::string::npos);
    EXPECT_NE(evaluated.out.find("\"scheme\": \"iobes\""), std::string::npos) << evaluated.out;
    // The 1,091 chunks of the sample's test file, as IOB2 counts them.
    EXPECT_EQ(json_number(evaluated.out, "gold", chunks), 1091);
    const long long correct = json_number(evaluated.out, "correct", chunks);
    EXPECT_GT(correct, 500);
    EXPECT_LT(correct, 1091);

    // Every token's gold label as its prediction: every chunk is found.
    std::string perfect;
    std::istringstream in(test);
    for (std::string line; std::getline(in, line);)
        perfect += line.empty() ? "\n" : line + "\t" + line.substr(line.rfind('\t') + 1) + "\n";
    write_file("perfect.tsv", perfect);
    outcome all = run_cli("eval --json -c iobes perfect.tsv");
    ASSERT_EQ(all.status, 0);
    const size_t at = all.out.find("\"chunks\": ");
    EXPECT_EQ(json_number(all.out, "gold", at), 1091);
    EXPECT_EQ(json_number(all.out, "predicted", at), 1091);
    EXPECT_EQ(json_number(all.out, "correct", at), 1091);
}
