#ifndef BRISKO_MODEL_CHAIN_KIND_H
#define BRISKO_MODEL_CHAIN_KIND_H

// Which lattice a template set trains and tags with. The values are those
// the C API reports for a model.
enum class chain_kind : int {
    shared_transitions = 0,  // first order; the label transition sees no observation: one shared block
    first_order = 1,         // first order with pair features of observations: edge records
    general = 2,             // any other label order or offsets: clique records
};

// Kinds 0 and 1 keep their training sentences as first-order records
// (sequence1), kind 2 in the general form (sequence).
inline bool first_order_records(chain_kind kind) { return kind != chain_kind::general; }

#endif
