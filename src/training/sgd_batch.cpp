// A pass of stochastic gradient training over a list of sentences: one step
// per sentence on one worker, or deterministic mini-batches on the team.
#include <cmath>

#include "model/crf.h"
#include "training/crf_thread.h"
#include "training/parallel_for.h"
#include "training/sgd.h"
#include "training/training_run.h"

namespace {

// Below this the scale is folded into the stored weights, long before the
// stored values could overflow.
const double smallest_scale = 1e-9;

// Sentences per worker in one mini-batch: two even out the lengths a little;
// larger batches converge more slowly per epoch (their summed gradients move
// the shared weights, such as the transitions, too far at once).
const int sentences_per_worker = 2;

// A run starting at weight j belongs to part (j / owner_block) mod parts:
// blocks of four cache lines dealt round the parts, so that the features
// spread over them.
const int owner_block = 32;

inline int owner_of(int j, int parts) { return (j / owner_block) % parts; }

double rate(const sgd_weights& s, double t0, double t) {
    return std::isinf(t0) ? 0.0 : 1.0 / (s.lambda * (t0 + t));
}

void renormalise(CRF& m, sgd_weights& s) {
    if (s.scale >= smallest_scale) return;
    for (double& v : m.weights) v *= s.scale;
    s.scale = 1.0;
}

struct batch_task {
    training_run* run;
    const int* batch;  // [count] sentence indices
    int count;
    int parts;     // team parts, one worker each
    double scale;  // of the batch's weights
    double gain;   // step of the stored weights per unit of gradient

    // Part p: the gradients of sentences p, p + T, ... of the batch into
    // worker p's buffer and their runs of weights split by owner.
    static void gradients(void* context, int part) {
        batch_task& b = *static_cast<batch_task*>(context);
        crf_thread& w = b.run->workers[part];
        const int parts = b.parts;
        w.touched.clear();
        w.batch_loss = 0.0;
        for (int k = part; k < b.count; k += parts) w.batch_loss += sentence_gradient(w, b.batch[k], b.scale);
        w.owned.resize((size_t)parts);
        for (std::vector<weight_run>& o : w.owned) o.clear();
        for (const weight_run& r : w.touched) w.owned[owner_of(r.start, parts)].push_back(r);
    }

    // Part p: the runs it owns moved by every worker's buffer, read in
    // place, in worker order, leaving the buffers zero. A run belongs to
    // one owner, so each weight is written by one part.
    static void update(void* context, int part) {
        batch_task& b = *static_cast<batch_task*>(context);
        double* v = b.run->m.weights.data();  // [parameter_num] stored weights
        for (int p = 0; p < b.parts; ++p) {
            crf_thread& w = b.run->workers[p];
            for (const weight_run& r : w.owned[part]) apply_run(v, w.gradient, r, b.gain);
        }
    }
};

double single_pass(training_run& run, sgd_weights& s, const std::vector<int>& order, double t0, double& steps,
                   double& eta) {
    double loss = 0.0;
    for (int i : order) {
        eta = rate(s, t0, steps);
        loss += sgd_sentence_step(run.workers[0], s, i, eta);
        steps += 1.0;
        renormalise(run.m, s);
    }
    return loss;
}

}  // namespace

double sgd_pass(training_run& run, sgd_weights& s, const std::vector<int>& order, double t0, double& steps,
                double& eta) {
    const int parts = run.team.parts;
    if (parts <= 1) return single_pass(run, s, order, t0, steps, eta);
    CRF& m = run.m;
    const int size = sentences_per_worker * parts;
    double loss = 0.0;
    for (size_t first = 0; first < order.size(); first += (size_t)size) {
        const int count = (int)std::min(order.size() - first, (size_t)size);
        eta = rate(s, t0, steps);
        batch_task b{&run, &order[first], count, parts, s.scale, 0.0};
        run.team.run(&batch_task::gradients, &b);
        // The decay of `count` steps at this batch's rate, then the summed
        // gradient: scale' = scale (1 - eta lambda)^count, v -= (eta / scale') g.
        for (int k = 0; k < count; ++k) s.scale *= 1.0 - eta * s.lambda;
        b.gain = eta / s.scale;
        run.team.run(&batch_task::update, &b);
        if (s.collect >= 0) m.weights[s.collect] = 0.0;
        for (int p = 0; p < parts; ++p) loss += run.workers[p].batch_loss;
        steps += count;
        renormalise(m, s);
    }
    return loss;
}
