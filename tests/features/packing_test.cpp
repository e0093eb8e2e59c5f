// Packing of training sentences into one buffer, for every chain type.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "training/crf.h"
#include "training/job_steps.h"
#include "support/fixtures.h"

namespace {

// Pieces in the buffer start at multiples of 8 bytes.
size_t pad(size_t bytes) { return (bytes + 7) / 8 * 8; }

// One clique to build: its group and feature ids (values 0.5, 1.5, ... in
// value mode).
struct clique_plan {
    int group;
    std::vector<int> fids;
};

// Adds one sentence to the model's pools the way feature extraction lays it
// out: gold labels y, and per position the cliques to build.
void add_sentence(CRF& m, const std::vector<int>& y, const std::vector<std::vector<clique_plan> >& at) {
    const int n = (int)y.size(), L = m.tag_num;
    node* nodes = m.pools.node_pool.allocate(n);
    for (int t = 0; t < n; ++t) {
        // A base-L number with the current label as lowest digit and up to m.order earlier labels
        // above it. For y = (2, 1), L = 3 and order 1, node 0 gets 2 and node 1 gets 1 + 2 * 3 =
        // 7. The t - j test shortens the number at the sentence start.
        int label = 0, scale = 1;
        for (int j = 0; j <= m.order && t - j >= 0; ++j, scale *= L) label += y[t - j] * scale;
        std::vector<clique*> cliques;
        for (const clique_plan& plan : at[t]) {
            const templet* tp = nullptr;
            for (const templet& tt : m.templets)
                if (tt.group == plan.group) tp = &tt;
            // Zeroed so that a clique without ids keeps null fids and values, and so that label
            // can be built up from 0 below.
            clique c{};
            c.group = plan.group;
            c.fid_num = (int)plan.fids.size();
            if (c.fid_num) {
                c.fids = m.pools.int_pool.push_back(plan.fids.data(), plan.fids.size());
                if (m.real_valued) {
                    std::vector<double> v;
                    for (int k = 0; k < c.fid_num; ++k) v.push_back(0.5 + k);
                    c.values = m.pools.double_pool.push_back(v.data(), v.size());
                }
            }
            std::vector<node*> ptrs;
            // The earlier label ends up as the higher digit: offsets -1 and 0 at position 1 of (2,
            // 1) give 2 * 3 + 1 = 7. t + off must stay inside the sentence, so plans give position
            // 0 no bigram clique.
            for (int off : tp->y) {
                ptrs.push_back(&nodes[t + off]);
                c.label = c.label * L + y[t + off];
            }
            c.node_num = (int)ptrs.size();
            c.nodes = m.pools.node_ptr_pool.push_back(ptrs.data(), ptrs.size());
            // The list holds the address push_back returns, since c itself ends with this turn of
            // the loop.
            cliques.push_back(m.pools.clique_pool.push_back(&c, 1));
        }
        nodes[t].label = label;
        nodes[t].clique_num = (int)cliques.size();
        nodes[t].cliques = cliques.empty() ? nullptr : m.pools.clique_ptr_pool.push_back(cliques.data(), cliques.size());
    }
    m.sequences.push_back(sequence{nodes, n});
}

// A model with unigram template (group 0) and label bigram (group 1) over
// labels A, B, C.
void setup(CRF& m, const std::vector<std::string>& templates = {"%x[0,0]%y[0]", "%y[-1]%y[0]"}) {
    m.real_valued = false;
    // The chain type follows from the templates, so they are set up first: the default pair gives
    // type 0, while a bigram that also reads %x gives type 1.
    setup_templates(m, templates, {"A", "B", "C"});
    m.set_chain_type();
}

// Every piece is inside the buffer and no two overlap.
struct piece_set {
    std::vector<std::pair<const char*, size_t> > pieces;
    template <class T>
    void add(const T* p, size_t count) {
        if (count) pieces.push_back({reinterpret_cast<const char*>(p), count * sizeof(T)});
    }
    void check(const CRF& m) {
        // Once the pieces are sorted by address, comparing each with the one before it is enough
        // to rule out overlap between any two.
        std::sort(pieces.begin(), pieces.end());
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_GE(pieces[i].first, m.data_buffer.get());
            EXPECT_LE(pieces[i].first + pieces[i].second, m.data_buffer.get() + m.data_size);
            EXPECT_EQ((size_t)(pieces[i].first - m.data_buffer.get()) % 8, 0u);
            if (i) {
                EXPECT_GE(pieces[i].first, pieces[i - 1].first + pieces[i - 1].second);
            }
        }
    }
};

