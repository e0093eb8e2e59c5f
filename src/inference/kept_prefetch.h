#ifndef BRISKO_INFERENCE_KEPT_PREFETCH_H
#define BRISKO_INFERENCE_KEPT_PREFETCH_H

#include <cstdint>

#include "inference/kept_slots.h"
#include "inference/records.h"
#include "platform/cache_hint.h"

// Early cache requests for a pruned model's first-order sentence. Each
// feature's record is read before its weights (or gradient entries), and
// both lie at random in tables of megabytes, so the records are asked for
// kept_records_ahead positions ahead and the weights, whose records have
// arrived by then, kept_weights_ahead positions ahead.

const int kept_records_ahead = 6;
const int kept_weights_ahead = 3;

// Records of the node features of position t, when t < node_num.
inline void ask_kept_records(const kept_slots& k, const sequence1& seq, int t) {
    if (t >= seq.node_num) return;
    const node1& r = seq.nodes[t];
    for (int f = 0; f < r.fid_num; ++f) cache_hint(&k.of(r.fids[f]));
}

// The first and last line of a feature's count >= 1 consecutive kept
// weights (or gradient entries) from `first`.
template <bool write>
inline void ask_kept_span(const double* first, int count) {
    const double* last = first + (count - 1);
    write ? cache_hint_write(first) : cache_hint(first);
    if (((uintptr_t)first ^ (uintptr_t)last) >= 64) write ? cache_hint_write(last) : cache_hint(last);
}

// First and last kept weight (or gradient entry) of every node feature of
// position t, when t < node_num; `write` asks for lines about to be written.
template <bool write>
inline void ask_kept_weights(const kept_slots& k, const double* base, const sequence1& seq, int t) {
    if (t >= seq.node_num || !k.narrow) return;
    const node1& r = seq.nodes[t];
    for (int f = 0; f < r.fid_num; ++f) {
        const kept_run& run = k.of(r.fids[f]);
        if (run.mask) ask_kept_span<write>(base + run.weight, run.list);
    }
}

// At position t: the records of t + kept_records_ahead (when `records`)
// and the weights of t + kept_weights_ahead; at t = 0 also those of the
// positions in between.
template <bool write, bool records>
inline void ask_kept_ahead(const kept_slots& k, const double* base, const sequence1& seq, int t) {
    if (t == 0) {
        for (int u = 0; records && u < kept_records_ahead; ++u) ask_kept_records(k, seq, u);
        for (int u = 0; u < kept_weights_ahead; ++u) ask_kept_weights<write>(k, base, seq, u);
    }
    if (records) ask_kept_records(k, seq, t + kept_records_ahead);
    ask_kept_weights<write>(k, base, seq, t + kept_weights_ahead);
}

// Walks a sentence's node record stream kept_weights_ahead positions ahead
// of the current one, asking for the first and last kept weight (or
// gradient entry) of every feature of each position it passes.
template <bool write>
struct kept_stream_ahead {
    const kept_node* at;  // records of position `next`
    const double* base;   // [weights] weights or gradient
    const sequence1& seq;
    int next = 0;         // first position not asked for

    kept_stream_ahead(const kept_node* stream, const double* base_, const sequence1& seq_)
        : at(stream), base(base_), seq(seq_) {}

    void ask_until(int t) {
        for (; next <= t + kept_weights_ahead && next < seq.node_num; ++next) {
            const node1& r = seq.nodes[next];
            for (int f = 0; f < r.fid_num; ++f)
                if (at[f].mask) ask_kept_span<write>(base + at[f].weight, bit_count(at[f].mask));
            at += r.fid_num;
        }
    }
};

#endif
