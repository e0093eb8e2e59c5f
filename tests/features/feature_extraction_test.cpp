/*
 * Feeds sentences straight to add_x, without a training file, and checks the features, slots,
 * labels and cliques it stores. prepare sets up templates, labels, column count and value mode,
 * all of which must stand before the first sentence. add_sentence then passes the cells and sorts
 * the features, after which dictionary and feature_name can translate ids back into readable
 * strings. Expected ids are worked out by hand: a feature's id is its first parameter slot, and
 * the next new feature starts after as many slots as its labels need.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "training/crf.h"
#include "training/job_steps.h"
#include "support/fixtures.h"

namespace {

// A model with the given templates and sorted labels; `columns` per token.
void prepare(CRF& model, const std::vector<std::string>& templates, const std::vector<std::string>& labels,
             int columns, bool real_valued) {
    setup_templates(model, templates, labels);
    // The column count and the value mode normally come from the first pass over a file. No file
    // is read here, so they are set by hand.
    model.col_num = columns;
    model.real_valued = real_valued;
}

// Feeds one sentence, given as rows of cells, to add_x, and sorts the
// features into the dictionary as the end of reading does.
bool add_sentence(CRF& model, const std::vector<std::vector<std::string> >& rows,
                  std::vector<std::string>& storage) {
    storage.clear();
    for (const auto& row : rows)
        for (const auto& cell : row) storage.push_back(cell);
    // Pointers are taken only after storage is full. A growing vector moves its strings, and
    // pointers into short ones would then dangle.
    std::vector<char*> cells;
    for (std::string& s : storage) cells.push_back(&s[0]);
    bool ok = corpus_reader_of(model).add_x(cells);
    // Sorting runs after every sentence, even a refused one, so the dictionary can be inspected
    // between two sentences and filled further afterwards.
    corpus_reader_of(model).sort_features();
    return ok;
}

// Feature string -> id, with 0x01 shown as "^".
std::map<std::string, int> dictionary(const CRF& model) {
    std::map<std::string, int> out;
    for (const auto& entry : model.feature_dict) {
        std::string key = entry.first;
        for (char& ch : key)
            if (ch == '\x01') ch = '^';
        out[key] = entry.second;
    }
    return out;
}

// A clique without features has a null fids and a count of 0, which makes an empty range and gives
// an empty vector.
std::vector<int> ids(const clique* c) { return std::vector<int>(c->fids, c->fids + c->fid_num); }

// Searches the dictionary by value, which is slow but enough for a handful of features. An id that
// is not the first slot of a feature gives "?".
std::string feature_name(int id, const CRF& model) {
    for (const auto& entry : dictionary(model))
        if (entry.second == id) return entry.first;
    return "?";
}

}  // namespace

TEST(AddX, WorkedExampleThreeLabelsUnigramAndBigram) {
    CRF model;
    prepare(model, {"%x[0,0]%y[0]", "%y[-1]%y[0]"}, {"A", "B", "C"}, 2, false);
    std::vector<std::string> storage;
    ASSERT_TRUE(add_sentence(model, {{"a", "C"}, {"b", "B"}}, storage));

    // Ids are first slots: "a" takes 0 to 2, "b" takes 3 to 5, and the transition takes 3 * 3
    // slots from 6, which ends at 15.
    EXPECT_EQ(dictionary(model), (std::map<std::string, int>{{"0:a^", 0}, {"0:b^", 3}, {"1:", 6}}));
    EXPECT_EQ(model.parameter_num, 15);
    // Counts are kept at each feature's first slot, with zeros between, and the list ends at the
    // last feature's id, 6.
    EXPECT_EQ(model.feature_freq, (std::vector<int>{1, 0, 0, 1, 0, 0, 1}));
    EXPECT_TRUE(model.findex_map.empty());  // freq_thresh 0

    ASSERT_EQ(model.sequences.size(), 1u);
    const sequence& s = model.sequences[0];
    ASSERT_EQ(s.node_num, 2);
    const node* n = s.nodes;
    EXPECT_EQ(n[0].label, 2);          // C
    EXPECT_EQ(n[1].label, 2 * 3 + 1);  // (C, B)

    // The transition template needs a previous label, so the first position gets the word clique
    // only.
    ASSERT_EQ(n[0].clique_num, 1);
    const clique* c0 = n[0].cliques[0];
    EXPECT_EQ(c0->group, 0);
    EXPECT_EQ(ids(c0), std::vector<int>{0});
    EXPECT_EQ(c0->values, nullptr);
    ASSERT_EQ(c0->node_num, 1);
    EXPECT_EQ(c0->nodes[0], &n[0]);
    EXPECT_EQ(c0->label, 2);

    ASSERT_EQ(n[1].clique_num, 2);
    const clique* u1 = n[1].cliques[0];
    const clique* b1 = n[1].cliques[1];
    EXPECT_EQ(u1->group, 0);
    EXPECT_EQ(ids(u1), std::vector<int>{3});
    // A clique's label covers just the positions its group uses. The word clique has B alone, id
    // 1, while the node itself holds the pair (C, B), 7.
    EXPECT_EQ(u1->label, 1);
    EXPECT_EQ(b1->group, 1);
    EXPECT_EQ(ids(b1), std::vector<int>{6});
    ASSERT_EQ(b1->node_num, 2);
    EXPECT_EQ(b1->nodes[0], &n[0]);
    EXPECT_EQ(b1->nodes[1], &n[1]);
    EXPECT_EQ(b1->label, 2 * 3 + 1);

    // The same sentence again: same ids, counts grow, no new slots.
    ASSERT_TRUE(add_sentence(model, {{"a", "C"}, {"b", "B"}}, storage));
    EXPECT_EQ(model.parameter_num, 15);
    EXPECT_EQ(model.feature_freq, (std::vector<int>{2, 0, 0, 2, 0, 0, 2}));
    EXPECT_EQ(ids(model.sequences[1].nodes[1].cliques[1]), std::vector<int>{6});
}

TEST(AddX, FeatureStrings) {
    // Marks are numbered by distance from the sentence. In the second case, offset 2 from position
    // 1 is row 3 of a two-row sentence, two past its last row, hence E_1. Offset -2 is one row
    // before the start, hence B_0.
    struct { std::vector<std::string> templates; std::vector<std::vector<std::string> > rows; int position;
             std::vector<std::string> features; } cases[] = {
        // Rows outside the sentence read the boundary texts.
        {{"%x[-1,0]%x[1,0]%y[0]"}, {{"w", "A"}}, 0, {"0:B_0^E_0^"}},
        {{"%x[-2,0]%x[0,1]%x[2,0]%y[0]"}, {{"w", "p", "A"}, {"v", "q", "A"}}, 1, {"0:B_0^q^E_1^"}},
        // Every combination of blank-separated items, the last cell fastest.
        {{"%x[0,0]%y[0]"}, {{"a b", "A"}}, 0, {"0:a^", "0:b^"}},
        {{"%x[0,0]%x[0,0]%y[0]"}, {{"a b", "A"}}, 0, {"0:a^a^", "0:a^b^", "0:b^a^", "0:b^b^"}},
        {{"%x[0,0]%x[0,1]%y[0]"}, {{" x  y ", "1 2 3", "A"}}, 0,
         {"0:x^1^", "0:x^2^", "0:x^3^", "0:y^1^", "0:y^2^", "0:y^3^"}},
        // A template without cells, and one sharing its group.
        {{"%x[0,0]%y[0]", "%y[0]"}, {{"a", "A"}}, 0, {"0:a^", "1:"}},
        // Colons are ordinary text outside value mode.
        {{"%x[0,0]%y[0]"}, {{"w:0.5", "A"}}, 0, {"0:w:0.5^"}},
    };
    for (const auto& c : cases) {
        CRF model;
        // The width is taken from the first row, so every row of a case must have as many cells.
        // The single label A has id 0 and keeps labels out of the picture.
        prepare(model, c.templates, {"A"}, (int)c.rows[0].size(), false);
        std::vector<std::string> storage;
        ASSERT_TRUE(add_sentence(model, c.rows, storage));
        const node& at = model.sequences[0].nodes[c.position];
        // The templates of a case share one label group, so their features land in one clique, in
        // template order.
        ASSERT_EQ(at.clique_num, 1);
        std::vector<std::string> names;
        for (int id : ids(at.cliques[0])) names.push_back(feature_name(id, model));
        EXPECT_EQ(names, c.features) << c.templates[0];
    }
}

TEST(AddX, ValueModeNamesAndProducts) {
    // The value of a feature is the product over its cells. In the last case B_0 counts as 1, so u
    // gives 1 * 3 and v gives 1 * -1, and the template without cells gives 1.
    struct { std::vector<std::string> templates; std::vector<std::vector<std::string> > rows;
             std::vector<std::string> features; std::vector<double> values; } cases[] = {
        {{"%x[0,0]%y[0]"}, {{"w:0.5", "A"}}, {"0:w^"}, {0.5}},
        {{"%x[0,0]%x[0,1]%y[0]"}, {{"x:2", "y:3", "A"}}, {"0:x^y^"}, {6.0}},
        {{"%x[0,0]%y[0]"}, {{":3 w:4", "A"}}, {"0:w^"}, {4.0}},          // colon first: dropped
        {{"%x[0,0]%y[0]"}, {{"a::2.5", "A"}}, {"0:a:^"}, {2.5}},          // cut at the last colon
        {{"%x[0,0]%y[0]"}, {{"v:", "A"}}, {"0:v^"}, {0.0}},
        {{"%x[-1,0]%x[0,0]%y[0]", "%y[0]"}, {{"u:3 v:-1", "A"}}, {"0:B_0^u^", "0:B_0^v^", "1:"}, {3.0, -1.0, 1.0}},
    };
    for (const auto& c : cases) {
        CRF model;
        prepare(model, c.templates, {"A"}, (int)c.rows[0].size(), true);
        std::vector<std::string> storage;
        ASSERT_TRUE(add_sentence(model, c.rows, storage));
        const clique* cl = model.sequences[0].nodes[0].cliques[0];
        std::vector<std::string> names;
        for (int id : ids(cl)) names.push_back(feature_name(id, model));
        EXPECT_EQ(names, c.features) << c.rows[0][0];
        // Has to hold before the next check, which builds a vector from this pointer.
        ASSERT_NE(cl->values, nullptr);
        EXPECT_EQ(std::vector<double>(cl->values, cl->values + cl->fid_num), c.values) << c.rows[0][0];
    }
}

TEST(AddX, EmptyCellInsideSentenceYieldsNothingButCliqueIsMade) {
    CRF model;
    prepare(model, {"%x[0,1]%y[0]", "%x[1,1]%y[0]", "%x[0,0]%y[-1]%y[0]"}, {"A", "B"}, 3, false);
    std::vector<std::string> storage;
    ASSERT_TRUE(add_sentence(model, {{"a", "", "A"}, {"b", "  ", "B"}}, storage));
    const node* n = model.sequences[0].nodes;
    // Position 0: both unigram templates read empty columns (own row and next row).
    ASSERT_EQ(n[0].clique_num, 1);
    // A position keeps its unigram clique even when no template yields a feature, so that the node
    // still has its label group. The arrays are then null, not empty allocations.
    EXPECT_EQ(n[0].cliques[0]->fid_num, 0);
    EXPECT_EQ(n[0].cliques[0]->fids, nullptr);
    EXPECT_EQ(n[0].cliques[0]->values, nullptr);
    EXPECT_EQ(n[0].cliques[0]->group, 0);
    // Position 1: the row after the sentence gives E_0; the own column is blank.
    ASSERT_EQ(n[1].clique_num, 2);
    EXPECT_EQ(n[1].cliques[0]->fid_num, 1);
    EXPECT_EQ(feature_name(n[1].cliques[0]->fids[0], model), "1:E_0^");
    EXPECT_EQ(feature_name(n[1].cliques[1]->fids[0], model), "2:b^");
    // One unigram feature with 2 slots and one label-pair feature with 4.
    EXPECT_EQ(model.parameter_num, 2 + 4);
}

TEST(AddX, SecondOrderLabelsAndSkippedGroups) {
    CRF model;
    prepare(model, {"%x[0,0]%y[0]", "%y[-2]%y[-1]%y[0]", "%y[-2]%y[0]"}, {"A", "B", "C"}, 2, false);
    ASSERT_EQ(model.order, 2);
    std::vector<std::string> storage;
    ASSERT_TRUE(add_sentence(model, {{"x", "C"}, {"y", "A"}, {"z", "B"}}, storage));
    const node* n = model.sequences[0].nodes;
    EXPECT_EQ(n[0].label, 2);
    EXPECT_EQ(n[1].label, 2 * 3 + 0);
    // With order 2 the label packs three ids in base 3: C, A, B gives 2 * 9 + 0 * 3 + 1.
    EXPECT_EQ(n[2].label, 2 * 9 + 0 * 3 + 1);  // 19
    EXPECT_EQ(n[0].clique_num, 1);
    EXPECT_EQ(n[1].clique_num, 1);  // groups reaching two back are skipped
    ASSERT_EQ(n[2].clique_num, 3);
    // (-2, 0) sorts before (-2, -1, 0): 0 is larger than -1.
    const clique* skip = n[2].cliques[1];
    const clique* tri = n[2].cliques[2];
    // Groups are numbered in sorted order, not in template order: the skip pair comes from the
    // last template but is group 1, before the trigram's group 2.
    EXPECT_EQ(skip->group, 1);
    EXPECT_EQ(tri->group, 2);
    EXPECT_EQ(tri->label, 19);
    ASSERT_EQ(tri->node_num, 3);
    EXPECT_EQ(tri->nodes[0], &n[0]);
    EXPECT_EQ(tri->nodes[2], &n[2]);
    // The middle label A is left out: C and B give 2 * 3 + 1 = 7, and the clique's nodes are the
    // first and the third.
    EXPECT_EQ(skip->label, 2 * 3 + 1);
    ASSERT_EQ(skip->node_num, 2);
    EXPECT_EQ(skip->nodes[0], &n[0]);
    EXPECT_EQ(skip->nodes[1], &n[2]);
    // Three unigram features (3 slots each), the trigram (27), the skip pair (9).
    EXPECT_EQ(model.parameter_num, 3 * 3 + 27 + 9);
}

TEST(AddX, FreqThreshCountsGoldSubTuplesPerSlot) {
    CRF model;
    prepare(model, {"%x[0,0]%y[0]", "%y[-1]%y[0]"}, {"A", "B", "C"}, 2, false);
    // Set before any sentence is added, because findex_map is filled during add_x and stays empty
    // at threshold 0.
    model.freq_thresh = 1;
    std::vector<std::string> storage;
    ASSERT_TRUE(add_sentence(model, {{"a", "A"}, {"a", "B"}, {"a", "A"}}, storage));
    ASSERT_TRUE(add_sentence(model, {{"b", "C"}, {"a", "C"}}, storage));
    // 0:a^ at 0..2, 1: at 3..11, 0:b^ at 12..14.
    ASSERT_EQ(model.parameter_num, 15);
    // Each gold label or label pair adds one at the feature's id plus its own code, so (B, A)
    // lands on 3 + 1 * 3 + 0 = 6. Pairs do not cross sentences: the A ending the first one and the
    // C opening the second leave slot 5 at 0.
    std::vector<int> expected(15, 0);
    expected[0 + 0] = 2;          // a with A
    expected[0 + 1] = 1;          // a with B
    expected[0 + 2] = 1;          // a with C
    expected[3 + 0 * 3 + 1] = 1;  // (A, B)
    expected[3 + 1 * 3 + 0] = 1;  // (B, A)
    expected[3 + 2 * 3 + 2] = 1;  // (C, C)
    expected[12 + 2] = 1;         // b with C
    EXPECT_EQ(model.findex_map, expected);
}

TEST(AddX, LabelLookupUsesWholeLastColumn) {
    CRF model;
    // Value mode is on to show that it cuts the observation "w:1" but not the label "x:1", which
    // must be looked up as a whole.
    prepare(model, {"%x[0,0]%y[0]"}, {"B NP", "B-NP", "x:1"}, 2, true);
    std::vector<std::string> storage;
    ASSERT_TRUE(add_sentence(model, {{"w:1", "x:1"}, {"w:1", "B NP"}, {"w:1", "B-NP"}}, storage));
    const node* n = model.sequences[0].nodes;
    EXPECT_EQ(n[0].label, 2);
    EXPECT_EQ(n[1].label, 0);
    EXPECT_EQ(n[2].label, 1);

    std::string out;
    // "B" is a prefix of two known labels, so a lookup that compared only the beginning would
    // wrongly accept it. The callable is a named variable because its address is handed to
    // capture_stdout.
    std::function<void()> bad = [&] { EXPECT_FALSE(add_sentence(model, {{"w:1", "B"}}, storage)); };
    out = capture_stdout([](void* a) { (*static_cast<std::function<void()>*>(a))(); }, &bad);
    EXPECT_EQ(out, "label B not in the training labels\n");
    EXPECT_EQ(model.sequences.size(), 1u);  // nothing was added
}
