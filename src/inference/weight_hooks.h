#ifndef BRISKO_INFERENCE_WEIGHT_HOOKS_H
#define BRISKO_INFERENCE_WEIGHT_HOOKS_H

#include <algorithm>
#include <cstdint>

#include "inference/kept_slots.h"
#include "inference/lattice_view.h"

// The cost and feature-index hooks as small inlineable types. The inner
// loops of the inference routines are templated on them and the choice is
// made once per call from the view's value mode and feature map.

struct plain_cost {  // score of a feature: its weight
    double operator()(double weight, const double*, int) const { return weight; }
};

struct value_cost {  // score of feature k: its value times its weight
    double operator()(double weight, const double* values, int k) const { return values[k] * weight; }
};

struct direct_index {  // slot = weight index
    int operator()(int slot) const { return slot; }
};

struct mapped_index {  // slot -> weight index through the feature map
    const int* map;    // [slots]
    int operator()(int slot) const { return map[slot]; }
};

// A pruned model's kept slots, visited feature by feature (the kernels
// test for this type); single slots still go through the map.
struct kept_index {
    const int* map;           // [slots]
    const kept_slots* kept;   // runs of the kept slots
    int operator()(int slot) const { return map[slot]; }
};

// Additions into a gradient at weight indices. With a feature map, pruning
// points every removed slot at one shared weight (the collecting weight), so
// most of a sentence's additions land on that one entry, each waiting for
// the one before through memory. Those are summed in a register instead, in
// the same order, and stored by `finish`: the entry ends with the same bits.
// Nothing else may touch g[shared] between the construction and `finish`.
struct gradient_adds {
    double* g;    // [weights]
    int shared;   // the index summed in `held`, or -1
    double held;  // g[shared] so far

    gradient_adds(double* g_, int shared_) : g(g_), shared(shared_), held(shared_ >= 0 ? g_[shared_] : 0.0) {}
    void add(int index, double v) {
        if (index == shared) held += v;
        else g[index] += v;
    }
    void subtract(int index, double v) {
        if (index == shared) held -= v;
        else g[index] -= v;
    }
    void finish() {
        if (shared >= 0) g[shared] = held;
    }
};

// The index whose additions gradient_adds keeps in a register: the last
// weight when slots go through a map, else none.
inline int shared_weight(const lattice_view& v) { return v.feature_map ? v.last_weight : -1; }

// Runs body(cost, findex) with the types that match the view's hooks.
template <class Body>
inline void with_hooks(const lattice_view& v, Body&& body) {
    if (v.feature_map) {
        mapped_index fi{v.feature_map};
        if (v.real_valued) body(value_cost(), fi);
        else body(plain_cost(), fi);
    } else {
        if (v.real_valued) body(value_cost(), direct_index());
        else body(plain_cost(), direct_index());
    }
}

// The same for the faster paths, which also know the kept slots of a
// pruned model: with them the index hook is kept_index.
template <class Body>
inline void with_fast_hooks(const lattice_view& v, Body&& body) {
    if (v.feature_map && v.kept) {
        kept_index fi{v.feature_map, v.kept};
        if (v.real_valued) body(value_cost(), fi);
        else body(plain_cost(), fi);
        return;
    }
    with_hooks(v, body);
}

// Over the features fids[0 .. fid_num-1], each of blocks * L slots: calls
// visit(f, u, weight) for every kept slot fid + u and its weight index, in
// feature order and within a feature in slot order.
template <class Visit>
inline void each_kept(const kept_slots& k, const int* fids, int fid_num, int blocks, Visit&& visit) {
    if (blocks == 1 && k.narrow) {
        for (int f = 0; f < fid_num; ++f) {
            const kept_run& r = k.of(fids[f]);
            int w = r.weight;
            for (uint64_t bits = r.mask; bits; bits &= bits - 1) visit(f, __builtin_ctzll(bits), w++);
        }
        return;
    }
    for (int f = 0; f < fid_num; ++f) {
        const kept_run& r = k.of(fids[f]);
        const int* list = k.offsets.data() + r.list;  // count, then the offsets
        for (int i = 0; i < list[0]; ++i) visit(f, list[1 + i], r.weight + i);
    }
}

// The weight index of slot fid + offset (0 <= offset < blocks * L), or -1
// when that slot is pruned.
inline int kept_weight(const kept_slots& k, int fid, int blocks, int offset) {
    const kept_run& r = k.of(fid);
    if (blocks == 1 && k.narrow) {
        if (!(r.mask >> offset & 1)) return -1;
        return r.weight + bit_count(r.mask & ((1ULL << offset) - 1));
    }
    const int* list = k.offsets.data() + r.list;  // count, then the offsets in increasing order
    const int* end = list + 1 + list[0];
    const int* at = std::lower_bound(list + 1, end, offset);
    return at != end && *at == offset ? r.weight + (int)(at - (list + 1)) : -1;
}

#endif
