#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fixtures.h"
#include "training/lbfgs.h"
#include "training/block_dot.h"

namespace {

// An objective: returns f at x and writes the gradient to g.
typedef double (*objective)(const double* x, double* g, int n);

// Extended Rosenbrock: independent pairs, minimum 0 at all ones.
double rosenbrock(const double* x, double* g, int n) {
    double f = 0.0;
    for (int i = 0; i + 1 < n; i += 2) {
        double a = x[i + 1] - x[i] * x[i];
        double b = 1.0 - x[i];
        f += 100.0 * a * a + b * b;
        g[i] = -400.0 * a * x[i] - 2.0 * b;
        g[i + 1] = 200.0 * a;
    }
    return f;
}

// sum 0.5 (x_i - c_i)^2 + |x_i| with the orthant-wise pseudo-gradient; the
// centres repeat every four variables.
const double l1_centre[] = {-3.0, 0.5, 4.0, 2.0};
double l1_quadratic(const double* x, double* g, int n) {
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
        double d = x[i] - l1_centre[i % 4];
        f += 0.5 * d * d + std::fabs(x[i]);
        if (x[i] > 0)
            g[i] = d + 1.0;
        else if (x[i] < 0)
            g[i] = d - 1.0;
        else
            g[i] = d < -1.0 ? d + 1.0 : (d > 1.0 ? d - 1.0 : 0.0);
    }
    return f;
}

std::vector<double> rosenbrock_start(int n) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = i % 2 == 0 ? -1.2 : 1.0;
    return x;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// Drives the optimiser the way the trainer does: evaluate, call optimize
// while it asks for another point. Every accepted point (the one evaluated
// before a call that advances k or converges) must satisfy the strong Wolfe
// conditions against the start of its line search. Returns the last result.
int drive(LBFGS& opt, std::vector<double>& x, objective fn, int* evaluations) {
    int n = (int)x.size();
    std::vector<double> g(n);
    double f = fn(x.data(), g.data(), n);
    *evaluations = 1;
    std::vector<double> x0 = x, g0 = g;  // start of the current line search
    double f0 = f;
    for (int calls = 0; calls < 2000; ++calls) {
        std::vector<double> xe = x, ge = g;  // the point being handed in
        double fe = f;
        int k = opt.history().k;
        int r = opt.optimize(x.data(), &f, g.data(), 0, nullptr, nullptr);
        if (opt.history().k > k || r == 0) {
            std::vector<double> step(n);
            for (int i = 0; i < n; ++i) step[i] = xe[i] - x0[i];
            double slope0 = dot(g0, step);
            EXPECT_LT(slope0, 0.0);
            EXPECT_LE(fe, f0 + 1e-4 * slope0 + 1e-12 * std::fabs(f0)) << "call " << calls;
            EXPECT_LE(std::fabs(dot(ge, step)), 0.9 * -slope0 * (1 + 1e-9)) << "call " << calls;
            x0 = xe;
            g0 = ge;
            f0 = fe;
        }
        if (r != 1) return r;
        f = fn(x.data(), g.data(), n);
        ++*evaluations;
    }
    return 1;
}

std::vector<std::string> scratch_files(int m) {
    std::vector<std::string> names = {"__x", "__q", "__w0", "__w1"};
    for (int i = 0; i < m; ++i) {
        names.push_back("__s_" + std::to_string(i));
        names.push_back("__y_" + std::to_string(i));
    }
    return names;
}

}  // namespace

TEST(LBFGS, FirstTrialIsUnitSteepestDescentStep) {
    // f = x0^2 + 3 x1^2 + x0 x1
    LBFGS opt;
    ASSERT_TRUE(opt.init(2, 5, 0));
    double x[2] = {1.0, -2.0};
    double g[2] = {2 * x[0] + x[1], 6 * x[1] + x[0]};
    double f = x[0] * x[0] + 3 * x[1] * x[1] + x[0] * x[1];
    double norm = std::sqrt(g[0] * g[0] + g[1] * g[1]);
    double expected[2] = {x[0] - g[0] / norm, x[1] - g[1] / norm};
    ASSERT_EQ(opt.optimize(x, &f, g, 0, nullptr, nullptr), 1);
    EXPECT_NEAR(x[0], expected[0], 1e-15);
    EXPECT_NEAR(x[1], expected[1], 1e-15);
    EXPECT_EQ(opt.iflag, 1);
}

