// The inference view of the model object.
#include "model/crf.h"
#include "training/training_algorithm.h"

// Weights, group table and feature map are borrowed, not copied, so the view must not outlive this
// object or a resize of its weights. last_weight is an index: 10 weights give 9, none give -1.
lattice_view CRF::view() const {
    lattice_view v;
    v.tag_num = tag_num;
    v.order = order;
    v.tuple_num = tuple_num;
    v.state_num = state_num;
    v.init_log_prob = init_log_prob;
    v.chain_type = chain_type;
    v.trans_fid = trans_fid;
    v.weights = weights.data();
    v.group_table = &group_table;
    v.trans_table = trans_table;
    v.max_len = max_len;
    v.likelihood = is_likelihood(training_algorithm_of(algorithm));
    v.feature_map = feature_map;
    v.real_valued = real_valued;
    v.last_weight = parameter_num > 0 ? (int)(parameter_num - 1) : -1;
    return v;
}
