/*
 * Checks what a model derives from its templates and its number of labels: order, groups, chain
 * type, group tables and boundary marks. The tests fill the model by hand, mostly through derive,
 * so no template file is read. A label tuple is numbered in base tag_num with the current label as
 * the lowest digit, and a group table lists, for each sub-tuple of a group's offsets, the full
 * tuples that contain it.
 */
#include <gtest/gtest.h>

#include "training/crf.h"

namespace {

// The group fields start at values that set_group has to replace, so a test cannot pass on what
// was put in here.
templet make(std::vector<std::pair<int, int> > x, std::vector<int> y) {
    templet t;
    t.x = x;
    t.y = y;
    t.last_in_group = false;
    t.group = -1;
    return t;
}

// Templates are given already in sorted order.
void derive(CRF& m, std::vector<templet> ts, int labels) {
    m.templets = ts;
    // ASSERT_TRUE returns from the function it stands in, so this helper has to be void.
    ASSERT_TRUE(m.set_order());
    // The label count must be in place before set_group, because the group tables are sized by it.
    m.tag_num = labels;
    m.set_group();
    m.set_chain_type();
}

}  // namespace

TEST(LabelStructure, UnigramAndBigramWithThreeLabels) {
    CRF m;
    derive(m, {make({{0, 0}}, {0}), make({}, {-1, 0})}, 3);
    EXPECT_EQ(m.order, 1);
    EXPECT_EQ(m.group_num, 2);
    EXPECT_EQ(m.templets[0].group, 0);
    EXPECT_TRUE(m.templets[0].last_in_group);
    EXPECT_EQ(m.templets[1].group, 1);
    EXPECT_EQ(m.chain_type, chain_kind::shared_transitions);
    ASSERT_EQ(m.group_table[0].size(), 3u);
    // With 3 labels a tuple is prev * 3 + cur. Current label 1 therefore occurs in tuples 1, 4 and
    // 7, one for each previous label.
    for (int s = 0; s < 3; ++s) EXPECT_EQ(m.group_table[0][s], (std::vector<int>{s, s + 3, s + 6}));
    ASSERT_EQ(m.group_table[1].size(), 9u);
    for (int s = 0; s < 9; ++s) EXPECT_EQ(m.group_table[1][s], std::vector<int>{s});
}

// Order alone does not decide the type: both first-order sets differ, since a lone offset -1 is no
// label pair.
TEST(LabelStructure, ChainTypes) {
    struct Case {
        const char* what;
        std::vector<templet> ts;
        int order, chain_type;
    } cases[] = {
        {"bigram with a cell", {make({{0, 0}}, {0}), make({}, {-1, 0}), make({{-1, 0}}, {-1, 0})}, 1, 1},
        {"unigram only", {make({{0, 0}}, {0}), make({{1, 0}}, {0})}, 0, 2},
        {"second order", {make({{0, 0}}, {0}), make({}, {-1, 0}), make({}, {-2, -1, 0})}, 2, 2},
        {"lone previous label", {make({{0, 0}}, {0}), make({{0, 0}}, {-1})}, 1, 2},
    };
    for (auto& c : cases) {
        CRF m;
        derive(m, c.ts, 3);
        EXPECT_EQ(m.order, c.order) << c.what;
        EXPECT_EQ((int)m.chain_type, c.chain_type) << c.what;
    }
}

TEST(LabelStructure, SecondOrderGroupTableCoversEveryTupleOnce) {
    CRF m;
    derive(m, {make({{0, 0}}, {0}), make({}, {-1, 0}), make({}, {-2, -1, 0})}, 3);
    ASSERT_EQ(m.group_num, 3);
    for (int g = 0; g < 3; ++g) {
        // Order 2 with 3 labels gives 3 * 3 * 3 = 27 tuples.
        std::vector<int> seen(27, 0);
        for (auto& list : m.group_table[g])
            for (int k : list) ++seen[k];
        for (int k = 0; k < 27; ++k) EXPECT_EQ(seen[k], 1) << g << " " << k;
    }
    // Group of (-1, 0): sub-tuple u = prev*3 + cur lists tuples whose low two digits are u.
    EXPECT_EQ(m.group_table[1][7], (std::vector<int>{7, 16, 25}));
    // This group spans the whole tuple, so each entry lists just itself: 19 = 2 * 9 + 0 * 3 + 1.
    EXPECT_EQ(m.group_table[2][19], std::vector<int>{19});
}

TEST(LabelStructure, BoundaryMarks) {
    CRF m;
    // Row -2 reaches two positions before the sequence and row 1 one position past it, hence two
    // begin marks and one end mark.
    derive(m, {make({{-2, 0}, {1, 0}}, {0})}, 2);
    EXPECT_EQ(m.begin_marks, (std::vector<std::string>{"B_0", "B_1"}));
    EXPECT_EQ(m.end_marks, std::vector<std::string>{"E_0"});
}

TEST(LabelStructure, EmptyTemplateListIsRefused) {
    CRF m;
    EXPECT_FALSE(m.set_order());
    EXPECT_EQ(m.order, -1);
}

TEST(LabelStructure, LabelSpaceBeyondTheLatticeIsRefused) {
    struct Case {
        int labels, order;
        // The tuple count is labels to the power order + 1: 4096 squared is 16777216 and fits,
        // while 300 cubed is 27000000 and does not. Zero labels are refused with the same message.
        bool fits;
    } cases[] = {{100000, 0, true}, {4096, 1, true}, {100000, 1, false}, {300, 2, false}, {0, 0, false}};
    for (auto& c : cases) {
        CRF m;
        m.tag_num = c.labels;
        m.order = c.order;
        m.group_num = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(m.label_space_fits(), c.fits) << c.labels << " " << c.order;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("too many labels") != std::string::npos, !c.fits);
    }
}

TEST(LabelStructure, GroupTablesShareOneBound) {
    CRF m;
    m.tag_num = 4096;
    m.order = 1;  // 2^24 tuples
    // The limit applies to all groups together: 4 * 2^24 = 67108864 entries still fit, a fifth
    // group does not.
    m.group_num = 4;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m.label_space_fits());
    m.group_num = 5;
    EXPECT_FALSE(m.label_space_fits());
    testing::internal::GetCapturedStdout();
}
