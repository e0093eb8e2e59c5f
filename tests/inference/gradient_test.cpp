// The gradient that seq_fx_gx adds against central finite differences of
// the negative log-likelihood it returns, and the value against brute force.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "inference/toy_model.h"

namespace {

enum class form { general, first_order_table, first_order_raw };

struct fd_case {
    const char* shape;
    form f;
};

// Summed negative log-likelihood of the sentences; the gradient is added
// into the worker's buffer.
double objective(toy::model& md, std::vector<std::unique_ptr<toy::records> >& recs, form f) {
    crf_engine& w = md.worker();
    double sum = 0.0;
    for (auto& r : recs) {
        if (f == form::general) {
            sum += w.seq_fx_gx(r->seq);
        } else {
            if (f == form::first_order_table) md.fill_trans_table(6);
            sum += w.seq_fx_gx(r->seq1);
        }
    }
    return sum;
}

void check_gradient(const toy::shape& sh, form f, bool real, bool mapped, const std::string& what) {
    std::mt19937 rng(3);
    toy::model md(sh.groups, 3, 3, real, mapped, rng);
    md.draw_weights(rng, [](std::mt19937& g) { return 0.7 * toy::gaussian(g); });
    md.use_algorithm(f == form::first_order_raw ? 1 : 0);
    std::vector<toy::sentence_plan> plans;
    std::vector<std::unique_ptr<toy::records> > recs;
    for (int n : {1, 3, 5}) {
        plans.push_back(md.random_sentence(n, rng));
        recs.emplace_back(new toy::records(md, plans.back()));
    }

    const int P = md.params();
    std::fill(md.m.gradient.begin(), md.m.gradient.begin() + P, 0.0);
    double value = objective(md, recs, f);

    // The value: log Z minus the gold score, summed, by brute force.
    double expect = 0.0;
    for (auto& s : plans) {
        double z = 0.0;
        for (auto& y : md.all_sequences((int)s.gold.size())) z += std::exp(md.score(s, y));
        expect += std::log(z) - md.score(s, s.gold);
    }
    EXPECT_NEAR(value, expect, 1e-9) << what;

    std::vector<double> analytic(md.m.gradient.begin(), md.m.gradient.begin() + P);
    std::vector<double> scratch(P);
    md.worker().gradient = scratch.data();  // perturbed runs write elsewhere
    const double h = 1e-5;
    for (int i = 0; i < P; ++i) {
        double keep = md.m.weights[i];
        md.m.weights[i] = keep + h;
        double up = objective(md, recs, f);
        md.m.weights[i] = keep - h;
        double down = objective(md, recs, f);
        md.m.weights[i] = keep;
        EXPECT_NEAR(analytic[i], (up - down) / (2 * h), 1e-6) << what << " weight " << i;
    }
    md.worker().gradient = md.m.gradient.data();
}

}  // namespace

TEST(Gradient, MatchesFiniteDifferences) {
    std::vector<toy::shape> shapes = toy::shapes();
    for (const toy::shape& sh : shapes)
        for (int real = 0; real < 2; ++real)
            for (int mapped = 0; mapped < 2; ++mapped) {
                std::string what = std::string(sh.name) + (real ? ", real" : ", plain") +
                                   (mapped ? ", mapped" : ", direct");
                check_gradient(sh, form::general, real, mapped, what + ", general form");
                std::mt19937 unused(0);
                toy::model probe(sh.groups, 3, 1, false, false, unused);
                if (!probe.first_order()) continue;
                check_gradient(sh, form::first_order_table, real, mapped, what + ", first-order form");
                if (probe.m.chain_type == chain_kind::shared_transitions)
                    check_gradient(sh, form::first_order_raw, real, mapped, what + ", first-order, raw weights");
            }
}

// One gold pair is subtracted per transition and the pair marginals of each
// transition sum to 1, so the transition gradient of a sentence sums to 0.
TEST(Gradient, ChainTypeZeroTransitionEntriesSumToZero) {
    std::mt19937 rng(5);
    toy::model md(toy::shapes()[1].groups, 3, 3, false, false, rng);
    ASSERT_EQ((int)md.m.chain_type, 0);
    md.draw_weights(rng, toy::gaussian);
    md.fill_trans_table(6);
    toy::sentence_plan s = md.random_sentence(5, rng);
    toy::records rec(md, s);
    md.worker().seq_fx_gx(rec.seq1);
    double sum = 0.0;
    for (int e = 0; e < 9; ++e) sum += md.m.gradient[md.trans_fid + e];
    EXPECT_NEAR(sum, 0.0, 1e-12);
}

// With pruning most slots share the last weight, whose gradient entry the
// engine sums in a register: it must end with the bits of additions in
// memory, which a view without a shared weight makes.
TEST(Gradient, SharedLastWeightKeepsTheBitsOfMemoryAdditions) {
    for (const toy::shape& sh : toy::shapes())
        for (form f : {form::general, form::first_order_table}) {
            std::mt19937 rng(7);
            toy::model md(sh.groups, 3, 3, false, true, rng);
            if (f != form::general && !md.first_order()) continue;
            const int P = md.params();
            // Every other slot: a feature's slots then do not all share it, so
            // its additions there do not cancel.
            for (size_t slot = 0; slot < md.slot_map.size(); slot += 2) md.slot_map[slot] = P - 1;
            md.draw_weights(rng, [](std::mt19937& g) { return 0.7 * toy::gaussian(g); });
            md.use_algorithm(0);
            std::vector<std::unique_ptr<toy::records> > recs;
            for (int n : {1, 4, 6}) recs.emplace_back(new toy::records(md, md.random_sentence(n, rng)));
            std::vector<double> sums[2];  // [held in a register, in memory] gradient after every sentence
            if (f == form::first_order_table) md.fill_trans_table(6);
            for (int memory = 0; memory < 2; ++memory) {
                crf_engine& w = md.worker();
                w.view.last_weight = memory ? -1 : P - 1;
                std::fill(md.m.gradient.begin(), md.m.gradient.end(), 0.25);
                for (auto& r : recs) f == form::general ? w.seq_fx_gx(r->seq) : w.seq_fx_gx(r->seq1);
                sums[memory].assign(md.m.gradient.begin(), md.m.gradient.end());
            }
            EXPECT_EQ(0, memcmp(sums[0].data(), sums[1].data(), sizeof(double) * sums[0].size()))
                << sh.name << (f == form::general ? ", general form" : ", first-order form");
        }
}