TEST(LBFGS, ConvergesOnRosenbrockThroughWolfeSteps) {
    for (int n : {2, 10}) {
        LBFGS opt;
        ASSERT_TRUE(opt.init(n, 5, 0));
        std::vector<double> x = rosenbrock_start(n);
        int evaluations = 0;
        EXPECT_EQ(drive(opt, x, rosenbrock, &evaluations), 0) << "n = " << n;
        EXPECT_TRUE(opt.converged);
        EXPECT_EQ(opt.iflag, 0);
        EXPECT_LT(evaluations, 300) << "n = " << n;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], 1.0, 1e-5) << "n = " << n << " i = " << i;
    }
}

// The direction built from the products equals the two-loop recursion over
// the vectors, q = -g; q -= alpha y newest first; q *= gamma; q += (alpha -
// beta) s oldest first, within rounding, while the pairs fill the history
// and then replace the oldest one by one.
TEST(LBFGS, DirectionIsTheTwoLoopRecursion) {
    const int n = 37, m = 3;
    LBFGS opt;
    ASSERT_TRUE(opt.init(n, m, 0));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n, 0.0), g(n);
    for (int k = 1; k <= 8; ++k) {
        // The pair of step k - 1: y = s scaled per element by a positive
        // curvature plus noise, so that y.s > 0.
        const int slot = (k - 1) % m;
        for (int i = 0; i < n; ++i) {
            opt.history().s[slot][i] = u(rng);
            opt.history().y[slot][i] = (1.5 + u(rng)) * opt.history().s[slot][i] + 0.1 * u(rng);
        }
        for (int i = 0; i < n; ++i) g[i] = u(rng) * 10.0;
        const int bound = std::min(k, m);
        std::vector<std::vector<double> > s(bound), y(bound);  // [j] the j-th newest pair
        for (int j = 0; j < bound; ++j) {
            const int c = (k - 1 - j + m) % m;
            s[j].assign(opt.history().s[c], opt.history().s[c] + n);
            y[j].assign(opt.history().y[c], opt.history().y[c] + n);
        }
        std::vector<double> q(n), alpha(bound);
        for (int i = 0; i < n; ++i) q[i] = -g[i];
        for (int j = 0; j < bound; ++j) {
            alpha[j] = dot(s[j], q) / dot(y[j], s[j]);
            for (int i = 0; i < n; ++i) q[i] -= alpha[j] * y[j][i];
        }
        const double gamma = dot(y[0], s[0]) / dot(y[0], y[0]);
        for (int i = 0; i < n; ++i) q[i] *= gamma;
        for (int j = bound - 1; j >= 0; --j) {
            const double beta = dot(y[j], q) / dot(y[j], s[j]);
            for (int i = 0; i < n; ++i) q[i] += (alpha[j] - beta) * s[j][i];
        }

        opt.history().k = k;
        ASSERT_EQ(opt.next_direction(x.data(), g.data(), nullptr), 0);
        double largest = 0.0;
        for (double v : q) largest = std::max(largest, std::fabs(v));
        const double* d = opt.history().s[k % m];
        for (int i = 0; i < n; ++i) ASSERT_NEAR(d[i], q[i], 1e-12 * largest) << "k " << k << " i " << i;
        for (int i = 0; i < n; ++i) ASSERT_EQ(opt.history().w[i], g[i]);
        EXPECT_TRUE(opt.slope_ready());
        EXPECT_NEAR(opt.next_slope(), dot(g, std::vector<double>(d, d + n)), 1e-12 * largest * 10.0 * n);
    }
}

