/*
 * Fills a lattice_view that borrows the model's weights and group table, so the model must outlive
 * it without reallocating the weights.
 */
#include "inference/model_view.h"

#include "model/crf_model.h"

lattice_view view_of(const crf_model& m) {
    lattice_view v;
    v.tag_num = m.tag_num;
    v.order = m.order;
    v.tuple_num = m.tuple_num;
    v.state_num = m.state_num;
    v.init_log_prob = m.init_log_prob;
    v.chain_type = m.chain_type;
    v.weights = m.weights.data();
    v.group_table = &m.group_table;
    v.feature_map = m.feature_map;
    v.real_valued = m.real_valued;
    // Highest weight index: 10 parameters give 9, none give -1.
    v.last_weight = m.parameter_num > 0 ? (int)(m.parameter_num - 1) : -1;
    return v;
}
