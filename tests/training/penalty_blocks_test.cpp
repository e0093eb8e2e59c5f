// The penalty's objective summed in fixed blocks of the weight vector: the
// same bits for every split of the ranges over a team (any order of the
// ranges, cuts on block multiples), and within 1e-12 relative of the plain
// in-order sum, for L2, L1 and the elastic net.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "training/crf.h"
#include "training/penalty_finish.h"
#include "training/penalty_terms.h"

namespace {

// The objective of a penalty_finish over `m`, its ranges cut every `cut`
// entries (a multiple of finish_block) and finished last range first.
double blocked_objective(CRF& m, bool l1, size_t cut) {
    double objective = 1000.0;
    penalty_finish finish(m, l1, objective);
    const size_t p = (size_t)m.parameter_num;
    std::vector<size_t> starts;
    for (size_t b = 0; b < p; b += cut) starts.push_back(b);
    std::reverse(starts.begin(), starts.end());
    for (size_t b : starts) finish.range(b, std::min(p, b + cut));
    finish.serial();
    return objective;
}

}  // namespace

TEST(PenaltyBlocks, SameAtEverySplitAndCloseToTheInOrderSum) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    CRF m;
    const size_t p = 5 * finish_block + 77;
    m.parameter_num = (int)p;
    m.weights.resize(p);
    m.gradient.assign(p, 0.0);
    for (double& v : m.weights) v = u(rng);
    struct penalty_case {
        bool l1;
        double sigma, l2_sigma;
    };
    for (const penalty_case& c : {penalty_case{false, 0.7, 0.0}, penalty_case{true, 0.3, 0.0},
                                  penalty_case{true, 0.3, 1.9}}) {
        m.sigma = c.sigma;
        m.l2_sigma = c.l2_sigma;
        double plain = 1000.0;
        if (c.l2_sigma > 0.0) plain = add_penalty_terms(plain, m.weights.data(), p, c.l2_sigma, false);
        plain = add_penalty_terms(plain, m.weights.data(), p, c.sigma, c.l1);
        const double one_range = blocked_objective(m, c.l1, p + finish_block);
        EXPECT_NEAR(one_range, plain, 1e-12 * std::fabs(plain)) << "l1 " << c.l1 << " l2_sigma " << c.l2_sigma;
        for (size_t cut : {finish_block, 2 * finish_block, 3 * finish_block})
            EXPECT_EQ(blocked_objective(m, c.l1, cut), one_range) << "cut " << cut;
    }
}