TEST(LBFGS, LowMemoryModeGivesIdenticalIteratesAndCleansUp) {
    struct run_case {
        objective fn;
        std::vector<double> start;
        int orthant;
    };
    const run_case cases[] = {
        {rosenbrock, rosenbrock_start(10), 0},
        {l1_quadratic, {0.1, 0.0, 2.0, -1.0}, 1},
    };
    const int m = 3;  // fewer slots than iterations, so the history wraps
    for (const run_case& c : cases) {
        scratch_dir dir("lbfgs_low_memory");
        int n = (int)c.start.size();
        std::vector<double> xa = c.start, xb = c.start;
        std::vector<double> ga(n), gb(n);
        std::vector<double> buf0(n), buf1(n);  // lent vectors of the low-memory mode
        int results = 0, accepted_steps = 0;
        {
            LBFGS mem, low;
            ASSERT_TRUE(mem.init(n, m, 0));
            ASSERT_TRUE(low.init(n, m, 1));
            EXPECT_EQ(low.history().block_start(), nullptr);
            double fa = c.fn(xa.data(), ga.data(), n);
            double fb = c.fn(xb.data(), gb.data(), n);
            for (int calls = 0; calls < 2000; ++calls) {
                int ra = mem.optimize(xa.data(), &fa, ga.data(), c.orthant, nullptr, nullptr);
                int rb = low.optimize(xb.data(), &fb, gb.data(), c.orthant, buf0.data(),
                                      buf1.data());
                ASSERT_EQ(ra, rb) << "call " << calls;
                ASSERT_EQ(0, std::memcmp(xa.data(), xb.data(), n * sizeof(double)))
                    << "call " << calls;
                ++results;
                if (ra != 1) break;
                EXPECT_TRUE(platform::file_exists("__w0"));
                // The owner may use the lent vectors between calls.
                std::fill(buf0.begin(), buf0.end(), std::numeric_limits<double>::quiet_NaN());
                std::fill(buf1.begin(), buf1.end(), 1e300);
                fa = c.fn(xa.data(), ga.data(), n);
                fb = c.fn(xb.data(), gb.data(), n);
            }
            accepted_steps = low.history().k;
            EXPECT_EQ(mem.history().k, low.history().k);
        }
        EXPECT_GT(accepted_steps, m);
        EXPECT_GT(results, m);
        for (const std::string& name : scratch_files(m))
            EXPECT_FALSE(platform::file_exists(name.c_str())) << name;
    }
}

namespace {

// Every point handed back by optimize() from `start` until it stops asking
// for evaluations, in the given memory mode and with the given team.
std::vector<std::vector<double> > iterates(objective fn, const std::vector<double>& start,
                                           int orthant, int disk, parallel_team* team) {
    const int n = (int)start.size();
    std::vector<double> x = start, g(n), buf0(n), buf1(n);
    std::vector<std::vector<double> > points;
    LBFGS opt;
    EXPECT_TRUE(opt.init(n, 3, disk));
    opt.team = team;
    double f = fn(x.data(), g.data(), n);
    for (int calls = 0; calls < 500; ++calls) {
        int r = opt.optimize(x.data(), &f, g.data(), orthant, buf0.data(), buf1.data());
        points.push_back(x);
        if (r != 1) {
            EXPECT_GT(opt.history().k, 3);  // the history wrapped
            break;
        }
        f = fn(x.data(), g.data(), n);
    }
    return points;
}

}  // namespace

TEST(LBFGS, IteratesDoNotDependOnTheTeamOrTheMemoryMode) {
    scratch_dir dir("lbfgs_team");
    struct run_case {
        objective fn;
        std::vector<double> start;
        int orthant;
    };
    std::vector<double> l1_start(5003);
    for (size_t i = 0; i < l1_start.size(); ++i) l1_start[i] = 0.25 * (double)(i % 7) - 0.5;
    const run_case cases[] = {
        {rosenbrock, rosenbrock_start(6002), 0},  // three dot blocks and a part
        {l1_quadratic, l1_start, 1},
    };
    for (const run_case& c : cases) {
        std::vector<std::vector<double> > want = iterates(c.fn, c.start, c.orthant, 0, nullptr);
        ASSERT_GT(want.size(), 6u);  // more accepted steps than the 3 history slots
        for (int threads : {2, 5}) {
            for (int disk : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "threads " << threads << " disk " << disk);
                parallel_team team;
                team.start(threads);
                team.grain = 8;
                team.min_split = 1;
                std::vector<std::vector<double> > got = iterates(c.fn, c.start, c.orthant, disk, &team);
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(0, std::memcmp(got[i].data(), want[i].data(), want[i].size() * sizeof(double)))
                        << "call " << i;
            }
        }
    }
}

