// A pass of stochastic gradient training over a list of sentences: one step
// per sentence on one worker, or deterministic mini-batches on the team.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>

#include "training/crf.h"
#include "training/crf_thread.h"
#include "training/block_dot.h"
#include "training/phase_ticket.h"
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

// The weights are cut into blocks of owner_block weights aligned in
// memory (eight cache lines of 64 bytes), dealt round the shares so that
// the features spread over them: block q belongs to share q mod shares. A
// mini-batch's update has shares_per_part shares per part, taken by the
// parts as they come free, so that a part held up elsewhere does not hold
// up the others.
const size_t owner_block = 64;
const int shares_per_part = 4;

// Index offset of the aligned blocks: weight j lies in block
// (j + base) / owner_block, so that every block starts on a
// 512-byte boundary of the weights' storage (v [parameter_num]).
size_t block_base(const double* v) {
    return ((uintptr_t)v / sizeof(double)) % owner_block;
}

// Worker w's gradient of one sentence, for the runs it touched, appended to
// its part's outbox split by the share that owns the weights, and cleared,
// while it is still in this core's cache; `spans` ([shares]) gets where the
// sentence's runs lie. A run is cut at the block boundaries, each piece
// owned by its block's share, so that long runs such as the transitions
// spread over the parts and no two shares write one cache line; a piece
// whose values are all zero (a repeat already moved, or no change) is left
// out.
void pack(crf_thread& w, sgd_outbox& box, std::vector<sgd_span>& spans, size_t base) {
    const size_t shares = box.owned.size();
    for (size_t q = 0; q < shares; ++q) {
        spans[q].run_begin = (unsigned)box.owned[q].runs.size();
        spans[q].value_begin = box.owned[q].used;
    }
    double* g = w.gradient;  // [parameter_num]
    for (const slot_run& r : w.touched) {
        const size_t end = (size_t)r.start + (size_t)r.count;
        for (size_t at = (size_t)r.start; at < end;) {
            const size_t block = (at + base) / owner_block;
            const size_t stop = std::min(end, (block + 1) * owner_block - base);
            const slot_run piece{(int)at, (int)(stop - at)};
            at = stop;
            owned_runs& o = box.owned[block % shares];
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
    for (size_t q = 0; q < shares; ++q) spans[q].run_end = (unsigned)box.owned[q].runs.size();
}

double rate(const sgd_weights& s, double t0, double t) {
    return std::isinf(t0) ? 0.0 : 1.0 / (s.lambda * (t0 + t));
}

void renormalise(CRF& m, sgd_weights& s) {
    if (s.scale >= smallest_scale) return;
    for (double& v : m.weights) v *= s.scale;
    s.scale = 1.0;
}

// One pass of mini-batches on the team, as one task of the team: every
// part takes items of the phases in turn, two phases per batch, and the
// part that completes a phase's last item does the serial step after it.
// Phase 2b scores the sentences of batch b, one item per sentence, longest
// first, each one's gradient moved into the scoring part's outbox (which
// part scores which sentence changes no result). Phase 2b + 1 moves the
// weights, one item per share: a share's weights by every sentence's
// values, in batch order. A weight belongs to one share, and a share's
// blocks are whole cache lines, so each line of the weights is written by
// one part in a phase.
struct batch_pass {
    training_run* run;
    sgd_weights* s;
    const std::vector<int>* order;
    double t0;
    double* steps;
    double* eta;
    int size;     // sentences per batch
    int shares;   // shares of the weights, shares_per_part per team part
    size_t base;  // index offset of the weights' aligned blocks
    std::vector<int> batch;                    // [size] this batch, longest first
    std::vector<sgd_outbox> outboxes;          // [parts] one per part
    std::vector<sgd_sentence_part> sentences;  // [size] one per sentence of the batch
    phase_ticket ticket;
    std::atomic<bool> over{false};

    // Written by the part that completes a phase, read in the next one.
    long long number = 0;  // the batch's number in the pass
    size_t first = 0;      // the batch's first sentence in `order`
    int count = 0;         // the batch's sentences
    double scale = 1.0;    // of the batch's weights
    double gain = 0.0;     // step of the stored weights per unit of gradient
    double loss = 0.0;     // of the batches done

    // A part that runs out of memory closes the pass, so that the others
    // stop waiting for its item, and the team reports it.
    static void work(void* context, int part) {
        batch_pass& b = *static_cast<batch_pass*>(context);
        auto closed = [&b] { return b.over.load(std::memory_order_acquire); };
        try {
            for (;;) {
                const phase_ticket::item it = b.ticket.take(closed);
                if (it.index >= it.count) return;
                if (it.phase % 2 == 0)
                    b.score(part, it.index);
                else
                    b.apply_share(it.index);
                if (b.ticket.finish(it) && !closed()) b.next_phase(it.phase);
            }
        } catch (const std::bad_alloc&) {
            b.over.store(true, std::memory_order_release);
            b.ticket.wake_sleepers();
            throw;
        }
    }

    void score(int part, int k) {
        crf_thread& w = run->workers[(size_t)part];
        sgd_outbox& box = outboxes[(size_t)part];
        if (box.batch != number) {
            for (owned_runs& o : box.owned) {
                o.runs.clear();
                o.used = 0;
            }
            box.batch = number;
        }
        sgd_sentence_part& sp = sentences[(size_t)k];
        sp.part = part;
        w.touched.clear();
        sp.loss = sentence_gradient(w, batch[(size_t)k], scale);
        pack(w, box, sp.spans, base);
    }

    void apply_share(int share) {
        double* v = run->m.weights.data();  // [parameter_num] stored weights
        const double g = gain;
        for (int k = 0; k < count; ++k) {
            const sgd_sentence_part& sp = sentences[(size_t)k];
            const sgd_span& span = sp.spans[(size_t)share];
            const owned_runs& o = outboxes[(size_t)sp.part].owned[(size_t)share];
            const double* x = o.values.data() + span.value_begin;  // [values of the span]
            for (unsigned n = span.run_begin; n < span.run_end; ++n) {
                const slot_run r = o.runs[n];
                double* vr = v + r.start;
                for (int u = 0; u < r.count; ++u) vr[u] -= g * x[u];
                x += r.count;
            }
        }
    }

    // The batch from `first` on, longest first, at this batch's rate.
    void start_batch() {
        count = (int)std::min(order->size() - first, (size_t)size);
        *eta = rate(*s, t0, *steps);
        longest_first(run->m, &(*order)[first], count, batch);
        scale = s->scale;
    }

    // The serial step after phase `phase`, then the next phase opened, or
    // the pass closed after the last batch.
    void next_phase(uint32_t phase) {
        if (phase % 2 == 0) {
            // The decay of `count` steps at this batch's rate, then the
            // summed gradient: scale' = scale (1 - eta lambda)^count,
            // v -= (eta / scale') g.
            for (int k = 0; k < count; ++k) s->scale *= 1.0 - *eta * s->lambda;
            gain = *eta / s->scale;
            ticket.open(phase + 1, shares);
            return;
        }
        CRF& m = run->m;
        if (s->collect >= 0) m.weights[(size_t)s->collect] = 0.0;
        for (int k = 0; k < count; ++k) loss += sentences[(size_t)k].loss;
        *steps += count;
        renormalise(m, *s);
        first += (size_t)size;
        if (first >= order->size()) {
            over.store(true, std::memory_order_release);
            ticket.open(phase + 1, 0);
            return;
        }
        ++number;
        start_batch();
        ticket.open(phase + 1, count);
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
    if (order.empty()) return 0.0;
    batch_pass b;
    b.run = &run;
    b.s = &s;
    b.order = &order;
    b.t0 = t0;
    b.steps = &steps;
    b.eta = &eta;
    b.size = sentences_per_worker * parts;
    b.shares = std::min(shares_per_part * parts, phase_ticket::max_items);
    b.base = block_base(m.weights.data());
    b.outboxes.resize((size_t)parts);
    for (sgd_outbox& box : b.outboxes) box.owned.resize((size_t)b.shares);
    b.sentences.resize((size_t)b.size);
    for (sgd_sentence_part& sp : b.sentences) sp.spans.resize((size_t)b.shares);
    b.start_batch();
    b.ticket.open(0, b.count);
    run.team.run(&batch_pass::work, &b);
    return b.loss;
}
