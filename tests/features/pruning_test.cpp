// Frequency pruning before training and weight compaction after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "training/crf.h"
#include "training/job_steps.h"
#include "support/fixtures.h"

namespace {

// A model with the given templates and labels, two columns (word, label),
// no values.
void setup(CRF& m, const std::vector<std::string>& templates, const std::vector<std::string>& labels,
           int freq_thresh) {
    setup_templates(m, templates, labels);
    m.set_chain_type();
    m.real_valued = false;
    m.col_num = 2;
    m.freq_thresh = freq_thresh;
    m.parameter_num = 0;
}

// Adds one sentence given as "word label" pairs and sorts the features into
// the dictionary as the end of reading does.
void add(CRF& m, const std::vector<std::pair<std::string, std::string> >& tokens) {
    std::vector<std::vector<char> > storage;
    for (const auto& tk : tokens)
        for (const std::string* s : {&tk.first, &tk.second}) storage.emplace_back(s->c_str(), s->c_str() + s->size() + 1);
    std::vector<char*> cells;
    for (auto& s : storage) cells.push_back(s.data());
    ASSERT_TRUE(corpus_reader_of(m).add_x(cells));
    corpus_reader_of(m).sort_features();
}

int id_of(const CRF& m, const std::string& key) {
    std::vector<char> k(key.begin(), key.end());
    k.push_back('\0');
    auto it = m.feature_dict.find(k.data());
    return it == m.feature_dict.end() ? -1 : it->second;
}

// Feature ids of the clique of group g at position t of sentence i (built form).
std::vector<int> clique_ids(const CRF& m, int i, int t, int g) {
    const node& nd = m.sequences[i].nodes[t];
    for (int c = 0; c < nd.clique_num; ++c) {
        const clique* q = nd.cliques[c];
        if (q && q->group == g) {
            if (q->fid_num == 0) {
                EXPECT_EQ(q->fids, nullptr);
            }
            return std::vector<int>(q->fids, q->fids + q->fid_num);
        }
    }
    ADD_FAILURE() << "no clique of group " << g << " at " << t;
    return {};
}

}  // namespace

TEST(Pruning, ZeroThresholdChangesNothing) {
    CRF m;
    setup(m, {"%x[0,0]%y[0]"}, {"A", "B"}, 0);
    add(m, {{"a", "A"}, {"b", "B"}});
    shrink_feature(m);
    EXPECT_EQ(m.parameter_num, 4);
    EXPECT_TRUE(m.findex_map.empty());
    EXPECT_EQ(id_of(m, "0:b\x01"), 2);
}

TEST(Pruning, UnseenLabelSlotMapsToCollectingWeight) {
    CRF m;
    setup(m, {"%x[0,0]%y[0]"}, {"A", "B"}, 1);
    add(m, {{"a", "A"}, {"a", "A"}, {"a", "A"}});
    shrink_feature(m);
    EXPECT_EQ(m.parameter_num, 2);  // one kept weight plus the collecting weight
    EXPECT_EQ(m.findex_map, (std::vector<int>{0, 1}));
    EXPECT_EQ(id_of(m, "0:a\x01"), 0);
}

TEST(Pruning, RenumbersByByteOrderAndMapsInSlotOrder) {
    // Met in the order 0:z, 0:b, 1:z; byte order is 0:b, 0:z, 1:z.
    CRF m;
    setup(m, {"%x[0,0]%y[0]", "%x[-1,0]%y[-1]%y[0]"}, {"A", "B"}, 1);
    add(m, {{"z", "A"}, {"b", "B"}});
    ASSERT_EQ(id_of(m, "0:z\x01"), 0);
    ASSERT_EQ(id_of(m, "0:b\x01"), 2);
    ASSERT_EQ(id_of(m, "1:z\x01"), 4);
    shrink_feature(m);
    EXPECT_EQ(id_of(m, "0:b\x01"), 0);
    EXPECT_EQ(id_of(m, "0:z\x01"), 2);
    EXPECT_EQ(id_of(m, "1:z\x01"), 4);
    // Kept old slots 0 (0:z, A), 3 (0:b, B) and 5 (1:z, pair A B) become
    // weights 0, 1, 2 in old slot order; weight 3 collects the rest.
    EXPECT_EQ(m.findex_map, (std::vector<int>{3, 1, 0, 3, 3, 2, 3, 3}));
    EXPECT_EQ(m.parameter_num, 4);
    EXPECT_EQ(clique_ids(m, 0, 0, 0), std::vector<int>{2});
    EXPECT_EQ(clique_ids(m, 0, 1, 0), std::vector<int>{0});
    EXPECT_EQ(clique_ids(m, 0, 1, 1), std::vector<int>{4});
}

TEST(Pruning, RareFeatureLeavesDictionaryAndEveryClique) {
    CRF m;
    setup(m, {"%x[0,0]%y[0]"}, {"A", "B"}, 2);
    add(m, {{"b", "A"}, {"a", "B"}, {"b", "A"}});
    add(m, {{"a", "A"}});
    shrink_feature(m);
    // 0:a was seen twice but with different labels: no slot reaches 2.
    EXPECT_EQ(id_of(m, "0:a\x01"), -1);
    EXPECT_EQ(id_of(m, "0:b\x01"), 0);
    EXPECT_EQ(m.feature_dict.size(), 1u);
    EXPECT_EQ(m.findex_map, (std::vector<int>{0, 1}));
    EXPECT_EQ(m.parameter_num, 2);
    EXPECT_EQ(clique_ids(m, 0, 0, 0), std::vector<int>{0});
    EXPECT_TRUE(clique_ids(m, 0, 1, 0).empty());
    EXPECT_EQ(clique_ids(m, 0, 2, 0), std::vector<int>{0});
    EXPECT_TRUE(clique_ids(m, 1, 0, 0).empty());
}

