// A pass of stochastic gradient training over a list of sentences: one step
// per sentence on one worker, or deterministic mini-batches on the team.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "training/crf.h"
#include "training/crf_thread.h"
#include "training/block_dot.h"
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

// A piece of a run starting at weight j belongs to share (j / owner_block)
// mod shares: blocks of four cache lines dealt round the shares, so that
// the features spread over them. A mini-batch's update has
// shares_per_part shares per part, taken by the parts as they come free,
// so that a part held up elsewhere does not hold up the others.
const int owner_block = 32;
const int shares_per_part = 4;

inline int owner_of(int j, int shares) { return (j / owner_block) % shares; }

// Worker w's gradient of one sentence, for the runs it touched, moved out
// into the sentence's outbox split by the part that owns the weights, and
// cleared, while it is still in this core's cache. A run is cut into pieces
// of owner_block weights from its start (the same cuts for every sentence),
// each piece owned by its start, so that long runs such as the transitions
// spread over the parts; a piece whose values are all zero (a repeat
// already moved, or no change) is left out.
void pack(crf_thread& w, sgd_outbox& box, int shares) {
    box.owned.resize((size_t)shares);
    for (owned_runs& o : box.owned) {
        o.runs.clear();
        o.used = 0;
    }
    double* g = w.gradient;  // [parameter_num]
    for (const slot_run& r : w.touched) {
        for (int at = 0; at < r.count; at += owner_block) {
            const slot_run piece{r.start + at, std::min(owner_block, r.count - at)};
            owned_runs& o = box.owned[(size_t)owner_of(piece.start, shares)];
            if (o.values.size() < o.used + (size_t)piece.count)
                o.values.resize(std::max(o.used + (size_t)piece.count, 2 * o.values.size()));
            double* x = o.values.data() + o.used;  // [piece.count]
            double* gp = g + piece.start;
            bool any = false;
            for (int u = 0; u < piece.count; ++u) {
                x[u] = gp[u];
                any = any || gp[u] != 0.0;
                gp[u] = 0.0;
            }
            if (!any) continue;
            o.runs.push_back(piece);
            o.used += (size_t)piece.count;
        }
    }
}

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
    const int* sentences;        // [count] the batch, longest first
    int count;
    std::vector<sgd_outbox>* outboxes;  // [>= count] one per sentence of the batch
    std::atomic<int> next;       // the next sentence to take
    std::atomic<int> next_share; // the next share of the weights to update
    int shares;    // shares of the weights, shares_per_part per team part
    double scale;  // of the batch's weights
    double gain;   // step of the stored weights per unit of gradient

    // Every part takes the batch's sentences one at a time, longest first,
    // and moves each one's gradient into that sentence's outbox: which part
    // scores which sentence changes no result.
    static void gradients(void* context, int part) {
        batch_task& b = *static_cast<batch_task*>(context);
        crf_thread& w = b.run->workers[part];
        for (int k = b.next.fetch_add(1); k < b.count; k = b.next.fetch_add(1)) {
            sgd_outbox& box = (*b.outboxes)[(size_t)k];
            w.touched.clear();
            box.loss = sentence_gradient(w, b.sentences[k], b.scale);
            pack(w, box, b.shares);
        }
    }

    // Every part takes shares of the weights one at a time and moves the
    // share's weights by every sentence's values, in batch order. A weight
    // belongs to one share, so each is written by one part.
    static void update(void* context, int) {
        batch_task& b = *static_cast<batch_task*>(context);
        for (int q = b.next_share.fetch_add(1); q < b.shares; q = b.next_share.fetch_add(1)) apply_share(b, q);
    }

    static void apply_share(batch_task& b, int share) {
        double* v = b.run->m.weights.data();  // [parameter_num] stored weights
        const double gain = b.gain;
        for (int k = 0; k < b.count; ++k) {
            const owned_runs& o = (*b.outboxes)[(size_t)k].owned[(size_t)share];
            const double* x = o.values.data();  // [o.used]
            for (const slot_run& r : o.runs) {
                double* vr = v + r.start;
                for (int u = 0; u < r.count; ++u) vr[u] -= gain * x[u];
                x += r.count;
            }
        }
    }
};

// The losses of a list of sentences at fixed weights: the parts take the
// sentences one at a time, clearing their buffers after each, and the
// losses are added in list order.
struct loss_task {
    training_run* run;
    const std::vector<int>* order;
    std::vector<double>* losses;  // [order size]
    std::atomic<size_t> next;
    double scale;

    static void score(void* context, int part) {
        loss_task& t = *static_cast<loss_task*>(context);
        crf_thread& w = t.run->workers[part];
        const size_t n = t.order->size();
        for (size_t k = t.next.fetch_add(1); k < n; k = t.next.fetch_add(1)) {
            w.touched.clear();
            (*t.losses)[k] = sentence_gradient(w, (*t.order)[k], t.scale);
            for (const slot_run& r : w.touched) std::fill(w.gradient + r.start, w.gradient + r.start + r.count, 0.0);
        }
    }
};

double loss_pass(training_run& run, const sgd_weights& s, const std::vector<int>& order, double& steps,
                 double& eta) {
    std::vector<double> losses(order.size());
    loss_task t{&run, &order, &losses, {0}, s.scale};
    run.team.run(&loss_task::score, &t);
    steps += (double)order.size();
    eta = 0.0;
    return parallel::add_in_order(losses.data(), losses.size());
}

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

void longest_first(const CRF& m, const int* batch, int count, std::vector<int>& out) {
    auto length = [&m](int i) { return visit_sentence(m, i, [](const auto& s) { return s.node_num; }); };
    // An insertion sort: stable, without the scratch buffer of a library
    // stable sort, and short for the few sentences of a batch.
    out.assign(batch, batch + count);
    for (int k = 1; k < count; ++k) {
        const int i = out[(size_t)k];
        int at = k;
        for (; at > 0 && length(out[(size_t)at - 1]) < length(i); --at) out[(size_t)at] = out[(size_t)at - 1];
        out[(size_t)at] = i;
    }
}

double sgd_pass(training_run& run, sgd_weights& s, const std::vector<int>& order, double t0, double& steps,
                double& eta) {
    const int parts = run.team.parts;
    if (parts <= 1) return single_pass(run, s, order, t0, steps, eta);
    CRF& m = run.m;
    if (std::isinf(t0)) return loss_pass(run, s, order, steps, eta);
    const int size = sentences_per_worker * parts;
    double loss = 0.0;
    std::vector<int> batch;                          // [size] this batch, longest first
    std::vector<sgd_outbox> outboxes((size_t)size);  // [size] reused from batch to batch
    for (size_t first = 0; first < order.size(); first += (size_t)size) {
        const int count = (int)std::min(order.size() - first, (size_t)size);
        eta = rate(s, t0, steps);
        longest_first(m, &order[first], count, batch);
        batch_task b{&run, batch.data(), count, &outboxes, {0}, {0}, shares_per_part * parts, s.scale, 0.0};
        run.team.run(&batch_task::gradients, &b);
        // The decay of `count` steps at this batch's rate, then the summed
        // gradient: scale' = scale (1 - eta lambda)^count, v -= (eta / scale') g.
        for (int k = 0; k < count; ++k) s.scale *= 1.0 - eta * s.lambda;
        b.gain = eta / s.scale;
        run.team.run(&batch_task::update, &b);
        if (s.collect >= 0) m.weights[s.collect] = 0.0;
        for (int k = 0; k < count; ++k) loss += outboxes[(size_t)k].loss;
        steps += count;
        renormalise(m, s);
    }
    return loss;
}
