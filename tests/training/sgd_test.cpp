// Stochastic gradient training (algorithm 4): the sparse step against a
// dense reference, convergence to the L-BFGS optimum, the calibration and the
// seeded order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "model/settings.h"
#include "training/crf.h"
#include "training/training_job.h"
#include "support/fixtures.h"
#include "support/packed_model.h"
#include "training/sgd.h"
#include "training/training_run.h"

namespace {

// A model packed for algorithm 4 from `corpus`.
void sgd_model(CRF& m, const template_case& c, const std::string& corpus = corpus5) {
    m.algorithm = 4;
    packed_model(m, c.templates, corpus, 1, c.freq_thresh);
    ASSERT_EQ((int)m.chain_type, c.chain_type);
}

// The penalised objective sum_i loss_i + |w|^2 / (2 sigma) at the model's
// weights, sentence by sentence with a scratch gradient.
double objective(training_run& run) {
    CRF& m = run.m;
    std::vector<double> scratch((size_t)m.parameter_num, 0.0);
    crf_thread w = run.workers[0];
    w.gradient = scratch.data();
    double obj = 0.0;
    for (int i = 0; i < m.sequence_num; ++i)
        obj += m.chain_type == chain_kind::general ? w.seq_fx_gx(m.seq_array[i]) : w.seq_fx_gx(m.seq1_array[i]);
    for (long long j = 0; j < m.parameter_num; ++j) obj += m.weights[j] * m.weights[j] / (2.0 * m.sigma);
    return obj;
}

int last_objective(void* data, const iteration_report* r) {
    *static_cast<double*>(data) = r->objective;
    return 0;
}

// The L-BFGS optimum of the files t.tpl and train.txt: the objective of
// algorithm 0's last iteration, run to a tight tolerance.
double lbfgs_optimum(int freq_thresh) {
    CRF m;
    m.eta = 1e-9;
    m.freq_thresh = freq_thresh;
    double obj = 0.0;
    m.progress.callback = &last_objective;
    m.progress.data = &obj;
    testing::internal::CaptureStdout();
    bool ok = training_job(m).learn(const_cast<char*>("t.tpl"), const_cast<char*>("train.txt"), const_cast<char*>("lbfgs.model"));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    return obj;
}

}  // namespace

// A real-valued corpus: every observation name:value.
const char* const valued5 =
    "w:the:1.0 p:DT:0.5 B\nw:cat:2.0 p:NN:1.0 I\n\n"
    "w:a:1.0 p:DT:1.5 B\nw:dog:0.5 p:NN:0.5 I\nw:ran:1.0 p:VB:2.0 O\n\n"
    "w:dogs:1.0 p:NN:1.0 B\n";

// w' = (1 - eta lambda) w - eta g over every weight, against the scaled,
// sparse step, for every chain type, a pruned model and value mode.
TEST(Sgd, SparseStepEqualsDenseReference) {
    scratch_dir dir("sgd_step");
    for (int k = 0; k < 5; ++k) {
        const template_case& c = template_cases[k % 4];
        SCOPED_TRACE(k == 4 ? "valued" : c.name);
        CRF m;
        sgd_model(m, c, k == 4 ? valued5 : corpus5);
        ASSERT_EQ(m.real_valued, k == 4);
        training_run run(m);
        run.prepare_workers();
        const size_t P = (size_t)m.parameter_num;
        const std::vector<double> start = m.weights;  // [P]
        sgd_weights s;
        s.reset(m);
        s.scale = 0.7;
        for (size_t j = 0; j < P; ++j) m.weights[j] = start[j] / s.scale;
        const double eta = 0.3;

        for (int i = 0; i < m.sequence_num; ++i) {
            SCOPED_TRACE(i);
            // Dense reference: the engine on the true weights.
            const std::vector<double> stored = m.weights;
            std::vector<double> w0;
            s.true_weights(m, w0);
            std::copy(w0.begin(), w0.end(), m.weights.begin());
            std::vector<double> g(P, 0.0);
            crf_thread dense = run.workers[0];
            dense.gradient = g.data();
            const double want_loss =
                m.chain_type == chain_kind::general ? dense.seq_fx_gx(m.seq_array[i]) : dense.seq_fx_gx(m.seq1_array[i]);
            if (m.feature_map) g[P - 1] = 0.0;
            std::copy(stored.begin(), stored.end(), m.weights.begin());

            const double loss = sgd_sentence_step(run.workers[0], s, i, eta);
            EXPECT_NEAR(loss, want_loss, 1e-12 * (1.0 + fabs(want_loss)));
            for (size_t j = 0; j < P; ++j) {
                const double want = (1.0 - eta * s.lambda) * w0[j] - eta * g[j];
                ASSERT_NEAR(s.scale * m.weights[j], want, 1e-12) << j;
                ASSERT_EQ(m.gradient[j], 0.0) << j;  // the worker's buffer is clean again
            }
        }
    }
}

