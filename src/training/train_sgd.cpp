// Training branch of algorithm 4: the L2-penalised likelihood of algorithm 0
// minimised by stochastic gradient descent over the sentences, with the
// learning rate eta_t = 1 / (lambda (t0 + t)) and t0 calibrated first.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "training/job_steps.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "training/sgd.h"
#include "training/training_run.h"

namespace {

// The stopping rule over the epochs' objectives: improvement over the
// objective `period` epochs back below eta.
bool stalled(const std::vector<double>& objectives, int period, double eta) {
    const size_t k = objectives.size();
    if ((int)k <= period) return false;
    const double now = objectives[k - 1], then = objectives[k - 1 - (size_t)period];
    return (then - now) / fabs(now) < eta;
}

// Workers 1 and up write zeros over their whole gradient buffers
// ([parameter_num] each) on their own threads, before the first epoch. A
// stochastic gradient worker's sentences reach nearly every page anyway;
// writing them first spares the later read-then-write of each page its
// copy-on-write fault, with the address-translation flush on every core
// that such a fault costs a process of many threads.
struct touch_task {
    training_run* run;
    static void write_zeros(void* context, int part) {
        training_run& r = *static_cast<touch_task*>(context)->run;
        if (part < 1 || (size_t)part >= r.workers.size()) return;
        memset(r.workers[(size_t)part].gradient, 0, sizeof(double) * (size_t)r.m.parameter_num);
    }
};

}  // namespace

bool training_run::train_sgd() {
    say("algorithm: crf-sgd\nsequence number: %d\nparameter number: %d\nsigma: %g\nfeature frequence threshold: %d\n",
        m.sequence_num, (int)m.parameter_num, m.sigma, m.freq_thresh);
    const long long start = platform::clock_ms();
    if (!run_sgd_epochs()) return false;
    adjust_data(m);
    say("sgd optimization elapse: %g s\n", (platform::clock_ms() - start) / 1000.0);
    return true;
}

bool training_run::run_sgd_epochs() {
    sgd_weights s;
    s.reset(m);
    if (m.sequence_num <= 0 || m.max_iter <= 0) return true;
    add_worker_gradients();
    team.start(m.thread_num);
    touch_task touch{this};
    team.run(&touch_task::write_zeros, &touch);

    sgd_order order(m.seed);
    const double t0 = calibrate_t0(*this, s, order);
    std::vector<int> sentences((size_t)m.sequence_num);  // [sequence_num] this epoch's order
    std::iota(sentences.begin(), sentences.end(), 0);
    std::vector<double> objectives;    // [epochs so far]
    std::vector<double> best_weights;  // [parameter_num] true weights of the best epoch so far
    double best = INFINITY;
    double steps = 0.0;
    for (int k = 0; k < m.max_iter; ++k) {
        order.shuffle(sentences);
        double eta = 0.0;
        const double loss = sgd_pass(*this, s, sentences, t0, steps, eta);
        obj = loss + s.norm2(m, &team) / (2.0 * m.sigma);
        const double diff = relative_change(k, k == 0 ? 0.0 : objectives.back(), obj);
        objectives.push_back(obj);
        say("iter: %d obj: %lf diff: %lf eta: %g\n", k, obj, diff, eta);
        if (obj < best) {
            best = obj;
            s.true_weights(m, best_weights, &team);
        }
        // The host sees every epoch, the last one included.
        const next_step next = after_iteration(iteration_report{k, obj, diff, m.parameter_num});
        if (next == next_step::cancel) {
            team.stop();
            return false;
        }
        if (next == next_step::stop || stalled(objectives, m.period, m.eta)) break;
    }
    team.stop();
    // No finite objective: the weights as they are.
    if (best_weights.empty()) s.true_weights(m, best_weights);
    // Copied into place: the workers' views point at the weights' storage.
    std::copy(best_weights.begin(), best_weights.end(), m.weights.begin());
    return true;
}
