#ifndef BRISKO_INFERENCE_PREFETCH_H
#define BRISKO_INFERENCE_PREFETCH_H

// Early cache requests for the weight or gradient rows of a position's
// features. The rows of different features lie far apart in large models,
// so asking for the next position's rows while the current one is summed
// overlaps their memory latency. Values are not touched.

// Rows base[fids[f] .. fids[f] + width - 1] for every f; `write` asks for
// the lines with the intent to write them.
template <bool write>
inline void prefetch_rows(const double* base, const int* fids, int count, int width) {
    for (int f = 0; f < count; ++f) {
        const char* p = (const char*)(base + fids[f]);
        const char* end = (const char*)(base + fids[f] + width);
        for (; p < end; p += 64) __builtin_prefetch(p, write ? 1 : 0);
        __builtin_prefetch(end - 1, write ? 1 : 0);
    }
}

#endif
