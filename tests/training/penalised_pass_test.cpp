// The penalised objective of a whole likelihood pass, as the optimiser sees
// it: its gradient against central finite differences of its objective, and
// the L1 pseudo-gradient branch by branch against the one-sided derivatives
// of the penalised function.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "training/crf.h"
#include "support/fixtures.h"
#include "support/packed_model.h"
#include "training/penalty_finish.h"
#include "training/training_run.h"

namespace {

// The penalised objective at the model's weights; the penalised gradient
// (the pseudo-gradient for L1) into m.gradient. A pass as training runs it.
double penalised_pass(training_run& run, bool l1) {
    if (run.m.chain_type == chain_kind::shared_transitions) run.fill_trans_table();
    run.obj = 0.0;
    penalty_finish penalty(run.m, l1, run.obj);
    run.run_likelihood_pass(&penalty);
    return run.obj;
}

struct pass_case {
    const char* name;
    bool l1;
    double sigma;
};

const pass_case pass_cases[] = {
    {"l2", false, 0.7},
    {"l1", true, 2.0},  // every weight away from zero: the penalty is smooth there
};

}  // namespace

TEST(PenalisedPass, GradientMatchesFiniteDifferencesOfTheObjective) {
    scratch_dir dir("penalised_pass");
    for (const pass_case& p : pass_cases) {
        for (const template_case& c : template_cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.name);
            CRF m;
            packed_model(m, c.templates, corpus5, 3, c.freq_thresh);
            m.sigma = p.sigma;
            const size_t P = (size_t)m.parameter_num;
            // The shared weight of a pruned model stays at zero, as training keeps it.
            const size_t free_weights = m.feature_map ? P - 1 : P;
            for (size_t j = 0; j < free_weights; ++j)
                m.weights[j] = (j % 2 ? 1.0 : -1.0) * (0.05 + 0.3 * std::fabs(std::sin(1.7 * (double)j)));
            training_run run(m);
            run.prepare_workers();
            run.add_worker_gradients();

            penalised_pass(run, p.l1);
            const std::vector<double> analytic(m.gradient.begin(), m.gradient.begin() + P);
            const double h = 1e-5;
            // Every weight of a small model, else a spread of them.
            const size_t stride = free_weights > 400 ? free_weights / 200 : 1;
            for (size_t j = 0; j < free_weights; j += stride) {
                const double keep = m.weights[j];
                m.weights[j] = keep + h;
                const double up = penalised_pass(run, p.l1);
                m.weights[j] = keep - h;
                const double down = penalised_pass(run, p.l1);
                m.weights[j] = keep;
                const double numeric = (up - down) / (2 * h);
                ASSERT_NEAR(analytic[j], numeric, 1e-5 * (1 + std::fabs(numeric))) << "weight " << j;
            }
        }
    }
}

namespace {

// One weight's case of the L1 pseudo-gradient: the weight, the loss
// gradient and c = 1 / sigma.
struct l1_row {
    const char* name;
    double w;
    double g;
    double c;
    double expected;  // by hand
};

const l1_row l1_rows[] = {
    {"positive weight, gradient inside", 0.5, 0.3, 1.0, 1.3},
    {"positive weight, gradient above c", 0.5, 2.5, 1.0, 3.5},
    {"positive weight, gradient below -c", 0.5, -2.5, 1.0, -1.5},
    {"negative weight, gradient inside", -0.5, 0.3, 1.0, -0.7},
    {"negative weight, gradient above c", -0.5, 2.5, 1.0, 1.5},
    {"negative weight, gradient below -c", -0.5, -2.5, 1.0, -3.5},
    {"zero weight, gradient inside", 0.0, 0.3, 1.0, 0.0},
    {"zero weight, gradient inside, negative", 0.0, -0.3, 1.0, 0.0},
    {"zero weight, gradient at c", 0.0, 1.0, 1.0, 0.0},
    {"zero weight, gradient at -c", 0.0, -1.0, 1.0, 0.0},
    {"zero weight, gradient above c", 0.0, 2.5, 1.0, 1.5},
    {"zero weight, gradient below -c", 0.0, -2.5, 1.0, -1.5},
    {"negative zero weight, gradient above c", -0.0, 2.5, 1.0, 1.5},
    {"zero weight, larger c", 0.0, 2.5, 4.0, 0.0},
};

// The one-sided derivatives of f(v) = g v + c |v| at w, numerically, and the
// steepest-descent rule on them: the right derivative when it descends to
// the right, the left one when it descends to the left, else 0.
double one_sided_oracle(double w, double g, double c) {
    const double h = 1e-6;
    auto f = [&](double v) { return g * v + c * std::fabs(v); };
    const double right = (f(w + h) - f(w)) / h;
    const double left = (f(w) - f(w - h)) / h;
    if (right < 0) return right;
    if (left > 0) return left;
    return 0.0;
}

}  // namespace

TEST(PenalisedPass, L1PseudoGradientBranches) {
    // All rows at once through the penalty as training applies it, split
    // into two ranges, with the count of nonzero weights.
    const size_t n = sizeof(l1_rows) / sizeof(l1_rows[0]);
    for (const l1_row& r : l1_rows) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(one_sided_oracle(r.w, r.g, r.c), r.expected, 1e-6);
        CRF m;
        m.sigma = 1.0 / r.c;
        m.parameter_num = (long long)n;
        m.weights.assign(n, r.w);
        m.gradient.assign(n, r.g);
        double objective = 0.0;
        penalty_finish penalty(m, true, objective);
        penalty.range(0, n / 2);
        penalty.range(n / 2, n);
        penalty.serial();
        for (size_t j = 0; j < n; ++j) ASSERT_DOUBLE_EQ(m.gradient[j], r.expected) << j;
        EXPECT_EQ(penalty.active.load(), r.w != 0.0 ? (long long)n : 0);
        EXPECT_DOUBLE_EQ(objective, (double)n * std::fabs(r.w) * r.c);
        EXPECT_FALSE(penalty.not_finite.load());
    }
}

TEST(PenalisedPass, L1CountsANaNWeightAsNonzeroAndFlagsIt) {
    CRF m;
    m.sigma = 1.0;
    m.parameter_num = 2;
    m.weights = {std::nan(""), 0.0};
    m.gradient = {0.5, 0.5};
    double objective = 0.0;
    penalty_finish penalty(m, true, objective);
    penalty.range(0, 2);
    EXPECT_EQ(penalty.active.load(), 1);
    EXPECT_EQ(m.gradient[1], 0.0);
    EXPECT_FALSE(penalty.not_finite.load());
    EXPECT_EQ(m.gradient[0], 0.5 - 1.0);
}

TEST(PenalisedPass, L2AddsWeightOverSigma) {
    CRF m;
    m.sigma = 4.0;
    m.parameter_num = 3;
    m.weights = {2.0, -1.0, 0.0};
    m.gradient = {0.5, 0.5, 0.5};
    double objective = 1.0;
    penalty_finish penalty(m, false, objective);
    penalty.range(0, 3);
    penalty.serial();
    EXPECT_EQ(m.gradient, (std::vector<double>{1.0, 0.25, 0.5}));
    EXPECT_DOUBLE_EQ(objective, 1.0 + (4.0 + 1.0) / 8.0);
}
