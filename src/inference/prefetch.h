#ifndef BRISKO_INFERENCE_PREFETCH_H
#define BRISKO_INFERENCE_PREFETCH_H

#include "platform/cache_hint.h"

// Early cache requests for the weight or gradient rows of a position's
// features. The rows of different features lie far apart in large models,
// so asking for the next position's rows while the current one is summed
// overlaps their memory latency. Values are not touched.

// Rows base[fids[f] .. fids[f] + width - 1] for every f; `write` asks for
// the lines with the intent to write them. The rows are weights or gradient
// entries, or with pruning the rows of the slot -> weight map.
template <bool write, class T>
inline void prefetch_rows(const T* base, const int* fids, int count, int width) {
    for (int f = 0; f < count; ++f) {
        const char* p = (const char*)(base + fids[f]);
        const char* end = (const char*)(base + fids[f] + width);
        for (; p < end; p += 64) write ? cache_hint_write(p) : cache_hint(p);
        write ? cache_hint_write(end - 1) : cache_hint(end - 1);
    }
}

// Positions ahead of the current one whose rows are asked for: the work of
// one position is shorter than a memory access, so one position ahead
// leaves part of the latency exposed; with more, the requests in flight
// outnumber what the processor tracks.
const int prefetch_distance = 2;

// Rows of the node features of position t of seq (first-order records), when
// t < node_num.
template <bool write, class T, class Seq>
inline void prefetch_position(const T* base, const Seq& seq, int t, int width) {
    if (t < seq.node_num) prefetch_rows<write>(base, seq.nodes[t].fids, seq.nodes[t].fid_num, width);
}

// At position t: the rows of position t + prefetch_distance, and at t = 0
// also those of the positions in between.
template <bool write, class T, class Seq>
inline void prefetch_ahead(const T* base, const Seq& seq, int t, int width) {
    if (t == 0)
        for (int u = 1; u < prefetch_distance; ++u) prefetch_position<write>(base, seq, u, width);
    prefetch_position<write>(base, seq, t + prefetch_distance, width);
}

#endif