// Sentence "a b" with labels (2, 1): position 0 has the unigram clique with
// id 0, position 1 the unigram clique with id 3 and the bigram clique with id 6.
void two_token_sentence(CRF& m) {
    // With 3 labels a unigram feature takes 3 slots and a bigram 9, so ids 0, 3 and 6 cover slots
    // 0 to 2, 3 to 5 and 6 to 14, which makes 15 in all.
    add_sentence(m, {2, 1}, {{{0, {0}}}, {{0, {3}}, {1, {6}}}});
    m.parameter_num = 15;
}

}  // namespace

TEST(Packing, GeneralFormLayout) {
    CRF m;
    setup(m, {"%x[0,0]%y[0]", "%x[0,0]%y[-1]%y[0]"});
    ASSERT_EQ((int)m.chain_type, 1);
    m.chain_type = chain_kind::general;  // pack the same records in the general form
    two_token_sentence(m);
    // One entry per slot, filled with a value other than 0 so that the copy in the buffer can be
    // told from zeroed memory.
    m.findex_map.assign(15, 7);
    ASSERT_TRUE(compress(m));

    // One sequence, two nodes, 1 + 2 clique pointers, three cliques, node
    // pointer lists of 1, 1 and 2, three single ids, 15 map entries.
    size_t expected = pad(sizeof(sequence)) + pad(2 * sizeof(node)) + pad(1 * sizeof(clique*)) +
                      pad(2 * sizeof(clique*)) + 3 * pad(sizeof(clique)) + 2 * pad(sizeof(node*)) +
                      pad(2 * sizeof(node*)) + 3 * pad(sizeof(int)) + pad(15 * sizeof(int));
    EXPECT_EQ(m.data_size, expected);
    ASSERT_EQ(m.sequence_num, 1);
    EXPECT_EQ(m.seq_array, reinterpret_cast<sequence*>(m.data_buffer.get()));

    piece_set ps;
    sequence& s = m.seq_array[0];
    ps.add(&s, 1);
    ASSERT_EQ(s.node_num, 2);
    ps.add(s.nodes, 2);
    EXPECT_EQ(s.nodes[0].label, 2);
    EXPECT_EQ(s.nodes[1].label, 2 * 3 + 1);
    const int fid_at[2][2] = {{0, -1}, {3, 6}};
    for (int t = 0; t < 2; ++t) {
        node& nd = s.nodes[t];
        ASSERT_EQ(nd.clique_num, t + 1);
        ps.add(nd.cliques, nd.clique_num);
        for (int c = 0; c < nd.clique_num; ++c) {
            clique* q = nd.cliques[c];
            ps.add(q, 1);
            ps.add(q->nodes, q->node_num);
            ps.add(q->fids, q->fid_num);
            ASSERT_EQ(q->fid_num, 1);
            EXPECT_EQ(q->fids[0], fid_at[t][c]);
            EXPECT_EQ(q->values, nullptr);
            EXPECT_EQ(q->group, c);
            // Both templates end in %y[0], so the last node of a clique is the one at its own
            // position. The pool nodes have other addresses, so a pointer copied unchanged would
            // fail here.
            EXPECT_EQ(q->nodes[q->node_num - 1], &s.nodes[t]);  // repointed into the buffer
            if (q->node_num == 2) {
                EXPECT_EQ(q->nodes[0], &s.nodes[0]);
            }
        }
    }
    EXPECT_EQ(s.nodes[1].cliques[1]->label, 2 * 3 + 1);
    ps.add(m.feature_map, m.feature_map_size);
    ps.check(m);
    EXPECT_EQ(m.feature_map_size, 15);
    EXPECT_EQ(m.feature_map[14], 7);

    // The pools and the build-time containers are released.
    EXPECT_TRUE(m.sequences.empty());
    EXPECT_TRUE(m.findex_map.empty());
    EXPECT_TRUE(m.pools.node_pool.released);
    EXPECT_TRUE(m.pools.clique_pool.released);
    EXPECT_TRUE(m.pools.node_ptr_pool.released);
    EXPECT_TRUE(m.pools.clique_ptr_pool.released);
    EXPECT_TRUE(m.pools.int_pool.released);
}

