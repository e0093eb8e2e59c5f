// The optimiser's element loops give the bits of the plain formulas (a
// product, then a sum) on every range, whichever form the processor runs.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "training/block_dot.h"
#include "training/vector_loops.h"

namespace {

// Each call advances the caller's generator, so the order of the calls decides which values a
// vector gets; a fixed seed repeats them from run to run.
std::vector<double> random_vector(std::mt19937& rng, size_t n, double scale) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng) * scale;
    return v;
}

}  // namespace

TEST(VectorLoops, ElementsAreProductThenSumOnEveryRange) {
    std::mt19937 rng(9);
    const size_t n = 23;
    const std::vector<double> w = random_vector(rng, n, 1.0), s = random_vector(rng, n, 1e3);
    // Drawn after w and s from the same generator, a lies between -0.7 and 1.3.
    const double a = 0.3 + random_vector(rng, 1, 1.0)[0];
    // The four starts shift the range against the vectors' alignment, and hi runs from lo, so the
    // empty range is covered as well as lengths that don't fill a whole group of elements.
    for (size_t lo : {0u, 1u, 2u, 3u})
        for (size_t hi = lo; hi <= n; ++hi) {
            // The -7.0 filler exposes a write outside [lo, hi); add starts as w instead, because
            // add_scaled updates its target in place.
            std::vector<double> copy(n, -7.0), add = w, sum(n, -7.0);
            vloop::scaled_copy(copy.data(), s.data(), a, lo, hi);
            vloop::add_scaled(add.data(), s.data(), a, lo, hi);
            vloop::sum_scaled(sum.data(), w.data(), s.data(), a, lo, hi);
            for (size_t i = 0; i < n; ++i) {
                const bool in = i >= lo && i < hi;
                // The comparisons below are exact, with no tolerance, so a loop that rounds
                // differently from this product and sum can fail.
                const double product = a * s[i];
                EXPECT_EQ(copy[i], in ? product : -7.0) << lo << " .. " << hi << " at " << i;
                EXPECT_EQ(add[i], in ? w[i] + product : w[i]) << lo << " .. " << hi << " at " << i;
                EXPECT_EQ(sum[i], in ? w[i] + product : -7.0) << lo << " .. " << hi << " at " << i;
            }
        }
}

// The direction's sum: f a, then each term added in order; w takes a. The
// sum may be written over one of its terms.
TEST(VectorLoops, ScaledSumAddsItsTermsInOrder) {
    std::mt19937 rng(2);
    const size_t n = 19;
    const std::vector<double> a = random_vector(rng, n, 10.0);
    std::vector<std::vector<double> > terms;
    for (int k = 0; k < 4; ++k) terms.push_back(random_vector(rng, n, k + 1.0));
    const double c[4] = {0.7, -1.3, 2.5e-3, 11.0};
    for (size_t lo : {0u, 1u, 3u})
        for (size_t hi = lo; hi <= n; ++hi)
            for (bool over_a_term : {false, true}) {
                // A fresh copy for each case, since the sum may overwrite v[2]; the expected
                // values are read from the untouched terms.
                std::vector<std::vector<double> > v = terms;
                std::vector<double> d(n, -7.0), w(n, -5.0);
                // When out is v[2], element i of that term must be read before the sum is stored
                // over it.
                double* out = over_a_term ? v[2].data() : d.data();
                const double* vp[4] = {v[0].data(), v[1].data(), v[2].data(), v[3].data()};
                vloop::scaled_sum(out, w.data(), a.data(), -0.25, vp, c, 4, lo, hi);
                for (size_t i = lo; i < hi; ++i) {
                    double want = -0.25 * a[i];
                    // Floating-point addition isn't associative, so the terms must be added from k
                    // = 0 upwards to match bit for bit.
                    for (int k = 0; k < 4; ++k) want += c[k] * terms[(size_t)k][i];
                    EXPECT_EQ(out[i], want) << lo << " .. " << hi << " at " << i;
                    EXPECT_EQ(w[i], a[i]);
                }
                // With lo = 0 the index lo - 1 would wrap around, and when the sum goes over a
                // term d isn't written at all.
                if (!over_a_term && lo > 0) {
                    EXPECT_EQ(d[lo - 1], -7.0);
                }
            }
}

// The accepted step: s scaled, y = g - w, and the two norms with the bits
// of block_dot on every length.
TEST(VectorLoops, AcceptBlockStepsAndSumsAsBlockDot) {
    std::mt19937 rng(6);
    const size_t n = 21;
    const std::vector<double> g = random_vector(rng, n, 3.0), w = random_vector(rng, n, 1.0),
                              x = random_vector(rng, n, 50.0), s0 = random_vector(rng, n, 1.0);
    for (size_t lo : {0u, 2u})
        for (size_t hi = lo; hi <= n; ++hi) {
            std::vector<double> s = s0, y(n, -7.0);
            double sums[2];
            vloop::accept_block(s.data(), 0.375, y.data(), g.data(), w.data(), x.data(), lo, hi, sums);
            // Both sums are squared norms without a root, the first of g itself and not of the
            // difference y; on an empty range they must still match block_dot.
            EXPECT_EQ(sums[0], parallel::block_dot(g.data(), g.data(), lo, hi));
            EXPECT_EQ(sums[1], parallel::block_dot(x.data(), x.data(), lo, hi));
            for (size_t i = 0; i < n; ++i) {
                const bool in = i >= lo && i < hi;
                EXPECT_EQ(s[i], in ? s0[i] * 0.375 : s0[i]);
                EXPECT_EQ(y[i], in ? g[i] - w[i] : -7.0);
            }
        }
}