TEST(Pruning, TransitionPairsFollowTheSameRule) {
    CRF m;
    setup(m, {"%y[-1]%y[0]"}, {"A", "B"}, 1);
    add(m, {{"x", "A"}, {"x", "B"}, {"x", "B"}});
    shrink_feature(m);
    // Pairs A B and B B seen; A A and B A collect.
    EXPECT_EQ(m.findex_map, (std::vector<int>{2, 0, 2, 1}));
    EXPECT_EQ(m.parameter_num, 3);
}

TEST(Pruning, ValuesFollowSurvivingIds) {
    CRF m;
    setup(m, {"%x[0,0]%y[0]"}, {"A", "B"}, 2);
    m.real_valued = true;
    add(m, {{"a:2 b:3 a:5", "A"}});
    shrink_feature(m);
    // 0:a met twice with A survives, 0:b once does not.
    const clique* q = m.sequences[0].nodes[0].cliques[0];
    ASSERT_EQ(q->fid_num, 2);
    EXPECT_EQ(q->fids[0], 0);
    EXPECT_EQ(q->fids[1], 0);
    EXPECT_EQ(q->values[0], 2.0);
    EXPECT_EQ(q->values[1], 5.0);
}

// --- compaction after training ---

namespace {

// A corpus over labels A, B with features 0:a (slots 0, 1), 0:b (2, 3) and
// the label bigram, packed for chain type `chain`.
void packed_model(CRF& m, int chain) {
    std::vector<std::string> templates = {"%x[0,0]%y[0]", "%y[-1]%y[0]"};
    if (chain == 1) templates[1] = "%x[0,0]%y[-1]%y[0]";
    setup(m, templates, {"A", "B"}, 0);
    add(m, {{"a", "A"}, {"b", "B"}});
    add(m, {{"b", "B"}});
    if (chain == 2) m.chain_type = chain_kind::general;
    ASSERT_EQ((int)m.chain_type, chain);
    ASSERT_TRUE(compress(m));
    m.tuple_num = 4;
    m.weights.assign(m.parameter_num, 0.0);
    m.gradient.assign(m.parameter_num, 0.0);
}

std::vector<int> map_of(const CRF& m) { return std::vector<int>(m.feature_map, m.feature_map + m.feature_map_size); }

}  // namespace

TEST(Compaction, ZeroWeightsRemovedAndAllZeroFeaturesDropped) {
    for (int chain : {0, 1, 2}) {
        SCOPED_TRACE(chain);
        CRF m;
        packed_model(m, chain);
        // 0:a (slots 0, 1) has one nonzero slot, 0:b (2, 3) none, the
        // bigram feature (4 .. 7) one nonzero pair.
        ASSERT_EQ(m.parameter_num, 8);
        m.weights[1] = 0.5;
        m.weights[6] = -1.5;
        adjust_data(m);
        ASSERT_EQ(m.parameter_num, 2);
        EXPECT_EQ(m.weights[0], 0.5);
        EXPECT_EQ(m.weights[1], -1.5);
        EXPECT_EQ(map_of(m), (std::vector<int>{-1, 0, -2, -2, -1, -1, 1, -1}));
        // 0:b disappears from the records, 0:a stays.
        if (chain == 2) {
            const sequence& s = m.seq_array[1];
            EXPECT_EQ(s.nodes[0].cliques[0]->fid_num, 0);
            EXPECT_EQ(s.nodes[0].cliques[0]->fids, nullptr);
            EXPECT_EQ(m.seq_array[0].nodes[0].cliques[0]->fid_num, 1);
        } else {
            EXPECT_EQ(m.seq1_array[1].nodes[0].fid_num, 0);
            EXPECT_EQ(m.seq1_array[1].nodes[0].fids, nullptr);
            EXPECT_EQ(m.seq1_array[0].nodes[0].fid_num, 1);
        }
    }
}

TEST(Compaction, AllZeroTransitionFeatureDroppedInChainType0) {
    CRF m;
    packed_model(m, 0);
    ASSERT_EQ(m.trans_fid, 4);
    m.weights[0] = 1.0;
    adjust_data(m);
    EXPECT_EQ(map_of(m), (std::vector<int>{0, -1, -2, -2, -2, -2, -2, -2}));
}

TEST(Compaction, ChainType0WithoutTransitionFeatureSkipsIt) {
    CRF m;
    setup(m, {"%x[0,0]%y[0]", "%y[-1]%y[0]"}, {"A", "B"}, 0);
    add(m, {{"a", "A"}});
    ASSERT_TRUE(compress(m));
    ASSERT_EQ(m.trans_fid, -1);
    m.tuple_num = 4;
    m.weights.assign(m.parameter_num, 0.0);
    m.gradient.assign(m.parameter_num, 0.0);
    adjust_data(m);
    EXPECT_EQ(map_of(m), (std::vector<int>{-2, -2}));
    EXPECT_EQ(m.parameter_num, 0);
}

TEST(Compaction, NanSurvivesAndPrunedSlotsAreRemoved) {
    CRF m;
    setup(m, {"%x[0,0]%y[0]"}, {"A", "B"}, 1);
    add(m, {{"a", "A"}, {"b", "B"}});
    shrink_feature(m);
    ASSERT_EQ(m.findex_map, (std::vector<int>{0, 2, 2, 1}));
    m.chain_type = chain_kind::general;
    ASSERT_TRUE(compress(m));
    m.weights = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
    m.gradient.assign(3, 0.0);
    adjust_data(m);
    EXPECT_EQ(map_of(m), (std::vector<int>{0, -1, -2, -2}));
    ASSERT_EQ(m.parameter_num, 1);
    EXPECT_TRUE(std::isnan(m.weights[0]));
}
