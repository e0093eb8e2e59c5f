#ifndef BRISKO_PLATFORM_PROGRESS_H
#define BRISKO_PLATFORM_PROGRESS_H

// What a training run reports after every iteration, for a host that
// follows the run or ends it early.
struct iteration_report {
    int iteration;              // 0, 1, ...
    double objective;           // likelihood training: penalised objective; online: error rate of the pass
    double diff;                // relative change of the objective from the previous iteration (1 at first)
    long long active_features;  // weights that are not zero (crf-l1), else all weights
};

// Called by the training loop after each iteration has been printed. A
// nonzero result stops the training there; the model is then written from
// the weights as they are, as when max_iter is reached.
typedef int (*iteration_callback)(void* data, const iteration_report* report);

// The hook of one run: a callback and its data, or none.
struct progress_hook {
    iteration_callback callback = nullptr;
    void* data = nullptr;

    // A flag the host sets (from a signal handler, say) to end the run as a
    // failure at the next safe point: no model is written, the old one stays.
    const volatile int* cancel_flag = nullptr;

    // True when the host asked to stop.
    bool stop_requested(const iteration_report& report) const {
        return callback && callback(data, &report) != 0;
    }
    // True when the host asked to abandon the run.
    bool cancelled() const { return cancel_flag && *cancel_flag != 0; }
};

// False, with a message, when the host has asked to abandon the job
// (progress.cancel_flag): the training then ends without a model.
bool still_wanted(const progress_hook& progress);

#endif
