// Cost of the vector work that likelihood training does between worker
// passes, at the size of a CoNLL-2000 chunking model (7.4M weights), by the
// number of threads: one L-BFGS call, a pass without sentences (clearing and
// combining the workers' gradients) and the blocked dot product.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "training/crf.h"
#include "training/lbfgs.h"
#include "training/block_dot.h"
#include "training/training_run.h"

namespace {

const int weight_count = 7448606;

// Separable quadratic 0.5 sum c_i (x_i - 1)^2 with curvatures spread over
// [1, 100]: the unit step is mostly accepted, and convergence takes long
// enough that nearly every call is a full iteration.
double quadratic(const std::vector<double>& x, std::vector<double>& g) {
    double f = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        double c = 1.0 + 99.0 * std::fmod(0.618034 * (double)i, 1.0);
        double d = x[i] - 1.0;
        f += 0.5 * c * d * d;
        g[i] = c * d;
    }
    return f;
}

// One optimize() call in steady state (a full history of 5 pairs); the
// evaluations in between are not timed.
void lbfgs_call(benchmark::State& state) {
    const int threads = (int)state.range(0);
    parallel_team team;
    team.start(threads);
    LBFGS opt;
    opt.init(weight_count, 5, 0);
    opt.team = &team;
    std::vector<double> x(weight_count, 0.0), g(weight_count);
    double f = quadratic(x, g);
    for (auto _ : state) {
        int r = opt.optimize(x.data(), &f, g.data(), 0, nullptr, nullptr);
        state.PauseTiming();
        if (r != 1) {
            // Converged or failed: start again from a new point.
            for (double& v : x) v = 0.0;
            opt.iflag = 0;
        }
        f = quadratic(x, g);
        state.ResumeTiming();
    }
}

// A likelihood pass over no sentences: every worker clears its gradient
// buffer on the run's thread team, then the buffers are combined.
void empty_pass(benchmark::State& state) {
    const int threads = (int)state.range(0);
    CRF m;
    m.algorithm = 0;
    m.thread_num = threads;
    training_run run(m);
    m.parameter_num = weight_count;
    m.gradient.assign(weight_count, 0.0);
    run.prepare_workers();
    run.add_worker_gradients();
    run.team.start(threads);
    for (auto _ : state) {
        run.run_likelihood_pass();
        benchmark::DoNotOptimize(m.gradient[0]);
    }
}

// Blocked dot product of two weight-sized vectors.
void dot(benchmark::State& state) {
    const int threads = (int)state.range(0);
    parallel_team team;
    team.start(threads);
    std::vector<double> a(weight_count, 0.25), b(weight_count, 0.5);
    std::vector<double> sums(parallel::dot_blocks(weight_count));
    for (auto _ : state)
        benchmark::DoNotOptimize(parallel::dot(&team, a.data(), b.data(), weight_count, sums.data()));
}

void thread_counts(benchmark::internal::Benchmark* b) {
    for (int t : {1, 2, 4, 8, 15}) b->Arg(t);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

}  // namespace

BENCHMARK(lbfgs_call)->Apply(thread_counts);
BENCHMARK(empty_pass)->Apply(thread_counts);
BENCHMARK(dot)->Apply(thread_counts);

BENCHMARK_MAIN();
