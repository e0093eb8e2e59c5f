#ifndef BRISKO_INFERENCE_WEIGHT_HOOKS_H
#define BRISKO_INFERENCE_WEIGHT_HOOKS_H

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

#endif
