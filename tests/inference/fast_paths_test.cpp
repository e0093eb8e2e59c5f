// The faster inference paths against the reference one: the four-lane exp
// and log_add against the standard library over wide ranges and edge
// values, and whole sentences (lattice, alpha, beta, log Z, marginals,
// gradient, n-best lists) in every model shape, both record forms, plain
// and real-valued, with and without a slot map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "inference/log_add.h"
#include "inference/math_mode.h"
#include "inference/toy_model.h"
#include "inference/vector_math.h"

namespace {

// Largest deviations seen, printed at the end of each test.
struct deviation {
    double relative = 0.0;  // |v - r| / |r| over every compared value with r != 0
    double scaled = 0.0;    // |v - r| / max(|r|, 1)
    void see(double v, double r) {
        if (v == r) return;
        double d = std::fabs(v - r);
        if (r != 0.0) relative = std::max(relative, d / std::fabs(r));
        scaled = std::max(scaled, d / std::max(std::fabs(r), 1.0));
    }
};

// Log-domain values and gradient entries: 1e-12 relative to the value, or
// to 1 for values below 1 in magnitude (sums that cancel to near 0 keep the
// absolute rounding of their terms).
::testing::AssertionResult close(double v, double r, deviation& dev) {
    dev.see(v, r);
    if (std::fabs(v - r) <= 1e-12 * std::max(std::fabs(r), 1.0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << v << " vs " << r;
}

// Probabilities: 1e-12 relative (values below the smallest normal double
// are compared absolutely).
::testing::AssertionResult close_relative(double v, double r, deviation& dev) {
    dev.see(v, r);
    if (v == r || std::fabs(v - r) <= 1e-12 * std::fabs(r) || std::fabs(v - r) <= DBL_MIN)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << v << " vs " << r;
}

// Restores an engine's math mode when a check ends.
struct mode_guard {
    crf_engine& w;
    math_mode saved = w.math;
    ~mode_guard() { w.math = saved; }
};

}  // namespace

TEST(VectorMath, ExpMatchesTheStandardLibrary) {
    if (!vector_math_usable()) GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937 rng(21);
    std::vector<double> x = {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300, 1e-17, -708.0, 709.0, -708.5, 709.5,
                             -745.0, -745.2, -746.0, 710.0, -1000.0, 1000.0, 0.5 * std::log(2.0), -50.0, -60.0};
    for (int i = 0; i < 200000; ++i) {
        x.push_back(std::uniform_real_distribution<double>(-750.0, 712.0)(rng));
        x.push_back(std::uniform_real_distribution<double>(-1.0, 1.0)(rng));
        x.push_back(std::uniform_real_distribution<double>(-60.0, 0.0)(rng));
    }
    std::vector<double> out(x.size());
    vmath::exp_array(x.data(), out.data(), x.size());
    deviation dev;
    for (size_t i = 0; i < x.size(); ++i) ASSERT_TRUE(close_relative(out[i], std::exp(x[i]), dev)) << "x " << x[i];
    EXPECT_EQ(out[0], 1.0);
    printf("exp: max relative deviation %.3g\n", dev.relative);
}

TEST(VectorMath, LogAddMatchesTheScalarFormula) {
    if (!vector_math_usable()) GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937 rng(22);
    std::vector<double> a, b;
    auto pair = [&](double p, double q) {
        a.push_back(p);
        b.push_back(q);
        a.push_back(q);  // both argument orders
        b.push_back(p);
    };
    for (double base : {0.0, -7.5, 123.25, 1e3, -1e3, 1e10, -1e10, 1e300, -1e300}) {
        pair(base, base);                     // equal: base + ln 2
        pair(base + 50.0, base);              // gap exactly 50: the formula
        pair(base + 50.000001, base);         // just beyond: the larger one
        pair(base + 60.0, base);
        pair(base, std::nextafter(base, 1e308));  // tiny difference
        pair(base, base - 1e-12);
    }
    for (int i = 0; i < 200000; ++i) {
        double base = std::uniform_real_distribution<double>(-1e4, 1e4)(rng);
        pair(base, base - std::uniform_real_distribution<double>(0.0, 60.0)(rng));
        double big = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(rng),
                                std::uniform_int_distribution<int>(0, 1000)(rng));
        pair(big, big - std::uniform_real_distribution<double>(0.0, 60.0)(rng));
        double small = std::uniform_real_distribution<double>(-3.0, 3.0)(rng);
        pair(small, small - std::uniform_real_distribution<double>(0.0, 40.0)(rng));
    }
    std::vector<double> out(a.size());
    vmath::log_add_array(a.data(), b.data(), out.data(), a.size());
    deviation dev, large;
    for (size_t i = 0; i < a.size(); ++i) {
        double r = log_add(a[i], b[i]);
        ASSERT_TRUE(close(out[i], r, dev)) << a[i] << " " << b[i];
        if (std::fabs(r) >= 1.0) large.see(out[i], r);
        double hi = std::max(a[i], b[i]), lo = std::min(a[i], b[i]);
        if (hi > lo + 50.0) {
            ASSERT_EQ(out[i], hi) << "guard: the larger value exactly";
        }
    }
    printf("log_add: max relative deviation %.3g (values >= 1 in magnitude: %.3g), max scaled %.3g\n",
           dev.relative, large.relative, dev.scaled);
}

namespace {

// Everything one sentence produces under the current switches.
struct results {
    std::vector<double> lattice, alpha, beta, gradient;
    double value = 0.0, log_z = 0.0, seq_prob = 0.0;
    std::vector<std::vector<double> > margins;  // [n][L] node marginals
    std::vector<std::vector<int> > nbest;
    std::vector<double> nbest_scores;
};

template <class Seq>
results run(toy::model& md, Seq& seq, bool general, int rows) {
    crf_engine& w = md.worker();
    results r;
    std::fill(md.m.gradient.begin(), md.m.gradient.begin() + md.params(), 0.0);
    md.worker().nbest = 1;
    r.value = w.seq_fx_gx(seq);
    r.gradient.assign(md.m.gradient.begin(), md.m.gradient.begin() + md.params());
    w.build_lattice(seq);
    w.forward_backward(seq, r.log_z);
    int width = general ? md.H : md.L;
    r.alpha.assign(w.alpha.begin(), w.alpha.begin() + (size_t)rows * width);
    r.beta.assign(w.beta.begin(), w.beta.begin() + (size_t)rows * width);
    r.lattice.assign(w.lattice.begin(), w.lattice.begin() + w.lattice_used);
    r.seq_prob = std::exp(w.path_cost(seq) - r.log_z);
    if constexpr (std::is_same<Seq, sequence>::value) {
        w.node_margin(seq, r.margins, r.log_z);
    } else {
        r.margins.assign(rows, std::vector<double>(md.L));
        for (int t = 0; t < rows; ++t) w.node_margins(t, r.log_z, r.margins[t].data());
    }
    md.worker().nbest = 3;
    w.viterbi(seq);
    r.nbest = w.best_paths;
    r.nbest_scores = w.cur_lists[0];
    return r;
}

// Deviations by kind of value.
struct deviations {
    deviation lattice, recursion, log_z, gradient, margins;
    void print() const {
        printf("max relative (scaled) deviation: lattice %.3g (%.3g), alpha/beta %.3g (%.3g), log Z and value %.3g "
               "(%.3g), gradient %.3g (%.3g), marginals %.3g\n",
               lattice.relative, lattice.scaled, recursion.relative, recursion.scaled, log_z.relative, log_z.scaled,
               gradient.relative, gradient.scaled, margins.relative);
    }
};

void compare(const results& got, const results& ref, bool exact_ties, deviations& dev, const std::string& what) {
    ASSERT_EQ(got.lattice.size(), ref.lattice.size()) << what;
    for (size_t i = 0; i < ref.lattice.size(); ++i)
        ASSERT_TRUE(close(got.lattice[i], ref.lattice[i], dev.lattice)) << what;
    for (size_t i = 0; i < ref.alpha.size(); ++i)
        ASSERT_TRUE(close(got.alpha[i], ref.alpha[i], dev.recursion)) << what << " alpha " << i;
    for (size_t i = 0; i < ref.beta.size(); ++i)
        ASSERT_TRUE(close(got.beta[i], ref.beta[i], dev.recursion)) << what << " beta " << i;
    ASSERT_TRUE(close(got.log_z, ref.log_z, dev.log_z)) << what;
    ASSERT_TRUE(close(got.value, ref.value, dev.log_z)) << what;
    for (size_t i = 0; i < ref.gradient.size(); ++i)
        ASSERT_TRUE(close(got.gradient[i], ref.gradient[i], dev.gradient)) << what << " gradient " << i;
    ASSERT_EQ(got.margins.size(), ref.margins.size()) << what;
    for (size_t t = 0; t < ref.margins.size(); ++t)
        for (size_t j = 0; j < ref.margins[t].size(); ++j)
            ASSERT_TRUE(close_relative(got.margins[t][j], ref.margins[t][j], dev.margins)) << what;
    deviation& scores = dev.log_z;
    // Viterbi itself is unchanged; its lattice may differ in the last bits
    // (batched sums), which can only reorder exact ties.
    ASSERT_EQ(got.nbest_scores.size(), ref.nbest_scores.size()) << what;
    for (size_t q = 0; q < ref.nbest_scores.size(); ++q)
        ASSERT_TRUE(close(got.nbest_scores[q], ref.nbest_scores[q], scores)) << what;
    if (exact_ties) {
        EXPECT_EQ(got.nbest, ref.nbest) << what;
        EXPECT_EQ(got.nbest_scores, ref.nbest_scores) << what;
    }
}

// The scaled probability domain against the log-domain reference: log Z and
// the objective 1e-10 relative, node marginals and the sequence probability
// 1e-10 absolute, the gradient 1e-9 relative to max(|g|, 1). Viterbi reads
// the same lattice as the log-domain batched run `same`, so its n-best lists
// and scores are identical to that run's.
void compare_scaled(const results& got, const results& ref, const results& same, deviations& dev,
                    const std::string& what) {
    auto within = [](double v, double r, double tol, deviation& d) {
        d.see(v, r);
        return std::fabs(v - r) <= tol;
    };
    ASSERT_TRUE(within(got.log_z, ref.log_z, 1e-10 * std::fabs(ref.log_z), dev.log_z)) << what;
    ASSERT_TRUE(within(got.value, ref.value, 1e-10 * std::fabs(ref.value), dev.log_z)) << what;
    ASSERT_TRUE(within(got.seq_prob, ref.seq_prob, 1e-10, dev.margins)) << what;
    for (size_t i = 0; i < ref.gradient.size(); ++i)
        ASSERT_TRUE(within(got.gradient[i], ref.gradient[i], 1e-9 * std::max(std::fabs(ref.gradient[i]), 1.0),
                           dev.gradient))
            << what << " gradient " << i;
    ASSERT_EQ(got.margins.size(), ref.margins.size()) << what;
    for (size_t t = 0; t < ref.margins.size(); ++t)
        for (size_t j = 0; j < ref.margins[t].size(); ++j)
            ASSERT_TRUE(within(got.margins[t][j], ref.margins[t][j], 1e-10, dev.margins)) << what;
    EXPECT_EQ(got.nbest, same.nbest) << what;
    EXPECT_EQ(got.nbest_scores, same.nbest_scores) << what;
}

// Runs one sentence in the reference mode, then in the batched log-domain
// mode with scalar math and (where available) the vector kernels, then in
// the scaled domain with both, and compares.
template <class Seq>
void check_modes(toy::model& md, Seq& seq, bool general, int n, bool exact_ties, deviations& dev,
                 deviations& scaled_dev, const std::string& what) {
    math_mode& math = md.worker().math;
    mode_guard guard{md.worker()};
    math.reference = true;
    results ref = run(md, seq, general, n);
    math.reference = false;
    for (bool vec : {false, true}) {
        if (vec && !vector_math_usable()) continue;
        math.vector = vec;
        std::string kind = vec ? ", vector math" : ", scalar math";
        math.scaled = false;
        results log_domain = run(md, seq, general, n);
        compare(log_domain, ref, exact_ties, dev, what + kind);
        math.scaled = true;
        compare_scaled(run(md, seq, general, n), ref, log_domain, scaled_dev, what + kind + ", scaled");
    }
}

struct size_case {
    int L, n;
};

}  // namespace

TEST(FastPaths, MatchTheReferenceOnEveryShape) {
    std::vector<size_case> sizes;
    for (int L = 2; L <= 4; ++L)
        for (int n = 1; n <= 4; ++n) sizes.push_back({L, n});
    sizes.push_back({5, 9});    // two vectors, the second partly filled
    sizes.push_back({23, 12});  // the size of a chunking label set
    sizes.push_back({30, 6});   // more than one block of cells
    deviations dev, scaled_dev;
    std::mt19937 rng(31);
    for (const toy::shape& sh : toy::shapes())
        for (const size_case& sc : sizes)
            for (int variant = 0; variant < 4; ++variant) {
                bool real = variant & 1, mapped = variant & 2;
                bool quantized = (sc.L + sc.n + variant) % 2 == 0;
                toy::model md(sh.groups, sc.L, 3, real, mapped, rng);
                if (md.K > 30000) continue;  // order 2 with many labels: too slow for a unit test
                if (quantized) md.draw_weights(rng, toy::quantized);
                else md.draw_weights(rng, [](std::mt19937& g) { return 1.5 * toy::gaussian(g); });
                toy::sentence_plan s = md.random_sentence(sc.n, rng);
                toy::records rec(md, s);
                std::string what = std::string(sh.name) + ", L " + std::to_string(sc.L) + ", n " +
                                   std::to_string(sc.n) + (real ? ", real" : ", plain") + (mapped ? ", mapped" : "");
                check_modes(md, rec.seq, true, sc.n, quantized, dev, scaled_dev, what + ", general form");
                if (!md.first_order()) continue;
                md.use_algorithm(0);
                md.fill_trans_table(sc.n + 1);
                check_modes(md, rec.seq1, false, sc.n, quantized, dev, scaled_dev, what + ", first-order form");
                if (md.m.chain_type == chain_kind::shared_transitions) {
                    md.use_algorithm(1);  // transitions from the raw weights
                    check_modes(md, rec.seq1, false, sc.n, quantized, dev, scaled_dev, what + ", first-order, raw weights");
                    md.use_algorithm(0);
                }
            }
    dev.print();
    scaled_dev.print();
}

// Weights of +-800 make the scaled sums underflow wherever labels interact
// (order 0 cannot degenerate: every row is shifted by its maximum): such
// sentences are counted and computed again in the log domain, with the
// reference's results.
TEST(FastPaths, DegenerateScalingFallsBackToTheLogDomain) {
    std::mt19937 rng(41);
    deviations dev, scaled_dev;
    for (const toy::shape& sh : toy::shapes()) {
        toy::model md(sh.groups, 3, 3, false, false, rng);
        md.draw_weights(rng, [](std::mt19937& g) { return std::uniform_int_distribution<int>(0, 1)(g) ? 800.0 : -800.0; });
        long long before = md.worker().rescued;
        for (int trial = 0; trial < 12; ++trial) {
            toy::sentence_plan s = md.random_sentence(8, rng);
            toy::records rec(md, s);
            std::string what = std::string(sh.name) + ", trial " + std::to_string(trial);
            check_modes(md, rec.seq, true, 8, false, dev, scaled_dev, what + ", general form");
            if (!md.first_order()) continue;
            md.use_algorithm(0);
            md.fill_trans_table(9);
            check_modes(md, rec.seq1, false, 8, false, dev, scaled_dev, what + ", first-order form");
        }
        if (md.D > 0) EXPECT_GT(md.worker().rescued, before) << sh.name;
        else EXPECT_EQ(md.worker().rescued, before) << sh.name;
    }
}
