// Worker passes of likelihood training: dealing, combination order, results
// independent of the number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "training/crf.h"
#include "support/fixtures.h"
#include "support/packed_model.h"
#include "training/block_dot.h"
#include "training/training_run.h"
#include "training/weight_runs.h"

namespace {

// The run's workers and buffers for the packed model.
void prepare(training_run& run) {
    run.prepare_workers();
    run.add_worker_gradients();
    if (run.m.chain_type == chain_kind::shared_transitions) run.fill_trans_table();
}

// What a pass must produce, computed sentence by sentence with separate
// workers: worker w sums sentences w, w + T, ...; objective in worker order;
// gradient entry j as worker 0's plus workers 1, 2, ... in order.
void expected_pass(training_run& run, double& obj, std::vector<double>& grad) {
    CRF& m = run.m;
    const int T = m.thread_num;
    const size_t P = (size_t)m.parameter_num;
    std::vector<std::vector<double> > parts(T, std::vector<double>(P, 0.0));
    std::vector<double> objs(T, 0.0);
    for (int w = 0; w < T; ++w) {
        crf_thread worker = run.workers[0];
        worker.gradient = parts[w].data();
        for (int i = w; i < m.sequence_num; i += T)
            objs[w] += m.chain_type == chain_kind::general ? worker.seq_fx_gx(m.seq_array[i]) : worker.seq_fx_gx(m.seq1_array[i]);
        if (m.feature_map) parts[w][P - 1] = 0.0;
    }
    obj = 0.0;
    for (int w = 0; w < T; ++w) obj += objs[w];
    grad = parts[0];
    for (size_t j = 0; j < P; ++j)
        for (int w = 1; w < T; ++w) grad[j] += parts[w][j];
}

}  // namespace

TEST(Workers, SameObjectiveAndGradientForAnyThreadCount) {
    scratch_dir dir("workers_threads");
    for (const template_case& c : template_cases) {
        SCOPED_TRACE(c.name);
        double obj1 = 0.0;
        std::vector<double> grad1;
        for (int threads : {1, 3, 8}) {  // 8 workers for 5 sentences
            SCOPED_TRACE(threads);
            CRF m;
            packed_model(m, c.templates, corpus5, threads, c.freq_thresh);
            ASSERT_EQ((int)m.chain_type, c.chain_type);
            ASSERT_EQ(m.sequence_num, 5);
            training_run run(m);
            prepare(run);
            ASSERT_EQ((int)run.workers.size(), threads);

            double want = 0.0;
            std::vector<double> want_grad;
            expected_pass(run, want, want_grad);
            run.run_likelihood_pass();
            EXPECT_EQ(run.obj, want);
            const size_t P = (size_t)m.parameter_num;
            std::vector<double> got(m.gradient.begin(), m.gradient.begin() + P);
            EXPECT_EQ(got, want_grad);
            if (m.feature_map) {
                EXPECT_EQ(m.gradient[P - 1], 0.0);
            }
            for (int w = 5; w < threads; ++w) {
                EXPECT_EQ(run.workers[w].obj, 0.0);
                for (size_t j = 0; j < P; ++j) ASSERT_EQ(run.workers[w].gradient[j], 0.0);
            }

            // A second pass over the same weights, its combining split over
            // a team of `threads` threads, gives the same result bit for bit.
            run.team.start(threads);
            run.team.grain = 8;
            run.team.min_split = 1;
            run.run_likelihood_pass();
            EXPECT_EQ(run.obj, want);
            EXPECT_EQ(std::vector<double>(m.gradient.begin(), m.gradient.begin() + P), want_grad);

            // New weights: every buffer is cleared where it was written
            // before, and the team's pass again matches the dense sum.
            for (size_t j = 0; j + 1 < P; ++j) m.weights[j] = -0.5 * m.weights[j] + 0.01 * (double)(j % 7);
            if (m.chain_type == chain_kind::shared_transitions) run.fill_trans_table();
            double want2 = 0.0;
            std::vector<double> want_grad2;
            expected_pass(run, want2, want_grad2);
            run.run_likelihood_pass();
            EXPECT_EQ(run.obj, want2);
            EXPECT_EQ(std::vector<double>(m.gradient.begin(), m.gradient.begin() + P), want_grad2);
            for (size_t j = 0; j + 1 < P; ++j) m.weights[j] = 0.3 * sin(1.7 * (double)j + 0.2);
            if (m.chain_type == chain_kind::shared_transitions) run.fill_trans_table();

            if (threads == 1) {
                obj1 = run.obj;
                grad1 = got;
            } else {
                EXPECT_NEAR(run.obj, obj1, 1e-9 * fabs(obj1));
                for (size_t j = 0; j < P; ++j) ASSERT_NEAR(got[j], grad1[j], 1e-9);
            }
        }
    }
}

