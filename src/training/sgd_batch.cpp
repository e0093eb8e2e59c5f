// A pass of stochastic gradient training over a list of sentences: one step
// per sentence on one worker, or deterministic mini-batches on the team.
#include <algorithm>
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

// A piece of a run starting at weight j belongs to part (j / owner_block)
// mod parts: blocks of four cache lines dealt round the parts, so that the
// features spread over them.
const int owner_block = 32;

inline int owner_of(int j, int parts) { return (j / owner_block) % parts; }

// Worker w's gradient, for the runs it touched, moved out to the parts that
// own the weights and cleared, while it is still in this core's cache. A
// run is cut into pieces of owner_block weights from its start (the same
// cuts in every worker), each piece owned by its start, so that long runs
// such as the transitions spread over the parts; a piece whose values are
// all zero (a repeat already moved, or no change) is left out.
void pack(crf_thread& w, int parts) {
    w.owned.resize((size_t)parts);
    for (owned_runs& o : w.owned) {
        o.runs.clear();
        o.used = 0;
    }
    size_t total = 0;
    for (const weight_run& r : w.touched) total += (size_t)r.count;
    double* g = w.gradient;  // [parameter_num]
    for (const weight_run& r : w.touched) {
        for (int at = 0; at < r.count; at += owner_block) {
            const weight_run piece{r.start + at, std::min(owner_block, r.count - at)};
            owned_runs& o = w.owned[(size_t)owner_of(piece.start, parts)];
            if (o.values.size() < o.used + (size_t)piece.count) o.values.resize(std::max(total, 2 * o.values.size()));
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
    const sgd_deal* deal;  // the batch's sentences, dealt to the parts
    int parts;     // team parts, one worker each
    double scale;  // of the batch's weights
    double gain;   // step of the stored weights per unit of gradient

    // Part p: the gradients of the sentences dealt to p into worker p's
    // buffer and their runs of weights split by owner.
    static void gradients(void* context, int part) {
        batch_task& b = *static_cast<batch_task*>(context);
        crf_thread& w = b.run->workers[part];
        const int parts = b.parts;
        const sgd_deal& d = *b.deal;
        w.touched.clear();
        w.batch_loss = 0.0;
        for (int k = d.first[part]; k < d.first[part + 1]; ++k)
            w.batch_loss += sentence_gradient(w, d.sentences[k], b.scale);
        pack(w, parts);
    }

    // Part p: the weights it owns moved by every worker's packed values, in
    // worker order. A weight belongs to one owner, so each is written by
    // one part.
    static void update(void* context, int part) {
        batch_task& b = *static_cast<batch_task*>(context);
        double* v = b.run->m.weights.data();  // [parameter_num] stored weights
        const double gain = b.gain;
        for (int p = 0; p < b.parts; ++p) {
            const owned_runs& o = b.run->workers[p].owned[(size_t)part];
            const double* x = o.values.data();  // [o.used]
            for (const weight_run& r : o.runs) {
                double* vr = v + r.start;
                for (int u = 0; u < r.count; ++u) vr[u] -= gain * x[u];
                x += r.count;
            }
        }
    }
};

// The losses of a list of sentences at fixed weights: part p scores the
// p-th of `parts` consecutive shares, clearing its buffer after each
// sentence, and the parts' sums are added in part order.
struct loss_task {
    training_run* run;
    const std::vector<int>* order;
    double scale;

    static void score(void* context, int part) {
        loss_task& t = *static_cast<loss_task*>(context);
        crf_thread& w = t.run->workers[part];
        size_t begin, end;
        parallel::part_range(t.order->size(), 1, part, t.run->team.parts, begin, end);
        w.batch_loss = 0.0;
        for (size_t k = begin; k < end; ++k) {
            w.touched.clear();
            w.batch_loss += sentence_gradient(w, (*t.order)[k], t.scale);
            for (const weight_run& r : w.touched) std::fill(w.gradient + r.start, w.gradient + r.start + r.count, 0.0);
        }
    }
};

double loss_pass(training_run& run, const sgd_weights& s, const std::vector<int>& order, double& steps,
                 double& eta) {
    loss_task t{&run, &order, s.scale};
    run.team.run(&loss_task::score, &t);
    double loss = 0.0;
    for (int p = 0; p < run.team.parts; ++p) loss += run.workers[p].batch_loss;
    steps += (double)order.size();
    eta = 0.0;
    return loss;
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

void sgd_deal::deal(const CRF& m, const int* batch, int count, int parts) {
    // Longest first, ties in batch order.
    by_length.assign(batch, batch + count);
    auto length = [&m](int i) { return m.chain_type == 2 ? m.seq_array[i].node_num : m.seq1_array[i].node_num; };
    std::stable_sort(by_length.begin(), by_length.end(), [&](int a, int b) { return length(a) > length(b); });
    // Each to the part with the fewest tokens so far, the lowest on a tie.
    load.assign((size_t)parts, 0);
    part_of.resize((size_t)count);
    first.assign((size_t)parts + 1, 0);
    for (int k = 0; k < count; ++k) {
        const int p = (int)(std::min_element(load.begin(), load.end()) - load.begin());
        load[(size_t)p] += length(by_length[(size_t)k]);
        part_of[(size_t)k] = p;
        ++first[(size_t)p + 1];
    }
    for (int p = 0; p < parts; ++p) first[(size_t)p + 1] += first[(size_t)p];
    // Counting sort by part, keeping the longest-first order within a part.
    sentences.resize((size_t)count);
    fill = first;
    for (int k = 0; k < count; ++k) sentences[(size_t)fill[(size_t)part_of[(size_t)k]]++] = by_length[(size_t)k];
}

double sgd_pass(training_run& run, sgd_weights& s, const std::vector<int>& order, double t0, double& steps,
                double& eta) {
    const int parts = run.team.parts;
    if (parts <= 1) return single_pass(run, s, order, t0, steps, eta);
    CRF& m = run.m;
    if (std::isinf(t0)) return loss_pass(run, s, order, steps, eta);
    const int size = sentences_per_worker * parts;
    double loss = 0.0;
    sgd_deal deal;
    for (size_t first = 0; first < order.size(); first += (size_t)size) {
        const int count = (int)std::min(order.size() - first, (size_t)size);
        eta = rate(s, t0, steps);
        deal.deal(m, &order[first], count, parts);
        batch_task b{&run, &deal, parts, s.scale, 0.0};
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
