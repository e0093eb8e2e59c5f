// Worker list, per-worker buffers and views, and the passes that run the
// workers.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "model/settings.h"
#include "training/crf.h"
#include "training/block_dot.h"
#include "training/kept_slots_of.h"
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
// gradient; every worker reads the model through its view, which names the
// kept slots of a pruned model.
void training_run::prepare_workers() {
    workers[0].gradient = m.gradient.data();
    const bool pruned = find_training_kept_slots(m, kept);
    for (crf_thread& w : workers) {
        w.view = m.view();
        if (pruned) w.view.kept = &kept;
    }
}

// Likelihood and stochastic gradient training: workers 1 and up get their
// own gradient buffers, +0.0 everywhere (cleared again by every likelihood
// pass, within the worker's runs once it has them).
void training_run::add_worker_gradients() {
    const size_t p = (size_t)m.parameter_num;
    gradients.clear();
    for (size_t i = 1; i < workers.size(); ++i) {
        double* g = static_cast<double*>(calloc(p ? p : 1, sizeof(double)));  // [parameter_num]
        if (!g) throw std::bad_alloc();
        gradients.emplace_back(g);
        workers[i].gradient = g;
    }
}

namespace {

// Part `part` of a team of `parts` finds the runs of workers part,
// part + parts, ...
struct runs_task {
    training_run* run;
    int parts;
    static void find(void* p, int part) {
        runs_task& t = *static_cast<runs_task*>(p);
        const int n = (int)t.run->workers.size();
        for (int i = part; i < n; i += t.parts) t.run->runs[(size_t)i] = gradient_runs(t.run->m, i, n);
    }
};

}  // namespace

// Several workers: the weight runs of every worker's sentences, found on the
// team, and each worker pointed at its own.
void training_run::find_gradient_runs() {
    runs.assign(workers.size(), std::vector<weight_run>());
    combine_cuts.clear();
    runs_task task{this, team.parts};
    team.run(&runs_task::find, &task);
    for (size_t i = 0; i < workers.size(); ++i) {
        workers[i].runs = &runs[i];
        workers[i].runs_zero = false;
    }
}

namespace {

// Entries summed and finished together, small enough to stay in cache; the
// finish's blocks.
const size_t combine_tile = finish_block;

// A worker's runs walked in increasing order: `at` is the first run that
// does not end before the current position.
struct run_cursor {
    const weight_run* at;
    const weight_run* end;

    run_cursor(const std::vector<weight_run>& runs, size_t from)
        : at(std::lower_bound(runs.data(), runs.data() + runs.size(), from,
                              [](const weight_run& r, size_t pos) { return r.end <= pos; })),
          end(runs.data() + runs.size()) {}

