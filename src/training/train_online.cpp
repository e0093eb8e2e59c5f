// Training branch of the online algorithms: 1, the averaged perceptron, and
// 2, passive-aggressive. One worker decodes and updates every sentence per
// pass; the model keeps the average of the weight vectors after every
// sentence step.
#include <climits>
#include <cmath>
#include <cstdio>

#include "interface/settings.h"
#include "model/crf.h"
#include "platform/messages.h"
#include "platform/platform.h"

bool CRF::train_online() {
    // The average divides by max_iter x sequence_num, and the worker counts
    // the steps still to come in a 32-bit countdown.
    if (!setting_usable(*this, "max_iter")) return false;
    if (sequence_num <= 0) {
        say("no training sentences for online training\n");
        return false;
    }
    long long steps = static_cast<long long>(max_iter) * sequence_num;
    if (steps > INT_MAX) {
        say("max_iter x sequence number must not exceed %d for online training\n", INT_MAX);
        return false;
    }

    if (algorithm == 1)
        say("algorithm: ap\nsequence number: %d\nparameter number: %d\nfeature frequence threshold: %d\n",
               sequence_num, static_cast<int>(parameter_num), freq_thresh);
    else
        say("algorithm: pa\nsequence number: %d\nparameter number: %d\nC: %g\nfeature frequence threshold: %d\n",
               sequence_num, static_cast<int>(parameter_num), sigma, freq_thresh);
    long long start = platform::clock_ms();

    // weights: [parameter_num] current weights; gradient: [parameter_num]
    // running sum of the weights after every step, weighted by countdown.
    for (long long j = 0; j < parameter_num; ++j) {
        gradient[j] = 0.0;
        weights[j] = 0.0;
    }
    workers[0].countdown = static_cast<int>(steps);

    double prev = 0.0;
    for (int p = 0; p < max_iter; ++p) {
        run_online_pass();
        double err = workers[0].obj / static_cast<double>(token_num);
        obj = err;
        say("iter: %d err: %lf \n", p, err);
        say_flush();
        double diff = p == 0 ? 1.0 : (prev != 0.0 ? fabs((prev - err) / prev) : fabs(err));
        prev = err;
        if (progress.stop_requested(iteration_report{p, err, diff, parameter_num})) break;
    }

    // Every update was weighted by the steps still to come when it was made,
    // counted to the planned end. A run stopped early by the host removes the
    // share of the steps that did not happen: the current weights, counted
    // `remaining` times, leaving the average over the steps taken.
    const long long remaining = workers[0].countdown;
    const double taken = static_cast<double>(steps - remaining);
    if (remaining == 0) {
        const double total = static_cast<double>(steps);
        for (long long j = 0; j < parameter_num; ++j) weights[j] = gradient[j] / total;
    } else {
        for (long long j = 0; j < parameter_num; ++j)
            weights[j] = (gradient[j] - static_cast<double>(remaining) * weights[j]) / taken;
    }

    adjust_data();
    say("%s optimization elapse: %g s\n", algorithm == 1 ? "ap" : "pa",
           (platform::clock_ms() - start) / 1000.0);
    return true;
}
