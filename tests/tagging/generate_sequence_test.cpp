#include <gtest/gtest.h>

#include "training/crf.h"
#include "tagging/hand_model.h"
#include "tagging/tagger.h"

using hand::make_templet;

namespace {

typedef std::vector<std::vector<std::string> > column_rows;  // [row][column] texts

std::vector<int> fids_of(const clique* c) {
    return c->fids ? std::vector<int>(c->fids, c->fids + c->fid_num) : std::vector<int>();
}

}  // namespace

// Each case: templates, known feature strings, one sentence; the ids found
// in the clique of group 0 at position `t`.
struct feature_case {
    const char* name;
    std::vector<templet> templets;
    std::vector<std::pair<std::string, int> > features;
    std::vector<std::vector<std::string> > sentence;
    int t;
    std::vector<int> expected;
};

TEST(GenerateSequence, FeatureStringsFoundInTheTrie) {
    const std::vector<feature_case> cases = {
        {"boundary marks B_1 B_0 E_0 on a one-token sentence",
         {make_templet({{-2, 0}, {-1, 0}, {1, 0}}, {0})},
         {{"0:B_1\x01" "B_0\x01" "E_0\x01", 7}},
         {{"w"}},
         0,
         {7}},
        {"two cells combine with the last varying fastest",
         {make_templet({{0, 0}, {0, 1}}, {0})},
         {{"0:a\x01x\x01", 0}, {"0:a\x01y\x01", 3}, {"0:b\x01y\x01", 9}, {"0:c\x01x\x01", 12},
          {"0:c\x01y\x01", 15}},
         {{"a b c", "x y"}},
         0,
         {0, 3, 9, 12, 15}},
        {"a template without cells is its index and a colon",
         {make_templet({{0, 0}}, {0}), make_templet({}, {0})},
         {{"1:", 30}, {"0:q\x01", 3}},
         {{"q"}, {"r"}},
         1,
         {30}},
        {"blanks inside a column separate items; the row after the sentence is E_0",
         {make_templet({{0, 0}, {1, 0}}, {0})},
         {{"0:b\x01" "E_0\x01", 4}, {"0:a\x01" "E_0\x01", 2}},
         {{"x"}, {"a b"}},
         1,
         {2, 4}},
        {"a row without the referenced column gives no feature",
         {make_templet({{0, 1}}, {0})},
         {{"0:p\x01", 1}},
         {{"w", "p"}, {"w"}},
         1,
         {}},
    };
    for (const feature_case& c : cases) {
        SCOPED_TRACE(c.name);
        CRF m;
        hand::build(m, c.templets, {"A", "B", "C"}, c.features, std::vector<double>(64, 0.0));
        tagger tg(m);
        const sequence& seq = tg.build(c.sentence, false);
        ASSERT_EQ(seq.node_num, (int)c.sentence.size());
        const node& nd = seq.nodes[c.t];
        ASSERT_GE(nd.clique_num, 1);
        const clique* q = nd.cliques[0];
        EXPECT_EQ(q->group, 0);
        EXPECT_EQ(fids_of(q), c.expected);
        EXPECT_EQ(q->fid_num, (int)c.expected.size());
        EXPECT_EQ(q->values, nullptr);
        if (c.expected.empty()) {
            EXPECT_EQ(q->fids, nullptr);
        }
    }
}

// A bigram group does not apply at position 0; from position 1 its clique
// spans the previous and the current node, even with no feature found.
TEST(GenerateSequence, TransitionGroupStartsAtSecondPosition) {
    CRF m;
    hand::build(m, {make_templet({{0, 0}}, {0}), make_templet({}, {-1, 0})}, {"A", "B", "C"},
                {{"0:a\x01", 0}, {"0:b\x01", 3}, {"1:", 6}}, std::vector<double>(15, 0.0));
    tagger tg(m);
    const sequence& seq = tg.build({{"a"}, {"b"}, {"zz"}}, false);
    ASSERT_EQ(seq.node_num, 3);
    ASSERT_EQ(seq.nodes[0].clique_num, 1);
    EXPECT_EQ(fids_of(seq.nodes[0].cliques[0]), std::vector<int>{0});
    for (int t = 1; t < 3; ++t) {
        ASSERT_EQ(seq.nodes[t].clique_num, 2);
        const clique* bigram = seq.nodes[t].cliques[1];
        EXPECT_EQ(bigram->group, 1);
        EXPECT_EQ(fids_of(bigram), std::vector<int>{6});
        ASSERT_EQ(bigram->node_num, 2);
        EXPECT_EQ(bigram->nodes[0], &seq.nodes[t - 1]);
        EXPECT_EQ(bigram->nodes[1], &seq.nodes[t]);
        EXPECT_EQ(bigram->label, 0);
    }
    EXPECT_EQ(fids_of(seq.nodes[1].cliques[0]), std::vector<int>{3});
    // The unknown word still has its unigram clique, without features.
    EXPECT_EQ(seq.nodes[2].cliques[0]->fid_num, 0);
    EXPECT_EQ(seq.nodes[2].cliques[0]->fids, nullptr);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(seq.nodes[t].label, 0);
}

// Value mode: a combination carries the product of its items' values, and
// a boundary marker contributes the factor 1.
TEST(GenerateSequence, ValueModeMultipliesItemValues) {
    CRF m;
    hand::build(m, {make_templet({{0, 0}, {0, 1}, {-1, 0}}, {0})}, {"A", "B"},
                {{"0:u\x01v\x01" "B_0\x01", 0}}, std::vector<double>(2, 0.0), true);
    tagger tg(m);
    const sequence& seq = tg.build({{"u:0.5", "v:4"}}, false);
    const clique* q = seq.nodes[0].cliques[0];
    ASSERT_EQ(q->fid_num, 1);
    ASSERT_NE(q->values, nullptr);
    EXPECT_DOUBLE_EQ(q->values[0], 2.0);
}

// A sentence longer than a block of the node pool is placed in a block of its
// own, and a short sentence after it reuses the pools.
TEST(GenerateSequence, SentenceLongerThanPoolBlock) {
    CRF m;
    hand::build(m, {make_templet({{0, 0}}, {0}), make_templet({}, {-1, 0})}, {"A", "B"},
                {{"0:a\x01", 0}, {"1:", 2}}, std::vector<double>(6, 0.0));
    const int n = 20000;
    column_rows rows(n, std::vector<std::string>(1, "a"));
    tagger tg(m);
    const sequence& seq = tg.build(rows, false);
    ASSERT_EQ(seq.node_num, n);
    for (int t = 0; t < n; ++t) {
        ASSERT_EQ(seq.nodes[t].clique_num, t ? 2 : 1);
        ASSERT_EQ(seq.nodes[t].cliques[0]->fids[0], 0);
        if (t) {
            ASSERT_EQ(seq.nodes[t].cliques[1]->nodes[0], &seq.nodes[t - 1]);
        }
    }
    column_rows shorter(3, std::vector<std::string>(1, "a"));
    tg.build(shorter, false);
    ASSERT_EQ(seq.node_num, 3);
    EXPECT_EQ(seq.nodes[2].cliques[1]->nodes[0], &seq.nodes[1]);
}
