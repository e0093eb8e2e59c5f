// Worker list, per-worker buffers and views, and the passes that run the
// workers.
#include "interface/settings.h"
#include "model/crf.h"
#include "training/parallel_for.h"
#include "training/training_run.h"

// Brings the worker list to the size the algorithm needs: thread_num workers
// (at least one) for likelihood and stochastic gradient training, one for
// online training.
void training_run::size_workers() {
    if (uses_threads(algorithm)) {
        m.thread_num = clamp_setting("thread_num", m.thread_num);
    } else {
        m.thread_num = 1;
    }
    workers.assign((size_t)m.thread_num, crf_thread());
    for (int i = 0; i < m.thread_num; ++i) {
        workers[i].owner = &m;
        workers[i].algorithm = algorithm;
        workers[i].index = i;
    }
}

// After packing, with the weights allocated: worker 0 adds into the model's
// gradient; every worker reads the model through its view.
void training_run::prepare_workers() {
    workers[0].gradient = m.gradient.data();
    for (crf_thread& w : workers) w.view = m.view();
}

// Likelihood training: workers 1 and up get their own gradient buffers
// (cleared by every pass).
void training_run::add_worker_gradients() {
    gradients.assign(workers.size() - 1, std::vector<double>((size_t)m.parameter_num));
    for (size_t i = 1; i < workers.size(); ++i) workers[i].gradient = gradients[i - 1].data();
}

namespace {

// Adds the gradients of workers 1 .. count - 1 into gradient[begin, end) (worker
// 0's buffer), entry j receiving its terms in worker order. Tiles of
// `combine_tile` entries keep the running sums in cache while every worker's
// buffer is read once.
void combine_range(std::vector<crf_thread>& workers, int count, double* gradient, size_t begin,
                   size_t end) {
    const size_t combine_tile = 1024;
    for (size_t t = begin; t < end; t += combine_tile) {
        const size_t stop = t + combine_tile < end ? t + combine_tile : end;
        for (int i = 1; i < count; ++i) {
            const double* g = workers[i].gradient;  // [parameter_num]
            for (size_t j = t; j < stop; ++j) gradient[j] += g[j];
        }
    }
}

// Part `part` of a team of `parts` runs workers part, part + parts, ...
// (each worker's result depends only on its own share).
struct pass_task {
    std::vector<crf_thread>* workers;
    int parts;
    static void run(void* p, int part) {
        pass_task& t = *static_cast<pass_task*>(p);
        for (size_t i = (size_t)part; i < t.workers->size(); i += (size_t)t.parts) (*t.workers)[i].run();
    }
};

}  // namespace

// One pass of every worker on the team (all on the calling thread when it
// has no helpers), then the results combined in a fixed order: obj by
// worker index; gradient entry j as worker 0's value plus workers 1, 2, ...
// in index order. The combining is split by entry ranges over the team.
void training_run::run_likelihood_pass() {
    const int n = (int)workers.size();
    pass_task task{&workers, team.parts};
    team.run(&pass_task::run, &task);

    obj = 0.0;
    for (int i = 0; i < n; ++i) obj += workers[i].obj;
    if (n < 2) return;
    double* g0 = m.gradient.data();  // [parameter_num] worker 0's buffer, receives the sums
    parallel::for_ranges(&team, (size_t)m.parameter_num, [&](size_t begin, size_t end) {
        combine_range(workers, n, g0, begin, end);
    });
}

// Online training: worker 0 runs one pass on the calling thread.
void training_run::run_online_pass() { workers[0].run(); }
