// Training branch of the online algorithms: 1, the averaged perceptron, and
// 2, passive-aggressive. One worker decodes and updates every sentence per
// pass; the model keeps the average of the weight vectors after every
// sentence step.
#include <climits>
#include <cmath>
#include <cstdio>

#include "model/settings.h"
#include "training/job_steps.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "training/training_run.h"

bool training_run::train_online() {
    const bool ap = algorithm == training_algorithm::ap;
    // The average divides by max_iter x sequence_num, and the worker counts
    // the steps still to come in a 32-bit countdown.
    if (!setting_usable(m, "max_iter")) return false;
    if (m.sequence_num <= 0) {
        say("no training sentences for online training\n");
        return false;
    }
    long long steps = static_cast<long long>(m.max_iter) * m.sequence_num;
    if (steps > INT_MAX) {
        say("max_iter x sequence number must not exceed %d for online training\n", INT_MAX);
        return false;
    }

    if (ap)
        say("algorithm: ap\nsequence number: %d\nparameter number: %d\nfeature frequence threshold: %d\n",
               m.sequence_num, static_cast<int>(m.parameter_num), m.freq_thresh);
    else
        say("algorithm: pa\nsequence number: %d\nparameter number: %d\nC: %g\nfeature frequence threshold: %d\n",
               m.sequence_num, static_cast<int>(m.parameter_num), m.sigma, m.freq_thresh);
    long long start = platform::clock_ms();

    // weights: [parameter_num] current weights; gradient: [parameter_num]
    // running sum of the weights after every step, weighted by countdown.
    for (long long j = 0; j < m.parameter_num; ++j) {
        m.gradient[j] = 0.0;
        m.weights[j] = 0.0;
    }
    workers[0].countdown = static_cast<int>(steps);

    double prev = 0.0;
    for (int p = 0; p < m.max_iter; ++p) {
        run_online_pass();
        double err = workers[0].obj / static_cast<double>(m.token_num);
        obj = err;
        say("iter: %d err: %lf \n", p, err);
        const double diff = relative_change(p, prev, err);
        prev = err;
        const next_step next = after_iteration(iteration_report{p, err, diff, m.parameter_num});
        if (next == next_step::cancel) return false;
        if (next == next_step::stop) break;
    }

    // Every update was weighted by the steps still to come when it was made,
    // counted to the planned end. A run stopped early by the host removes the
    // share of the steps that did not happen: the current weights, counted
    // `remaining` times, leaving the average over the steps taken (all of
    // them, remaining 0, when the run was not stopped).
    const double remaining = static_cast<double>(workers[0].countdown);
    const double taken = static_cast<double>(steps) - remaining;
    for (long long j = 0; j < m.parameter_num; ++j)
        m.weights[j] = (m.gradient[j] - remaining * m.weights[j]) / taken;

    adjust_data(m);
    say("%s optimization elapse: %g s\n", ap ? "ap" : "pa",
           (platform::clock_ms() - start) / 1000.0);
    return true;
}