// One mini-batch on the team against a dense reference: the gradients of
// the batch's sentences summed at the batch's true weights w, then
// w' = (1 - eta lambda)^count w - eta sum_i g_i, for every chain type and a
// pruned model, batch after batch; every worker's buffer is clean again.
TEST(Sgd, MiniBatchEqualsDenseReference) {
    scratch_dir dir("sgd_batch");
    std::string corpus15;
    for (int k = 0; k < 3; ++k) corpus15 += std::string(corpus5) + "\n";
    for (const template_case& c : template_cases) {
        SCOPED_TRACE(c.name);
        CRF m;
        sgd_model(m, c, corpus15);
        m.thread_num = 3;
        training_run run(m);
        run.prepare_workers();
        run.add_worker_gradients();
        run.team.start(3);
        ASSERT_EQ(run.team.parts, 3);
        const size_t P = (size_t)m.parameter_num;
        sgd_weights s;
        s.reset(m);
        const double t0 = 50.0;
        double steps = 0.0;
        std::vector<int> order((size_t)m.sequence_num);
        std::iota(order.begin(), order.end(), 0);
        std::reverse(order.begin(), order.end());
        for (size_t first = 0; first + 6 <= order.size(); first += 6) {
            SCOPED_TRACE(first);
            const std::vector<int> batch(order.begin() + (long)first, order.begin() + (long)first + 6);
            // Dense reference at the true weights.
            const std::vector<double> stored = m.weights;
            std::vector<double> w0;
            s.true_weights(m, w0);
            std::copy(w0.begin(), w0.end(), m.weights.begin());
            std::vector<double> sum(P, 0.0);
            double want_loss = 0.0;
            crf_thread dense = run.workers[0];
            dense.gradient = sum.data();
            for (int i : batch)
                want_loss += m.chain_type == chain_kind::general ? dense.seq_fx_gx(m.seq_array[i]) : dense.seq_fx_gx(m.seq1_array[i]);
            if (m.feature_map) sum[P - 1] = 0.0;
            std::copy(stored.begin(), stored.end(), m.weights.begin());
            const double eta = 1.0 / (s.lambda * (t0 + steps));
            const double decay = pow(1.0 - eta * s.lambda, 6.0);

            double last = 0.0;
            const double loss = sgd_pass(run, s, batch, t0, steps, last);
            EXPECT_EQ(last, eta);
            EXPECT_NEAR(loss, want_loss, 1e-12 * (1.0 + fabs(want_loss)));
            for (size_t j = 0; j < P; ++j) ASSERT_NEAR(s.scale * m.weights[j], decay * w0[j] - eta * sum[j], 1e-12) << j;
            for (int p = 0; p < 3; ++p)
                for (size_t j = 0; j < P; ++j) ASSERT_EQ(run.workers[(size_t)p].gradient[j], 0.0) << p << " " << j;
        }
        run.team.stop();
    }
}

// A batch comes out longest first, sentences of equal length in batch order.
TEST(Sgd, BatchesGoLongestFirst) {
    scratch_dir dir("sgd_longest");
    CRF m;
    sgd_model(m, template_cases[0]);
    auto length = [&](int i) { return m.seq1_array[i].node_num; };
    std::vector<int> batch((size_t)m.sequence_num), out;
    std::iota(batch.begin(), batch.end(), 0);
    std::reverse(batch.begin(), batch.end());
    longest_first(m, batch.data(), (int)batch.size(), out);
    std::vector<int> want = batch;
    std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return length(a) > length(b); });
    EXPECT_EQ(out, want);
    EXPECT_GT(length(out.front()), length(out.back()));
}

// Enough epochs bring the objective of the kept weights within 0.5 % of the
// L-BFGS optimum of the same objective.
// On one thread (a step per sentence) and on three (mini-batches of 12
// sentences), over the five sentences repeated twenty times.
TEST(Sgd, ReachesLbfgsOptimum) {
    scratch_dir dir("sgd_optimum");
    std::string corpus100;
    for (int k = 0; k < 20; ++k) corpus100 += std::string(corpus5) + "\n";
    for (const template_case& c : template_cases)
      for (int threads : {1, 3}) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(threads);
        CRF m;
        sgd_model(m, c, corpus100);
        m.thread_num = threads;
        m.max_iter = 100;
        m.period = m.max_iter;
        training_run run(m);
        run.prepare_workers();
        testing::internal::CaptureStdout();
        run.run_sgd_epochs();
        testing::internal::GetCapturedStdout();
        const double got = objective(run);
        const double want = lbfgs_optimum(c.freq_thresh);
        EXPECT_GE(got, want * (1.0 - 1e-9));
        EXPECT_LE(got, want * 1.005) << "lbfgs " << want;
    }
}