    // Calls f(lo, hi) for every part of the runs inside [begin, end_),
    // in increasing order, then moves past the runs that end by end_.
    template <class F>
    void each_within(size_t begin, size_t end_, F f) {
        for (const weight_run* r = at; r != end && r->begin < end_; ++r)
            f(r->begin > begin ? r->begin : begin, r->end < end_ ? r->end : end_);
        while (at != end && at->end <= end_) ++at;
    }
};

// sum[j] += g[j], then g[j] = +0.0, over [lo, hi).
void add_and_clear(double* __restrict sum, double* __restrict g, size_t lo, size_t hi) {
    for (size_t j = lo; j < hi; ++j) {
        sum[j] += g[j];
        g[j] = 0.0;
    }
}

// Gradient entries [begin, end) of the sum, tile by tile (`combine_tile`
// entries keep the running sums in cache): worker 0's buffer set to +0.0
// outside its runs (a pass clears it only within them), then the runs of
// workers 1 .. count - 1 added in worker order and cleared behind, for the
// next pass. Entry j thus receives its terms in worker order as in adding
// whole buffers: a worker that does not write j holds +0.0 there, and adding
// +0.0 changes no sum that started at +0.0 (such a sum is never -0.0). Each
// tile then gets `finish`, if any, while it is in the cache.
void combine_range(std::vector<crf_thread>& workers, int count, double* gradient, size_t begin, size_t end,
                   gradient_finish* finish) {
    std::vector<run_cursor> sums;  // [count] per worker: where its runs reach the tile
    for (int i = 0; i < count; ++i) sums.emplace_back(*workers[i].runs, begin);
    for (size_t t = begin; t < end; t += combine_tile) {
        const size_t stop = t + combine_tile < end ? t + combine_tile : end;
        size_t cleared = t;  // entries before it are done
        sums[0].each_within(t, stop, [&](size_t lo, size_t hi) {
            std::fill(gradient + cleared, gradient + lo, 0.0);
            cleared = hi;
        });
        std::fill(gradient + cleared, gradient + stop, 0.0);
        for (int i = 1; i < count; ++i) {
            double* g = workers[i].gradient;  // [parameter_num]
            sums[(size_t)i].each_within(t, stop, [&](size_t lo, size_t hi) { add_and_clear(gradient, g, lo, hi); });
        }
        if (finish) finish->range(t, stop);
    }
}

// Applies finish->range to [begin, end) tile by tile (one worker: its buffer
// is the sum).
void finish_range(gradient_finish* finish, size_t begin, size_t end) {
    for (size_t t = begin; t < end; t += combine_tile) finish->range(t, t + combine_tile < end ? t + combine_tile : end);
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

// The combining on the team: part i takes the range between cuts i and
// i + 1, summing the workers' buffers when there are several and applying
// the finish, if any.
struct training_run::combine_task {
    training_run* run;
    double* sums;  // [parameter_num] worker 0's buffer
    gradient_finish* finish;
    static void run_part(void* p, int part) {
        combine_task& t = *static_cast<combine_task*>(p);
        const std::vector<size_t>& cuts = t.run->combine_cuts;
        const size_t begin = cuts[(size_t)part], end = cuts[(size_t)part + 1];
        if (begin >= end) return;
        const int n = (int)t.run->workers.size();
        if (n >= 2)
            combine_range(t.run->workers, n, t.sums, begin, end, t.finish);
        else
            finish_range(t.finish, begin, end);
    }
};

// Cuts of [0, size) for `pieces` parts of the combining: of equal combining
// work with several workers, else of equal length, every cut moved to a
// multiple of finish_block so that each tile of the finish starts on one.
std::vector<size_t> training_run::make_combine_cuts(size_t size, int pieces) const {
    std::vector<size_t> cuts;
    if (workers.size() >= 2) {
        cuts = balanced_cuts(runs, size, pieces);
    } else {
        cuts.assign((size_t)pieces + 1, size);
        for (int k = 0; k < pieces; ++k) cuts[(size_t)k] = size * (size_t)k / (size_t)pieces;
    }
    for (size_t& c : cuts) c = std::min(size, (c + finish_block / 2) / finish_block * finish_block);
    cuts.back() = size;
    return cuts;
}

// One pass of every worker on the team (all on the calling thread when it
// has no helpers), then the results combined in a fixed order: obj by
// worker index; gradient entry j as worker 0's value plus workers 1, 2, ...
// in index order. The combining, and the finish's ranges tile by tile
// behind it, are split by entry ranges over the team; the finish's serial
// part follows on the calling thread.
void training_run::run_likelihood_pass(gradient_finish* finish) {
    const int n = (int)workers.size();
    if (n >= 2 && runs.size() != workers.size()) find_gradient_runs();
    pass_task task{&workers, team.parts};
    team.run(&pass_task::run, &task);

    obj = 0.0;
    for (int i = 0; i < n; ++i) obj += workers[i].obj;
    const size_t p = (size_t)m.parameter_num;
    double* g0 = m.gradient.data();  // [parameter_num] worker 0's buffer, receives the sums
    if (n >= 2 || finish) {
        if (team.parts > 1 && p >= team.min_split) {
            if (combine_cuts.size() != (size_t)team.parts + 1) combine_cuts = make_combine_cuts(p, team.parts);
            combine_task t{this, g0, finish};
            team.run(&combine_task::run_part, &t);
        } else if (n >= 2) {
            combine_range(workers, n, g0, 0, p, finish);
        } else {
            finish_range(finish, 0, p);
        }
    }
    if (finish) finish->serial();
    for (int i = 1; i < n; ++i) workers[i].runs_zero = true;
}

// Online training: worker 0 runs one pass on the calling thread.
void training_run::run_online_pass() { workers[0].run(); }
