// Warm start: the first weights of a training run taken from a model that
// was trained before with the same templates.
#include "training/warm_start.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "training/crf.h"
#include "model/int_power.h"
#include "model/slot_weight.h"
#include "model/templet.h"
#include "platform/messages.h"

namespace {

bool same_templates(const CRF& m, const crf_model& init) {
    if (m.templets.size() != init.templets.size()) return false;
    for (size_t i = 0; i < m.templets.size(); ++i)
        if (templet_text(m.templets[i]) != templet_text(init.templets[i])) return false;
    return true;
}

// [label of m] the id of the same label text in init, or -1.
std::vector<int> label_ids(const CRF& m, const crf_model& init) {
    std::vector<int> ids(m.tags.size(), -1);
    for (size_t l = 0; l < m.tags.size(); ++l)
        for (size_t k = 0; k < init.tags.size(); ++k)
            if (strcmp(m.tags[l], init.tags[k]) == 0) ids[l] = (int)k;
    return ids;
}

// The slot in init of sub-tuple u of a block over `offsets` labels (first
// offset most significant), or -1 when one of its labels is not in init.
long long init_slot(long long init_first, long long u, size_t offsets, long long L, long long init_L,
                    const std::vector<int>& ids) {
    long long slot = 0, span = 1;
    for (size_t k = 0; k < offsets; ++k) {
        const int label = ids[(size_t)(u % L)];
        if (label < 0) return -1;
        slot += label * span;
        span *= init_L;
        u /= L;
    }
    return init_first + slot;
}

}  // namespace

void set_start_weights(CRF& m) {
    // Copied into place: the workers already hold the weights' address.
    if ((long long)m.start_weights.size() == m.parameter_num) {
        std::copy(m.start_weights.begin(), m.start_weights.end(), m.weights.begin());
        std::vector<double>().swap(m.start_weights);
        return;
    }
    for (long long j = 0; j < m.parameter_num; ++j) m.weights[(size_t)j] = 0.0;
}

bool warm_start_weights(const CRF& m, const crf_model& init, std::vector<double>& out) {
    if (!same_templates(m, init)) {
        say("can not start from the model: its templates differ from the training templates\n");
        return false;
    }
    out.assign((size_t)m.parameter_num, 0.0);
    if (!init.trie || !init.trie->units) return true;
    const std::vector<int> ids = label_ids(m, init);
    const long long L = m.tag_num, init_L = (long long)init.tags.size();
    // With a map (frequency pruning) slots name weights through it, and a
    // pruned slot names the collecting weight, which stays 0.
    const bool mapped = m.feature_map != nullptr;
    const long long collecting = m.parameter_num - 1;
    long long taken = 0;
    for (const auto& entry : m.feature_dict) {
        const int first = init.trie->lookup(entry.first);
        if (first < 0) continue;
        const size_t offsets = m.templets[(size_t)atoi(entry.first)].y.size();
        const long long slots = int_power(L, offsets);
        for (long long u = 0; u < slots; ++u) {
            const long long from = init_slot(first, u, offsets, L, init_L, ids);
            if (from < 0) continue;
            const long long slot = entry.second + u;
            const long long index = mapped ? m.feature_map[slot] : slot;
            if (index < 0 || index >= m.parameter_num || (mapped && index == collecting)) continue;
            out[(size_t)index] = slot_weight(init, from);
            ++taken;
        }
    }
    say("warm start: %lld weights taken from the model\n", taken);
    return true;
}