// Doubles every summed gradient entry and adds one, counting the calls.
struct doubling_finish : gradient_finish {
    double* g = nullptr;     // [P] the summed gradient
    std::vector<int> hits;   // [P] range calls that covered entry j
    int serial_calls = 0;
    void serial() override { ++serial_calls; }
    void range(size_t begin, size_t end) override {
        for (size_t j = begin; j < end; ++j) {
            ++hits[j];
            g[j] = 2.0 * g[j] + 1.0;
        }
    }
};

TEST(Workers, FinishSeesEveryCompleteSumOnce) {
    scratch_dir dir("workers_finish");
    for (const template_case& c : template_cases) {
        SCOPED_TRACE(c.name);
        for (int threads : {1, 3}) {
            SCOPED_TRACE(threads);
            CRF m;
            packed_model(m, c.templates, corpus5, threads, c.freq_thresh);
            training_run run(m);
            prepare(run);
            double want = 0.0;
            std::vector<double> want_grad;
            expected_pass(run, want, want_grad);
            run.team.start(threads);
            run.team.grain = 8;
            run.team.min_split = 1;
            const size_t P = (size_t)m.parameter_num;
            doubling_finish finish;
            finish.g = m.gradient.data();
            finish.hits.assign(P, 0);
            run.run_likelihood_pass(&finish);
            EXPECT_EQ(run.obj, want);
            EXPECT_EQ(finish.serial_calls, 1);
            EXPECT_EQ(finish.hits, std::vector<int>(P, 1));
            for (size_t j = 0; j < P; ++j) ASSERT_EQ(m.gradient[j], 2.0 * want_grad[j] + 1.0) << "weight " << j;
        }
    }
}

TEST(Workers, RunsHoldEveryWeightTheSentencesWrite) {
    // Each worker's pass into a buffer holding a mark everywhere: outside
    // the worker's runs the mark must survive. The runs are sorted, apart
    // by at least run_gap, and leave out weights none of the worker's
    // sentences touch.
    scratch_dir dir("workers_runs");
    const double mark = 12345.0;
    for (const template_case& c : template_cases) {
        SCOPED_TRACE(c.name);
        CRF m;
        packed_model(m, c.templates, corpus5, 3, c.freq_thresh);
        training_run run(m);
        prepare(run);
        run.find_gradient_runs();
        const size_t P = (size_t)m.parameter_num;
        for (int w = 0; w < 3; ++w) {
            SCOPED_TRACE(w);
            const std::vector<weight_run>& runs = run.runs[(size_t)w];
            ASSERT_EQ(run.workers[w].runs, &runs);
            size_t covered = 0;
            for (size_t r = 0; r < runs.size(); ++r) {
                ASSERT_LT(runs[r].begin, runs[r].end);
                ASSERT_LE(runs[r].end, P);
                if (r > 0) {
                    ASSERT_GE(runs[r].begin, runs[r - 1].end + run_gap);
                }
                covered += runs[r].end - runs[r].begin;
            }
            EXPECT_LT(covered, P);
            std::vector<double> buffer(P, mark);
            crf_thread worker = run.workers[w];
            worker.gradient = buffer.data();
            worker.run();
            std::vector<bool> inside(P, false);
            for (const weight_run& r : runs)
                for (size_t j = r.begin; j < r.end; ++j) inside[j] = true;
            for (size_t j = 0; j < P; ++j) {
                if (!inside[j]) {
                    ASSERT_EQ(buffer[j], mark) << "weight " << j;
                }
            }
        }
    }
}

