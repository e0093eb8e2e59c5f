#ifndef BRISKO_INFERENCE_LATTICE_VIEW_H
#define BRISKO_INFERENCE_LATTICE_VIEW_H

#include <vector>

#include "model/chain_kind.h"

struct kept_slots;

// What the inference routines read of a model: label structure, sizes,
// weights and the choice of cost and index hooks. A view points into the
// model's storage and is copied freely; the model must outlive it and must
// not move or resize what it points to while it is in use (the weight
// values may change between sentences). Nothing is written through it.
struct lattice_view {
    int tag_num = 0;             // L labels
    int order = 0;               // D label order
    int tuple_num = 0;           // K = L^(D+1) label tuples
    int state_num = 0;           // H = L^D histories
    double init_log_prob = 0.0;  // score of the start history in the forward pass
    chain_kind chain_type = chain_kind::shared_transitions;
    int trans_fid = -1;          // chain type 0: first slot of the transition feature, or -1

    const double* weights = nullptr;  // [weights] indexed by weight index
    const std::vector<std::vector<std::vector<int> > >* group_table = nullptr;  // [group][sub-tuple] -> tuple ids

    // Chain type 0: first-order lattice of a max_len sentence with zeros in
    // every node block and the transition weights in every transition block,
    // or null. Read only when `likelihood` is set.
    const double* trans_table = nullptr;
    int max_len = 0;          // positions trans_table covers
    bool likelihood = false;  // lattice built for likelihood training (trans_table kept up to date)

    // Hooks: slot -> weight index through feature_map ([slots]) when it is
    // not null, else the slot itself; feature scores are weight x value when
    // real_valued, else the weight.
    const int* feature_map = nullptr;
    bool real_valued = false;
    int last_weight = -1;  // index of the last weight (the collecting weight of pruning), or -1
    // With feature_map: the slots that keep a weight of their own, feature
    // by feature (inference/kept_slots.h), or null. When set, the lattice
    // and the gradient outside the reference path visit only these; every
    // other slot names the collecting weight, which stays 0 in training.
    const kept_slots* kept = nullptr;
};

#endif