TEST(LBFGS, HopelessLineSearchStopsAfterTwentyEvaluations) {
    // f = x0 + x1 is unbounded below: every trial decreases f enough, but
    // the slope never flattens, so the curvature test never passes.
    LBFGS opt;
    ASSERT_TRUE(opt.init(2, 5, 0));
    double x[2] = {1.0, 1.0};
    double g[2] = {1.0, 1.0};
    double f = 2.0;
    int evaluations = 0;
    int r;
    while ((r = opt.optimize(x, &f, g, 0, nullptr, nullptr)) == 1) {
        ASSERT_LE(++evaluations, 20);
        f = x[0] + x[1];
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(opt.line().info, 3);
    EXPECT_EQ(evaluations, 20);
}

TEST(LBFGS, OrthantStepsStopAtZeroAndKeepInactiveZeros) {
    LBFGS opt;
    ASSERT_TRUE(opt.init(4, 5, 0));
    // x0 crosses zero on the first trial; x1 sits at 0 with pseudo-gradient 0.
    std::vector<double> x = {0.1, 0.0, 2.0, -1.0};
    std::vector<double> g(4);
    double f = l1_quadratic(x.data(), g.data(), 4);
    double f0 = f;
    ASSERT_EQ(g[1], 0.0);
    int r, trials = 0;
    while ((r = opt.optimize(x.data(), &f, g.data(), 1, nullptr, nullptr)) == 1) {
        if (trials == 0) {
            EXPECT_EQ(x[0], 0.0);
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_GE(x[i] * opt.start_point()[i], 0.0) << "trial " << trials << " i = " << i;
        EXPECT_EQ(x[1], 0.0) << "trial " << trials;
        f = l1_quadratic(x.data(), g.data(), 4);
        ASSERT_LT(++trials, 500);
    }
    EXPECT_GT(trials, 5);
    EXPECT_LT(f, f0);
}

TEST(LBFGS, InitRejectsEmptyHistoryAndFailedAllocation) {
    LBFGS a, b, c, d, e;
    EXPECT_FALSE(a.init(3, 0, 0));
    EXPECT_FALSE(b.init(3, -1, 1));
    EXPECT_FALSE(c.init(INT_MAX, INT_MAX, 0));
    EXPECT_TRUE(d.init(3, 1, 0));
    EXPECT_TRUE(e.init(3, 5, 1));
    double x[3] = {1, 2, 3}, g[3] = {1, 1, 1}, f = 0;
    EXPECT_EQ(a.optimize(x, &f, g, 0, nullptr, nullptr), -1);
}

TEST(LBFGS, ZeroInitialGradientFailsOnFirstCall) {
    LBFGS opt;
    ASSERT_TRUE(opt.init(2, 5, 0));
    double x[2] = {1.0, 2.0}, g[2] = {0.0, 0.0}, f = 3.0;
    EXPECT_EQ(opt.optimize(x, &f, g, 0, nullptr, nullptr), -1);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 2.0);
}

namespace {

struct failing_run {
    bool break_write;  // make "__w0" unwritable before the first call
    int results[2];
};

void run_with_broken_scratch(void* arg) {
    failing_run* run = (failing_run*)arg;
    if (run->break_write) mkdir("__w0", 0755);
    LBFGS opt;
    opt.init(2, 5, 1);
    double x[2] = {1.0, -2.0}, g[2] = {2.0, -4.0}, f = 5.0;
    double buf0[2], buf1[2];
    run->results[0] = opt.optimize(x, &f, g, 0, buf0, buf1);
    if (run->results[0] != 1) return;
    platform::file_remove("__w1");
    g[0] = 1.0;
    run->results[1] = opt.optimize(x, &f, g, 0, buf0, buf1);
}

}  // namespace

TEST(LBFGS, BrokenScratchFileIsReportedNotUsed) {
    struct broken_case {
        bool break_write;
        int first, second;
        const char* message;
    };
    const broken_case cases[] = {
        {true, -1, 0, "can not write scratch file: __w0 (Is a directory)\n"},
        {false, 1, -1, "can not read scratch file: __w1 (No such file or directory)\n"},
    };
    for (const broken_case& c : cases) {
        scratch_dir dir("lbfgs_broken_scratch");
        failing_run run = {c.break_write, {0, 0}};
        std::string out = capture_stdout(run_with_broken_scratch, &run);
        EXPECT_EQ(run.results[0], c.first);
        EXPECT_EQ(run.results[1], c.second);
        EXPECT_EQ(out, c.message);
    }
}
