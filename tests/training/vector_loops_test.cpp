// The optimiser's element loops give the bits of the plain formulas (a
// product, then a sum) on every range, whichever form the processor runs.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "training/vector_loops.h"

TEST(VectorLoops, ElementsAreProductThenSumOnEveryRange) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const size_t n = 23;
    std::vector<double> w(n), s(n);
    for (size_t i = 0; i < n; ++i) {
        w[i] = u(rng);
        s[i] = u(rng) * 1e3;
    }
    const double a = 0.3 + u(rng);
    for (size_t lo : {0u, 1u, 2u, 3u})
        for (size_t hi = lo; hi <= n; ++hi) {
            std::vector<double> copy(n, -7.0), add = w, sum(n, -7.0), scaled = w, diff(n, -7.0);
            vloop::scaled_copy(copy.data(), s.data(), a, lo, hi);
            vloop::add_scaled(add.data(), s.data(), a, lo, hi);
            vloop::sum_scaled(sum.data(), w.data(), s.data(), a, lo, hi);
            vloop::scale(scaled.data(), a, lo, hi);
            vloop::difference(diff.data(), w.data(), s.data(), lo, hi);
            for (size_t i = 0; i < n; ++i) {
                const bool in = i >= lo && i < hi;
                const double product = a * s[i];
                EXPECT_EQ(copy[i], in ? product : -7.0) << lo << " .. " << hi << " at " << i;
                EXPECT_EQ(add[i], in ? w[i] + product : w[i]) << lo << " .. " << hi << " at " << i;
                EXPECT_EQ(sum[i], in ? w[i] + product : -7.0) << lo << " .. " << hi << " at " << i;
                EXPECT_EQ(scaled[i], in ? w[i] * a : w[i]) << lo << " .. " << hi << " at " << i;
                EXPECT_EQ(diff[i], in ? w[i] - s[i] : -7.0) << lo << " .. " << hi << " at " << i;
            }
        }
}