TEST(Packing, FirstOrderLayoutChainType1) {
    CRF m;
    setup(m, {"%x[0,0]%y[0]", "%x[0,0]%y[-1]%y[0]"});
    ASSERT_EQ((int)m.chain_type, 1);
    two_token_sentence(m);
    add_sentence(m, {0}, {{{0, {9}}}});  // one token: no edges
    ASSERT_TRUE(compress(m));

    // Two sequences, then two nodes, one edge and three id lists for the first sentence, then one
    // node and one id list for the second. No map is counted, as findex_map is empty.
    size_t expected = pad(2 * sizeof(sequence1)) + pad(2 * sizeof(node1)) + pad(sizeof(edge1)) +
                      3 * pad(sizeof(int)) + pad(sizeof(node1)) + pad(sizeof(int));
    EXPECT_EQ(m.data_size, expected);
    ASSERT_EQ(m.sequence_num, 2);
    EXPECT_EQ(m.feature_map, nullptr);
    EXPECT_EQ(m.feature_map_size, 0);

    piece_set ps;
    ps.add(m.seq1_array, 2);
    sequence1& s = m.seq1_array[0];
    ASSERT_EQ(s.node_num, 2);
    ps.add(s.nodes, 2);
    ps.add(s.edges, 1);
    EXPECT_EQ(s.nodes[0].label, 2);
    EXPECT_EQ(s.nodes[1].label, 2 * 3 + 1);
    ASSERT_EQ(s.nodes[0].fid_num, 1);
    EXPECT_EQ(s.nodes[0].fids[0], 0);
    ASSERT_EQ(s.nodes[1].fid_num, 1);
    EXPECT_EQ(s.nodes[1].fids[0], 3);
    // Edge 0 joins positions 0 and 1 and carries the ids of the bigram clique built at position 1.
    ASSERT_EQ(s.edges[0].fid_num, 1);
    EXPECT_EQ(s.edges[0].fids[0], 6);
    for (int t = 0; t < 2; ++t) ps.add(s.nodes[t].fids, 1);
    ps.add(s.edges[0].fids, 1);

    sequence1& one = m.seq1_array[1];
    ASSERT_EQ(one.node_num, 1);
    EXPECT_EQ(one.edges, nullptr);
    ps.add(one.nodes, 1);
    ps.add(one.nodes[0].fids, 1);
    EXPECT_EQ(one.nodes[0].fids[0], 9);
    ps.check(m);
}

TEST(Packing, FirstOrderLayoutChainType0) {
    CRF m;
    setup(m);
    ASSERT_EQ((int)m.chain_type, 0);
    two_token_sentence(m);
    m.findex_map.assign(15, 0);
    ASSERT_TRUE(compress(m));

    // No edge records and no transition ids; the map follows.
    size_t expected = pad(sizeof(sequence1)) + pad(2 * sizeof(node1)) + 2 * pad(sizeof(int)) + pad(15 * sizeof(int));
    EXPECT_EQ(m.data_size, expected);
    // The bigram template reads no word, so its feature id is the same at each position and is
    // kept once in the model instead of on edges.
    EXPECT_EQ(m.trans_fid, 6);
    EXPECT_EQ(m.seq1_array[0].edges, nullptr);
    EXPECT_EQ(m.seq1_array[0].nodes[1].label, 7);
    EXPECT_EQ(m.feature_map_size, 15);
}

