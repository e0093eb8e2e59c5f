// n-best tagging through build/brisko-crf keeps only the list entries its
// best sequences need: the 10000 best sequences of a sentence of 300 tokens
// fit in an address space far smaller than 10000 entries for every label
// at every token would take (300 x 20 x 10000 x 12 bytes, 720 MB).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

// Column `c` (from 0) of every non-empty line.
std::vector<std::string> column(const std::string& text, size_t c) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        size_t start = 0;
        for (size_t k = 0; k < c && start != std::string::npos; ++k) {
            start = line.find('\t', start);
            if (start != std::string::npos) ++start;
        }
        out.push_back(start == std::string::npos ? "" : line.substr(start, line.find('\t', start) - start));
    }
    return out;
}

}  // namespace

#ifndef BRISKO_SANITIZED
// (Sanitizers reserve more address space than the limit allows.)
TEST(NbestMemory, TenThousandBestOfALongSentenceInLittleMemory) {
    scratch_dir dir("nbest_memory");
    ASSERT_EQ(run_cli("learn -a ap -i 3 \"" + source_path("examples/chunk-1st.tpl") + "\" \"" +
                      source_path("examples/train.tsv") + "\" m.model")
                  .status,
              0);
    // The first 300 tokens of the test file as one sentence.
    std::istringstream in(read_file(source_path("examples/test.tsv")));
    std::string line, sentence;
    for (int tokens = 0; tokens < 300 && std::getline(in, line);)
        if (!line.empty()) sentence += line + "\n", ++tokens;
    write_file("long.tsv", sentence);
    ASSERT_EQ(run_cli("test m.model long.tsv best.tsv").status, 0);
    outcome many = run_shell("ulimit -v 400000; \"$BRISKO\" test -n 10000 m.model long.tsv many.tsv");
    ASSERT_EQ(many.status, 0) << many.out << many.err;
    const std::string result = read_file("many.tsv");
    // word, tag, gold label, then the labels of the 10000 sequences, best first.
    EXPECT_EQ(column(result, 3), column(read_file("best.tsv"), 3));
    const std::string first = result.substr(0, result.find('\n'));
    EXPECT_EQ(std::count(first.begin(), first.end(), '\t'), 3 + 10000 - 1);
}
#endif
