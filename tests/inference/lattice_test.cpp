// Lattice layout, reuse between sentences and the chain-type-0 transition
// sources; decoding helpers on small fixed cases.
#include <gtest/gtest.h>

#include <string>

#include "inference/log_add.h"
#include "inference/toy_model.h"

namespace {

const toy::shape& shape_named(const char* name) {
    static std::vector<toy::shape> all = toy::shapes();
    for (const toy::shape& s : all)
        if (std::string(s.name) == name) return s;
    return all[0];
}

}  // namespace

TEST(Lattice, OnePositionFirstOrderSentence) {
    for (const char* name : {"order 1, chain type 0", "order 1, chain type 1"})
        for (int algorithm : {0, 1}) {
            std::mt19937 rng(2);
            toy::model md(shape_named(name).groups, 4, 3, false, false, rng);
            md.draw_weights(rng, toy::gaussian);
            md.use_algorithm(algorithm);
            md.fill_trans_table(3);
            toy::sentence_plan s = md.random_sentence(1, rng);
            toy::records rec(md, s);
            crf_engine& w = md.worker();
            double nll = w.seq_fx_gx(rec.seq1);
            ASSERT_EQ(w.lattice.size(), 4u) << name;  // node block 0 only, no transition written
            double z = w.lattice[0];
            for (int j = 1; j < 4; ++j) z = log_add(z, w.lattice[j]);
            for (int j = 0; j < 4; ++j) {
                std::vector<int> y = {j};
                EXPECT_EQ(w.lattice[j], md.score(s, y)) << name;
            }
            EXPECT_EQ(w.path_cost(rec.seq1), w.lattice[s.gold[0]]);
            EXPECT_EQ(nll, z - w.lattice[s.gold[0]]) << name;
        }
}

// After a long sentence a shorter one sees exactly the cells it would see on
// a fresh worker, and the cells beyond it read 0.0 (chain types 1 and 2).
TEST(Lattice, ShorterSentenceAfterLongerOne) {
    struct Case {
        const char* shape;
        bool first_order;
        int algorithm;
        bool zeros_beyond;
    } cases[] = {
        {"order 2", false, 0, true},
        {"order 1, chain type 1", true, 0, true},
        {"order 1, chain type 1", false, 0, true},
        {"order 1, chain type 0", true, 0, false},
        {"order 1, chain type 0", true, 1, true},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(4);
        toy::model md(shape_named(c.shape).groups, 3, 3, true, false, rng);
        md.draw_weights(rng, toy::gaussian);
        md.use_algorithm(c.algorithm);
        md.fill_trans_table(6);
        toy::sentence_plan shorter = md.random_sentence(2, rng), longer = md.random_sentence(6, rng);
        toy::records rs(md, shorter), rl(md, longer);
        crf_engine& w = md.worker();
        auto build = [&](toy::records& r) {
            if (c.first_order) w.build_lattice(r.seq1);
            else w.build_lattice(r.seq);
        };
        build(rs);
        std::vector<double> fresh = w.lattice;
        build(rl);
        size_t long_size = w.lattice.size();
        build(rs);
        ASSERT_EQ(w.lattice.size(), long_size) << c.shape;
        for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(w.lattice[i], fresh[i]) << c.shape << " " << i;
        if (c.zeros_beyond) {
            for (size_t i = fresh.size(); i < long_size; ++i) EXPECT_EQ(w.lattice[i], 0.0) << c.shape << " " << i;
        }
    }
}

// A sentence longer than the prepared chain-type-0 table gets its transition
// weights from `weights` instead of reading past the end of the table.
TEST(Lattice, SentenceLongerThanTransitionTableReadsNoFurther) {
    std::mt19937 rng(6);
    toy::model md(shape_named("order 1, chain type 0").groups, 3, 3, false, false, rng);
    md.draw_weights(rng, toy::gaussian);
    toy::sentence_plan s = md.random_sentence(5, rng);
    toy::records rec(md, s);
    crf_engine& w = md.worker();
    md.use_algorithm(1);
    w.build_lattice(rec.seq1);
    std::vector<double> raw = w.lattice;
    md.use_algorithm(0);
    md.fill_trans_table(2);
    w.build_lattice(rec.seq1);
    EXPECT_EQ(w.lattice, raw);
}

