// CRFsuite lines as attribute tokens: escapes, weights, empty fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/crfsuite_reader.h"

namespace {

struct read_case {
    const char* line;
    const char* label;
    std::vector<std::string> names;
    std::vector<double> values;
};

}  // namespace

TEST(CrfsuiteReader, EscapesAndWeights) {
    const read_case cases[] = {
        {"B-NP", "B-NP", {}, {}},
        {"B-NP\tw", "B-NP", {"w"}, {1}},
        {"L\ta\\:b:2", "L", {"a:b"}, {2}},
        {"L\ta\\\\:3", "L", {"a\\"}, {3}},
        {"L\tx\\\\\\:y", "L", {"x\\:y"}, {1}},
        {"L\tw:-1.5e2\tv:0", "L", {"w", "v"}, {-150, 0}},
        {"L\t\tw\t", "L", {"w"}, {1}},  // empty fields are skipped
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.line);
        attribute_corpus out;
        std::string why;
        ASSERT_TRUE(add_crfsuite_token(c.line, out, why)) << why;
        ASSERT_EQ(out.tokens(), 1u);
        EXPECT_STREQ(out.label(0), c.label);
        ASSERT_EQ(out.values.size(), c.names.size());
        for (size_t k = 0; k < c.names.size(); ++k) {
            EXPECT_EQ(std::string(out.name(k), out.name_size(k)), c.names[k]);
            EXPECT_EQ(out.values[k], c.values[k]);
        }
    }
}

// A name's colon must be escaped: the first plain one starts the weight,
// which must be a finite number all through.
TEST(CrfsuiteReader, WeightsThatAreNoNumbers) {
    for (const char* line : {"L\tpos: NN", "L\tw:", "L\tw:1x", "L\tw:nan", "L\tw:inf", "L\ta:b:1"}) {
        SCOPED_TRACE(line);
        attribute_corpus out;
        std::string why;
        EXPECT_FALSE(add_crfsuite_token(line, out, why));
        EXPECT_NE(why.find("is not a number"), std::string::npos) << why;
        EXPECT_EQ(out.tokens(), 0u);
        EXPECT_TRUE(out.values.empty());
    }
}

// A line refused leaves the tokens before it as they were.
TEST(CrfsuiteReader, RefusedLineKeepsEarlierTokens) {
    attribute_corpus out;
    std::string why;
    ASSERT_TRUE(add_crfsuite_token("A\tx:0.5", out, why));
    EXPECT_FALSE(add_crfsuite_token("B\ty\tz\\", out, why));
    EXPECT_EQ(why, "attribute 2 (z\\): a backslash in a name must be followed by ':' or '\\' (write \\\\ for a backslash)");
    ASSERT_TRUE(add_crfsuite_token("C\tw", out, why));
    out.end_sentence();
    ASSERT_EQ(out.sentences(), 1u);
    ASSERT_EQ(out.tokens(), 2u);
    EXPECT_STREQ(out.label(1), "C");
    ASSERT_EQ(out.values.size(), 2u);
    EXPECT_EQ(std::string(out.name(1), out.name_size(1)), "w");
}
