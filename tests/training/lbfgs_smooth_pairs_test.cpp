#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "training/lbfgs.h"
#include "training/penalty_finish.h"

namespace {

// The elastic net's shape: a smooth part sum a_i (x_i - b_i)^2 / 2 and an
// L1 part c |x|. Writes the smooth gradient to sg and the pseudo-gradient
// to pg; returns f. Its minimum is the soft threshold of b by c / a.
const double c = 1.0;

double elastic_quadratic(const std::vector<double>& a, const std::vector<double>& b, const double* x, double* sg,
                         double* pg) {
    double f = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double r = x[i] - b[i];
        f += 0.5 * a[i] * r * r + c * std::fabs(x[i]);
        sg[i] = a[i] * r;
        pg[i] = l1_pseudo_gradient(x[i], sg[i], c);
    }
    return f;
}

TEST(LBFGSSmoothPairs, PairsAreStepsTakenAndSmoothGradientDifferences) {
    const int n = 6;
    const std::vector<double> a = {1.0, 4.0, 0.5, 2.0, 8.0, 3.0};
    const std::vector<double> b = {3.0, -0.1, -2.5, 0.4, 1.0, -0.2};  // zeros at 1, 3, 5
    std::vector<double> x = {0.5, 0.5, 0.5, -0.5, -0.5, -0.5}, sg(n), pg(n);
    LBFGS opt;
    opt.smooth_gradient = sg.data();
    ASSERT_TRUE(opt.init(n, 5, 0));
    double f = elastic_quadratic(a, b, x.data(), sg.data(), pg.data());
    std::vector<double> accepted = x, accepted_sg = sg;  // the last accepted point and its smooth gradient
    int r, evaluations = 0, steps = 0;
    while (true) {
        const std::vector<double> evaluated = x, evaluated_sg = sg;
        const int k = opt.history().k;
        r = opt.optimize(x.data(), &f, pg.data(), 1, nullptr, nullptr);
        if (opt.history().k > k) {
            // The point just evaluated was accepted: its pair is the step
            // actually taken (projection included) and the smooth
            // gradient's difference, not the pseudo-gradient's.
            const int slot = (opt.history().k - 1) % opt.history().slots();
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(opt.history().s[slot][i], evaluated[i] - accepted[i]) << "step " << steps << " i " << i;
                EXPECT_EQ(opt.history().y[slot][i], evaluated_sg[i] - accepted_sg[i]) << "step " << steps << " i " << i;
            }
            accepted = evaluated;
            accepted_sg = evaluated_sg;
            ++steps;
        }
        if (r != 1) break;
        for (int i = 0; i < n; ++i) EXPECT_GE(x[i] * opt.start_point()[i], 0.0) << "evaluation " << evaluations;
        f = elastic_quadratic(a, b, x.data(), sg.data(), pg.data());
        ASSERT_LT(++evaluations, 200);
    }
    EXPECT_GE(r, -1);
    EXPECT_GT(steps, 2);
    for (int i = 0; i < n; ++i) {
        const double shrunk = std::fabs(b[i]) - c / a[i];
        const double expected = shrunk > 0 ? std::copysign(shrunk, b[i]) : 0.0;
        if (expected == 0.0)
            EXPECT_EQ(x[i], 0.0) << "i " << i;
        else
            EXPECT_NEAR(x[i], expected, 1e-6) << "i " << i;
    }
}

}  // namespace
