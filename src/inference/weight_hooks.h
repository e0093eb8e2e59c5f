#ifndef BRISKO_INFERENCE_WEIGHT_HOOKS_H
#define BRISKO_INFERENCE_WEIGHT_HOOKS_H

#include "training/crf_thread.h"

// The worker's cost and feature-index hooks as small inlineable types. The
// inner loops of the inference routines are templated on them and the choice
// is made once per call from the worker's hook pointers; each type computes
// exactly what the hook it stands for computes.

struct plain_cost {  // bool_cost
    double operator()(double weight, const double*, int) const { return weight; }
};

struct value_cost {  // real_cost
    double operator()(double weight, const double* values, int k) const { return values[k] * weight; }
};

struct direct_index {  // dir_findex
    int operator()(int slot) const { return slot; }
};

struct mapped_index {  // map_findex
    const int* map;  // [slots] slot -> weight index
    int operator()(int slot) const { return map[slot]; }
};

// Any other hook pair: called through the member pointers.
struct called_cost {
    crf_thread* w;
    double operator()(double weight, const double* values, int k) const {
        return (w->*(w->cost))(weight, const_cast<double*>(values), k);
    }
};

struct called_index {
    crf_thread* w;
    int operator()(int slot) const { return (w->*(w->findex))(slot); }
};

// Runs body(cost, findex) with the types that match the worker's hooks.
template <class Body>
inline void with_hooks(crf_thread& w, Body&& body) {
    bool plain = w.cost == &crf_thread::bool_cost;
    bool real = w.cost == &crf_thread::real_cost;
    bool direct = w.findex == &crf_thread::dir_findex;
    bool mapped = w.findex == &crf_thread::map_findex;
    if (!(plain || real) || !(direct || mapped)) {
        body(called_cost{&w}, called_index{&w});
    } else if (mapped) {
        mapped_index fi{w.feature_map};
        if (real) body(value_cost(), fi);
        else body(plain_cost(), fi);
    } else {
        if (real) body(value_cost(), direct_index());
        else body(plain_cost(), direct_index());
    }
}

#endif