// The combining's ranges hold equal work: an entry costs 1 plus the runs of
// workers 1 and up that hold it (worker 0's runs cost nothing extra).
TEST(Workers, CombiningCutsShareTheWorkEvenly) {
    const std::vector<std::vector<weight_run> > runs = {
        {{0, 100}},             // worker 0: not counted
        {{0, 50}},              // worker 1
        {{0, 10}, {90, 100}},   // worker 2
    };
    struct row {
        int pieces;
        std::vector<size_t> cuts;
    } rows[] = {
        {1, {0, 100}},
        // work 170: [0, 10) costs 3 an entry, [10, 50) 2, [50, 90) 1, [90, 100) 2
        {2, {0, 37, 100}},
        {4, {0, 16, 37, 67, 100}},
    };
    for (const row& r : rows) EXPECT_EQ(balanced_cuts(runs, 100, r.pieces), r.cuts) << r.pieces;
    // More pieces than entries: the cuts still rise from 0 to the size.
    const std::vector<size_t> many = balanced_cuts(runs, 3, 8);
    ASSERT_EQ(many.size(), 9u);
    EXPECT_EQ(many.front(), 0u);
    EXPECT_EQ(many.back(), 3u);
    for (size_t k = 1; k < many.size(); ++k) EXPECT_LE(many[k - 1], many[k]);
}

TEST(Workers, SentencesAreDealtInTurn) {
    // Seven sentences of 1, 2, 4, ..., 64 tokens under zero weights: each
    // sentence's negative log-likelihood is its length times ln 2, so every
    // worker's objective names the sentences it took.
    scratch_dir dir("workers_dealing");
    std::string corpus;
    for (int i = 0; i < 7; ++i) {
        if (i) corpus += "\n";
        for (int t = 0; t < (1 << i); ++t) corpus += t % 2 ? "x X A\n" : "y Y B\n";
    }
    CRF m;
    packed_model(m, "%x[0,0]%y[0]\n%y[-1]%y[0]\n", corpus, 3);
    ASSERT_EQ(m.sequence_num, 7);
    for (long long j = 0; j < m.parameter_num; ++j) m.weights[j] = 0.0;
    training_run run(m);
    prepare(run);
    run.run_likelihood_pass();
    const double ln2 = log(2.0);
    EXPECT_NEAR(run.workers[0].obj, (1 + 8 + 64) * ln2, 1e-9);  // sentences 0, 3, 6
    EXPECT_NEAR(run.workers[1].obj, (2 + 16) * ln2, 1e-9);      // sentences 1, 4
    EXPECT_NEAR(run.workers[2].obj, (4 + 32) * ln2, 1e-9);      // sentences 2, 5
    EXPECT_NEAR(run.obj, 127 * ln2, 1e-9);
}

TEST(Workers, SizingByAlgorithm) {
    struct row { int algorithm, thread_num, workers, thread_num_after; };
    const row rows[] = {{0, 4, 4, 4}, {3, 2, 2, 2}, {0, 0, 1, 1}, {0, -3, 1, 1}, {1, 8, 1, 1}, {2, 3, 1, 1}};
    for (const row& r : rows) {
        CRF m;
        m.algorithm = r.algorithm;
        m.thread_num = r.thread_num;
        training_run run(m);
        ASSERT_EQ((int)run.workers.size(), r.workers);
        EXPECT_EQ(m.thread_num, r.thread_num_after);
        for (int i = 0; i < r.workers; ++i) {
            EXPECT_EQ(run.workers[i].index, i);
            EXPECT_EQ(run.workers[i].owner, &m);
            EXPECT_EQ(run.workers[i].gradient, nullptr);
        }
    }
}