TEST(Packing, ChainType0WithoutTwoTokenSentenceHasNoTransitionFeature) {
    CRF m;
    setup(m);
    // One-token sentences have no position with a left neighbour, so no bigram clique is built and
    // compress finds no id to store.
    add_sentence(m, {1}, {{{0, {0}}}});
    add_sentence(m, {2}, {{{0, {3}}}});
    m.parameter_num = 6;
    ASSERT_TRUE(compress(m));
    EXPECT_EQ(m.trans_fid, -1);
}

TEST(Packing, GoldLabelCopiedWithoutPositionClique) {
    // Only a label bigram: positions carry no position clique, yet every
    // record must hold the gold label.
    CRF m;
    setup(m, {"%y[-1]%y[0]"});
    ASSERT_EQ((int)m.chain_type, 0);
    // The bigram is the only template here, so it has group 0 and its 9 label pairs start at id 0.
    // Position 0 gets an empty plan.
    add_sentence(m, {2, 1, 2}, {{}, {{0, {0}}}, {{0, {0}}}});
    m.parameter_num = 9;
    ASSERT_TRUE(compress(m));
    node1* r = m.seq1_array[0].nodes;
    EXPECT_EQ(r[0].label, 2);
    EXPECT_EQ(r[1].label, 2 * 3 + 1);
    EXPECT_EQ(r[2].label, 1 * 3 + 2);
    EXPECT_EQ(r[0].fid_num, 0);
    EXPECT_EQ(r[0].fids, nullptr);
    EXPECT_EQ(m.trans_fid, 0);
}

TEST(Packing, ValueModeCopiesValues) {
    CRF m;
    setup(m, {"%x[0,0]%y[0]", "%x[0,0]%y[-1]%y[0]"});
    // Set after setup, which turns it off, and before add_sentence, which stores values only when
    // it is on.
    m.real_valued = true;
    // The unigram features have ids 0 and 3, three slots each, and the bigram features ids 6 and
    // 15, nine slots each, which ends at 24. The values start again at 0.5 for each clique.
    add_sentence(m, {0, 1}, {{{0, {0, 3}}}, {{0, {3}}, {1, {6, 15}}}});
    m.parameter_num = 24;
    ASSERT_TRUE(compress(m));
    sequence1& s = m.seq1_array[0];
    ASSERT_EQ(s.nodes[0].fid_num, 2);
    EXPECT_EQ(s.nodes[0].values[0], 0.5);
    EXPECT_EQ(s.nodes[0].values[1], 1.5);
    ASSERT_EQ(s.edges[0].fid_num, 2);
    EXPECT_EQ(s.edges[0].fids[1], 15);
    EXPECT_EQ(s.edges[0].values[1], 1.5);
    EXPECT_TRUE(m.pools.double_pool.released);
}

TEST(Packing, LowMemoryRaisesBufferToTwoWeightVectors) {
    struct row { int prior, algorithm; bool raised; };
    // In these rows prior 1 with algorithm 0 or 3 raises the size. The last two rows each change
    // one setting of the first and must stay below the raised size.
    const row rows[] = {{1, 0, true}, {1, 3, true}, {1, 1, false}, {0, 0, false}};
    for (const row& r : rows) {
        CRF m;
        setup(m);
        two_token_sentence(m);
        m.prior = r.prior;
        m.algorithm = r.algorithm;
        ASSERT_TRUE(compress(m));
        // Two vectors of 15 doubles take 240 bytes, more than the packed records need. Equality in
        // the raised rows thus shows a minimum size being applied, and the other rows show that
        // the records alone stay under it.
        if (r.raised)
            EXPECT_EQ(m.data_size, 2 * 15 * sizeof(double));
        else
            EXPECT_LT(m.data_size, 2 * 15 * sizeof(double));
    }
}