// The calibration depends only on the data, the settings and the seed.
TEST(Sgd, CalibrationPicksTheSameOffset) {
    scratch_dir dir("sgd_calibration");
    for (const template_case& c : template_cases) {
        SCOPED_TRACE(c.name);
        double t0[2];
        std::string printed[2];
        for (int k = 0; k < 2; ++k) {
            CRF m;
            sgd_model(m, c);
            training_run run(m);
            run.prepare_workers();
            sgd_weights s;
            s.reset(m);
            sgd_order order(m.seed);
            testing::internal::CaptureStdout();
            t0[k] = calibrate_t0(run, s, order);
            printed[k] = testing::internal::GetCapturedStdout();
            for (double v : m.weights) ASSERT_EQ(v, 0.0);
        }
        EXPECT_EQ(t0[0], t0[1]);
        EXPECT_EQ(printed[0], printed[1]);
        EXPECT_TRUE(std::isfinite(t0[0]) && t0[0] >= 2.0) << t0[0];
        EXPECT_NE(printed[0].find("sgd calibration eta: "), std::string::npos) << printed[0];
    }
}

// Every seed gives a permutation; the same seed the same one, another seed
// another one.
TEST(Sgd, SeedFixesTheOrder) {
    auto shuffled = [](int seed) {
        std::vector<int> v(50);
        std::iota(v.begin(), v.end(), 0);
        sgd_order order(seed);
        order.shuffle(v);
        order.shuffle(v);
        return v;
    };
    std::vector<int> a = shuffled(1);
    EXPECT_EQ(a, shuffled(1));
    EXPECT_NE(a, shuffled(2));
    EXPECT_NE(shuffled(0), shuffled(2));
    std::vector<int> sorted = a;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(sorted[i], i);
}

// Through the built binary: the same seed and thread count give the same
// model file byte for byte, another seed another model; the epochs print
// their lines and the model tags.
TEST(Sgd, CommandLineSeedsAreReproducible) {
    scratch_dir dir("sgd_cli");
    const std::string tpl = source_path("examples/chunk-1st.tpl");
    write_file("train.tsv", tabbed(corpus5));
    const std::string common = "learn -a crf-sgd -i 5 " + tpl + " train.tsv ";
    outcome a = run_cli(common + "a.bin");
    outcome b = run_cli("learn --algorithm=4 --seed 1 -i 5 " + tpl + " train.tsv b.bin");
    outcome c = run_cli("learn -a crf-sgd -r 7 -i 5 " + tpl + " train.tsv c.bin");
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_EQ(read_file("a.bin"), read_file("b.bin"));
    EXPECT_NE(read_file("a.bin"), read_file("c.bin"));
    for (const char* name : {"d.bin", "e.bin"}) {
        outcome p = run_cli("learn -a crf-sgd -p 3 -i 5 " + tpl + " train.tsv " + name);
        ASSERT_EQ(p.status, 0) << p.out << p.err;
    }
    EXPECT_EQ(read_file("d.bin"), read_file("e.bin"));
    EXPECT_NE(a.out.find("algorithm: crf-sgd\n"), std::string::npos) << a.out;
    EXPECT_NE(a.out.find("iter: 4 obj: "), std::string::npos) << a.out;
    EXPECT_EQ(a.out.find("iter: 5 "), std::string::npos) << a.out;
    EXPECT_NE(a.out.find("sgd optimization elapse: "), std::string::npos) << a.out;
    outcome t = run_cli("test a.bin train.tsv result.txt");
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    EXPECT_NE(t.out.find("label precision:"), std::string::npos) << t.out;
}

// max_iter counts epochs; the period rule stops once the objective period
// epochs back is known and the improvement since is below eta.
TEST(Sgd, StopsAfterMaxIterOrAStalledPeriod) {
    scratch_dir dir("sgd_stop");
    struct row {
        int period;
        double eta;
        int max_iter, epochs;
    } rows[] = {{3, 1e9, 50, 4}, {1, 1e9, 50, 2}, {50, 1e9, 20, 20}, {1, -1e9, 7, 7}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.period);
        CRF m;
        sgd_model(m, template_cases[0]);
        m.period = r.period;
        m.eta = r.eta;
        m.max_iter = r.max_iter;
        training_run run(m);
        run.prepare_workers();
        testing::internal::CaptureStdout();
        run.run_sgd_epochs();
        const std::string out = testing::internal::GetCapturedStdout();
        int lines = 0;
        for (size_t at = out.find("\niter: "); at != std::string::npos; at = out.find("\niter: ", at + 1)) ++lines;
        EXPECT_EQ(lines, r.epochs) << out;
        EXPECT_NE(out.find("iter: " + std::to_string(r.epochs - 1) + " obj: "), std::string::npos) << out;
    }
}
