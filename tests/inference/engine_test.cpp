// Engines set up from a read-only model alone, one per thread, as a tagger
// runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "inference/crf_engine.h"
#include "inference/toy_model.h"

namespace {

// What tagging one sentence produces.
struct tagged {
    std::vector<std::vector<int> > paths;           // [nbest][n]
    std::vector<double> probs;                      // [nbest]
    std::vector<std::vector<double> > margins;      // [n][L]
};

tagged tag_with_new_engine(const CRF& model, sequence& seq) {
    crf_engine e;
    e.view = model.view();
    e.nbest = 3;
    tagged out;
    e.build_lattice(seq);
    e.viterbi(seq);
    out.paths = e.best_paths;
    double log_z = 0.0;
    e.forward_backward(seq, log_z);
    e.node_margin(seq, out.margins, log_z);
    for (std::vector<int>& path : out.paths) {
        e.assign_tag(seq, path);
        out.probs.push_back(std::exp(e.path_cost(seq) - log_z));
    }
    return out;
}

}  // namespace

// Two engines on one const model, on two threads at once, give exactly what
// one engine gives alone, and the model's weights are left as they were.
TEST(Engine, EnginesSharingAConstModelAgreeAcrossThreads) {
    for (bool real : {false, true}) {
        std::mt19937 rng(12);
        toy::model md(toy::shapes()[4].groups, 3, 3, real, false, rng);  // order 2
        md.draw_weights(rng, toy::gaussian);
        toy::sentence_plan s = md.random_sentence(6, rng);
        toy::records alone_rec(md, s), rec_a(md, s), rec_b(md, s);
        std::vector<double> before(md.m.weights.begin(), md.m.weights.begin() + md.params());
        const CRF& model = md.m;

        tagged alone = tag_with_new_engine(model, alone_rec.seq);
        tagged a, b;
        std::thread ta([&] { a = tag_with_new_engine(model, rec_a.seq); });
        std::thread tb([&] { b = tag_with_new_engine(model, rec_b.seq); });
        ta.join();
        tb.join();

        ASSERT_EQ(alone.paths.size(), 3u);
        for (const tagged* t : {&a, &b}) {
            EXPECT_EQ(t->paths, alone.paths);
            EXPECT_EQ(t->probs, alone.probs);
            EXPECT_EQ(t->margins, alone.margins);
        }
        EXPECT_EQ(std::memcmp(before.data(), md.m.weights.data(), before.size() * sizeof(double)), 0);
    }
}