// Without a transition feature (trans_fid -1) chain type 0 has no transition
// scores and nothing is indexed with the missing id.
TEST(Lattice, ChainTypeZeroWithoutTransitionFeature) {
    std::mt19937 rng(8);
    toy::model md(shape_named("order 1, chain type 0").groups, 3, 3, false, false, rng);
    md.draw_weights(rng, toy::gaussian);
    toy::sentence_plan s = md.random_sentence(4, rng);
    toy::records rec(md, s);
    crf_engine& w = md.worker();
    // The guard cell in front of the gradient must stay untouched.
    std::vector<double> buffer(md.params() + 1, 0.0);
    w.gradient = buffer.data() + 1;
    int fid = md.trans_fid;
    md.m.trans_fid = -1;
    md.sync();
    for (int algorithm : {0, 1}) {
        md.use_algorithm(algorithm);
        double nll = w.seq_fx_gx(rec.seq1);
        for (int t = 1; t < 4; ++t)
            for (int e = 0; e < 9; ++e) EXPECT_EQ(w.lattice[(9 + 3) * t - 9 + 3 + e], 0.0);  // o(t) + L + e
        // Same as the model whose transition weights are all zero.
        for (int e = 0; e < 9; ++e) md.m.weights[fid + e] = 0.0;
        double z = 0.0;
        for (auto& y : md.all_sequences(4)) z += std::exp(md.score(s, y));
        EXPECT_NEAR(nll, std::log(z) - md.score(s, s.gold), 1e-9);
    }
    EXPECT_EQ(buffer[0], 0.0);
    for (int e = 0; e < 9; ++e) EXPECT_EQ(w.gradient[fid + e], 0.0);
    w.gradient = md.m.gradient.data();
}

TEST(Decoding, AssignTagSecondOrder) {
    std::mt19937 rng(9);
    toy::model md(shape_named("order 2").groups, 3, 2, false, false, rng);
    toy::sentence_plan s = md.random_sentence(3, rng);
    toy::records rec(md, s);
    std::vector<int> labels = {2, 0, 1};
    md.worker().assign_tag(rec.seq, labels);
    EXPECT_EQ(rec.seq.nodes[0].label, 2);
    EXPECT_EQ(rec.seq.nodes[1].label, 2 * 3 + 0);
    EXPECT_EQ(rec.seq.nodes[2].label, 2 * 9 + 0 * 3 + 1);
    for (int t = 0; t < 3; ++t) {
        node& nd = rec.seq.nodes[t];
        for (int c = 0; c < nd.clique_num; ++c)
            if (nd.cliques[c]) {
                EXPECT_EQ(nd.cliques[c]->label, md.sub_tuple(nd.cliques[c]->group, t, labels)) << t << " " << c;
            }
    }
}

TEST(Decoding, NodeMarginOrderZeroIsPerPositionSoftmax) {
    std::mt19937 rng(10);
    toy::model md(shape_named("order 0").groups, 4, 3, true, false, rng);
    md.draw_weights(rng, toy::gaussian);
    toy::sentence_plan s = md.random_sentence(3, rng);
    toy::records rec(md, s);
    crf_engine& w = md.worker();
    w.build_lattice(rec.seq);
    double unused = 1234.0;  // log Z is not read with order 0
    std::vector<std::vector<double> > out;
    w.node_margin(rec.seq, out, unused);
    for (int t = 0; t < 3; ++t) {
        double z = 0.0;
        for (int j = 0; j < 4; ++j) z += std::exp(w.lattice[t * 4 + j]);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(out[t][j], std::exp(w.lattice[t * 4 + j]) / z, 1e-12);
    }
}

// Producers never make empty sentences; if one arrives, nothing is read or
// written outside the worker's vectors and the likelihood term is 0.
TEST(Lattice, EmptySentenceIsHarmless) {
    std::mt19937 rng(13);
    toy::model md(shape_named("order 1, chain type 1").groups, 3, 2, false, false, rng);
    md.draw_weights(rng, toy::gaussian);
    crf_engine& w = md.worker();
    sequence seq{nullptr, 0};
    sequence1 seq1{0, nullptr, nullptr};
    EXPECT_EQ(w.seq_fx_gx(seq), 0.0);
    EXPECT_EQ(w.seq_fx_gx(seq1), 0.0);
    w.viterbi(seq1);
    EXPECT_TRUE(w.path.empty());
    for (int i = 0; i < md.params(); ++i) EXPECT_EQ(md.m.gradient[i], 0.0);
}
