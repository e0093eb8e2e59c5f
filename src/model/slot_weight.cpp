/*
 * Reads one weight by slot, directly or through the index map, giving 0 when the slot or its
 * mapped index is out of range.
 */
#include "model/slot_weight.h"

#include "model/crf_model.h"

double slot_weight(const crf_model& m, long long slot) {
    if (slot < 0) return 0.0;
    if (m.feature_map) {
        if (slot >= m.feature_map_size) return 0.0;
        const int w = m.feature_map[slot];
        return w >= 0 && (size_t)w < m.weights.size() ? m.weights[(size_t)w] : 0.0;
    }
    return (size_t)slot < m.weights.size() ? m.weights[(size_t)slot] : 0.0;
}
