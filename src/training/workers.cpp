// Worker list, per-worker buffers and hooks, and the passes that run the
// workers on their own threads.
#include <cstdint>

#include "model/crf.h"
#include "platform/platform.h"

// Brings the worker list to the size the algorithm needs: thread_num workers
// (at least one) for likelihood training, one for online training.
void CRF::size_workers() {
    if (algorithm == 0 || algorithm == 3) {
        if (thread_num < 1) thread_num = 1;
    } else if (algorithm == 1 || algorithm == 2) {
        thread_num = 1;
    } else {
        return;
    }
    workers.resize((size_t)thread_num);
    for (int i = 0; i < thread_num; ++i) {
        workers[i].owner = this;
        workers[i].index = i;
        workers[i].obj = 0.0;
        workers[i].gradient = nullptr;
    }
}

// After packing: worker 0 shares the model's gradient; every worker gets the
// feature map and the hooks that match it and the value mode.
void CRF::prepare_workers() {
    workers[0].gradient = gradient;
    for (int i = 0; i < thread_num && i < (int)workers.size(); ++i) {
        crf_thread& w = workers[i];
        w.feature_map = feature_map;
        w.cost = real_valued ? &crf_thread::real_cost : &crf_thread::bool_cost;
        w.findex = feature_map ? &crf_thread::map_findex : &crf_thread::dir_findex;
    }
    if (algorithm == 1 || algorithm == 2)
        workers[0].countdown = (int)(uint32_t)((uint32_t)max_iter * (uint32_t)sequence_num);
}

// Likelihood training: workers 1 and up get their own gradient buffers
// (cleared by every pass).
void CRF::add_worker_gradients() {
    for (int i = 1; i < thread_num; ++i) workers[i].gradient = new double[(size_t)parameter_num];
}

// One pass of every worker, each on its own thread (a worker whose thread
// cannot be started runs on the calling thread), then the results combined
// in a fixed order: obj by worker index; gradient entry j as worker 0's value
// plus workers 1, 2, ... in index order.
void CRF::run_likelihood_pass() {
    const int n = thread_num;
    for (int i = 0; i < n; ++i)
        workers[i].handle = platform::start_thread(&thread::wrapper, static_cast<thread*>(&workers[i]));
    for (int i = 0; i < n; ++i)
        if (!workers[i].handle) workers[i].run();
    for (int i = 0; i < n; ++i) {
        if (!workers[i].handle) continue;
        platform::wait_thread(workers[i].handle);
        platform::close_thread(workers[i].handle);
        workers[i].handle = nullptr;
    }

    obj = 0.0;
    for (int i = 0; i < n; ++i) obj += workers[i].obj;
    // Worker-major loop: each entry still receives its terms in worker order,
    // so the sums equal the parameter-major order bit for bit.
    const size_t p = (size_t)parameter_num;
    for (int i = 1; i < n; ++i) {
        const double* g = workers[i].gradient;
        for (size_t j = 0; j < p; ++j) gradient[j] += g[j];
    }
}

// Online training: worker 0 runs one pass on its own thread.
void CRF::run_online_pass() {
    crf_thread& w = workers[0];
    w.handle = platform::start_thread(&thread::wrapper, static_cast<thread*>(&w));
    if (!w.handle) {
        w.run();
        return;
    }
    platform::wait_thread(w.handle);
    platform::close_thread(w.handle);
    w.handle = nullptr;
}
