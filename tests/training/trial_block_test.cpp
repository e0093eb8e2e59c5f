// The line search's trial point loop and the accepting loop without x: the
// copy of the start point on every alignment and length, the orthant-wise
// rule, and the norms left to the trial pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "training/block_dot.h"
#include "training/vector_loops.h"

namespace {

std::vector<double> random_values(std::mt19937& rng, size_t n, double scale) {
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> v(n);
    for (double& e : v) e = u(rng);
    return v;
}

}  // namespace

TEST(TrialBlock, CopiesTheStartAndStepsOnEveryAlignment) {
    std::mt19937 rng(11);
    const size_t n = 23;
    const std::vector<double> x0 = random_values(rng, n, 2.0), d = random_values(rng, n, 1.0),
                              g = random_values(rng, n, 1.0);
    for (size_t lo = 0; lo < 5; ++lo)
        for (size_t hi = lo; hi <= n; ++hi) {
            std::vector<double> x = x0, start(n, -9.0);
            vloop::trial_block(x.data(), start.data(), g.data(), d.data(), 0.75, false, true, lo, hi);
            for (size_t i = 0; i < n; ++i) {
                const bool in = i >= lo && i < hi;
                ASSERT_EQ(start[i], in ? x0[i] : -9.0) << lo << " .. " << hi << " at " << i;
                ASSERT_EQ(x[i], in ? x0[i] + 0.75 * d[i] : x0[i]) << lo << " .. " << hi << " at " << i;
            }
        }
}

TEST(TrialBlock, OrthantStepsStopAtZeroAndLeaveInactiveZeros) {
    // Rows: start, direction, gradient, expected point after a unit step.
    struct row {
        double x, d, g, want;
    };
    const row rows[] = {
        {1.0, -0.5, 0.3, 0.5},   // stays positive
        {1.0, -3.0, 0.3, 0.0},   // would cross zero: stops there
        {-1.0, 3.0, 0.3, 0.0},   // from below, the same
        {0.0, 2.0, 0.0, 0.0},    // zero value, zero gradient: left alone
        {0.0, 2.0, -0.1, 2.0},   // zero value, a gradient: moves
    };
    const size_t n = sizeof(rows) / sizeof(rows[0]);
    std::vector<double> x(n), start(n), d(n), g(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = rows[i].x;
        d[i] = rows[i].d;
        g[i] = rows[i].g;
    }
    vloop::trial_block(x.data(), start.data(), g.data(), d.data(), 1.0, true, true, 0, n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(start[i], rows[i].x) << i;
        EXPECT_EQ(x[i], rows[i].want) << i;
    }
}

TEST(TrialBlock, AcceptBlockWithoutXLeavesItsNormAlone) {
    std::mt19937 rng(12);
    const size_t n = 19;
    const std::vector<double> g = random_values(rng, n, 3.0), w = random_values(rng, n, 1.0),
                              x = random_values(rng, n, 5.0), s0 = random_values(rng, n, 1.0);
    for (size_t lo : {0u, 3u})
        for (size_t hi = lo; hi <= n; ++hi) {
            std::vector<double> s_with = s0, y_with(n), s_without = s0, y_without(n);
            double with[2], without[2] = {0.0, 42.0};
            vloop::accept_block(s_with.data(), 0.5, y_with.data(), g.data(), w.data(), x.data(), lo, hi, with);
            vloop::accept_block(s_without.data(), 0.5, y_without.data(), g.data(), w.data(), nullptr, lo, hi,
                                without);
            EXPECT_EQ(without[0], with[0]);
            EXPECT_EQ(without[1], 42.0);
            EXPECT_EQ(s_without, s_with);
            for (size_t i = lo; i < hi; ++i) EXPECT_EQ(y_without[i], y_with[i]);
        }
}
