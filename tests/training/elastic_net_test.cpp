// The elastic net's penalty: crf-l1's L1 term with an L2 term in the smooth
// part, which the pseudo-gradient sees.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "training/crf.h"
#include "training/penalty_finish.h"

namespace {

struct evaluated {
    std::vector<double> gradient;
    double objective;
    long long active;
};

evaluated evaluate(bool l1, double sigma, double l2_sigma, const std::vector<double>& w, const std::vector<double>& g) {
    CRF m;
    m.sigma = sigma;
    m.l2_sigma = l2_sigma;
    m.parameter_num = (long long)w.size();
    m.weights = w;
    m.gradient = g;
    double objective = 10.0;
    penalty_finish penalty(m, l1, objective);
    penalty.range(0, w.size() / 2);
    penalty.range(w.size() / 2, w.size());
    penalty.serial();
    return evaluated{m.gradient, objective, penalty.active.load()};
}

}  // namespace

// L1 constant c = 1/sigma = 0.5, L2 term w^2 / (2 * 4): the pseudo-gradient
// of g + w/4 at each weight, the objective with both terms.
TEST(ElasticNet, PenaltyAddsTheL2TermToTheSmoothPart) {
    const std::vector<double> w = {2.0, -1.0, 0.0, 0.0, 0.0, 0.5};
    const std::vector<double> g = {0.25, 0.25, 0.75, -0.75, 0.25, -1.0};
    const evaluated e = evaluate(true, 2.0, 4.0, w, g);
    // w > 0: g + w/4 + c; w < 0: g + w/4 - c; w = 0: g -/+ c outside
    // [-c, c], else 0; the L2 gradient of a zero weight is 0.
    EXPECT_EQ(e.gradient, (std::vector<double>{0.25 + 0.5 + 0.5, 0.25 - 0.25 - 0.5, 0.25, -0.25, 0.0,
                                               -1.0 + 0.125 + 0.5}));
    EXPECT_DOUBLE_EQ(e.objective, 10.0 + (2.0 + 1.0 + 0.5) / 2.0 + (4.0 + 1.0 + 0.25) / 8.0);
    EXPECT_EQ(e.active, 3);
}

// l2_sigma 0 is crf-l1's penalty to the bit; under crf-l2 l2_sigma is not
// read (training refuses it there before any pass).
TEST(ElasticNet, WithoutL2SigmaThePenaltiesAreTheirOwn) {
    const std::vector<double> w = {0.3, -0.7, 0.0, 1e-3};
    const std::vector<double> g = {0.1, -2.0, 1.5, 0.0};
    for (bool l1 : {true, false}) {
        const evaluated plain = evaluate(l1, 1.5, 0.0, w, g);
        const evaluated other = evaluate(l1, 1.5, l1 ? 0.0 : 7.0, w, g);
        EXPECT_EQ(plain.gradient, other.gradient);
        EXPECT_EQ(plain.objective, other.objective);
    }
    // With the L1 constant vanishing the gradient is crf-l2's of sigma = l2_sigma.
    const evaluated vanishing = evaluate(true, DBL_MAX, 1.5, {0.3, -0.7, 0.2}, {0.1, -2.0, 1.5});
    const evaluated l2 = evaluate(false, 1.5, 0.0, {0.3, -0.7, 0.2}, {0.1, -2.0, 1.5});
    EXPECT_EQ(vanishing.gradient, l2.gradient);
    EXPECT_EQ(vanishing.objective, l2.objective);
}
