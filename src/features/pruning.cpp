// Frequency pruning of weight slots before training, and compaction of the
// weights that ended at zero after training.
#include <algorithm>
#include <cstdlib>

#include "features/pruning.h"

#include "model/crf_model.h"
#include "model/int_power.h"

namespace {

// Removes, in place, the ids for which keep(id) is false from a feature list,
// moving the values along; returns the new count. An emptied list gets null
// pointers.
template <class Keep>
int thin_features(int*& fids, double*& values, int fid_num, Keep keep) {
    int kept = 0;
    for (int f = 0; f < fid_num; ++f) {
        int id = fids[f];
        if (!keep(id)) continue;
        if (values) values[kept] = values[f];
        fids[kept++] = id;
    }
    if (kept == 0) {
        fids = nullptr;
        values = nullptr;
    }
    return kept;
}

}  // namespace

void shrink_features(crf_model& model, training_corpus& corpus, int freq_thresh, bool all_transitions) {
    if (freq_thresh <= 0) return;
    std::vector<int>& findex_map = corpus.findex_map;
    std::vector<int>& feature_freq = corpus.feature_freq;
    feature_dictionary& feature_dict = corpus.feature_dict;
    long long& parameter_num = model.parameter_num;
    const std::vector<templet>& templets = model.templets;
    const int tag_num = model.tag_num;
    const long long L = tag_num;
    if ((long long)findex_map.size() < parameter_num) findex_map.resize((size_t)parameter_num, 0);

    // The slot blocks of all features, in slot order: first slot, slot
    // count, and whether its slots are spared (a transition under
    // all_transitions).
    struct slot_block {
        int first;
        long long slots;
        bool spared;
        bool operator<(const slot_block& o) const { return first < o.first; }
    };
    std::vector<slot_block> blocks;  // [features] sorted by first slot
    blocks.reserve(feature_dict.size());
    for (const auto& entry : feature_dict) {
        const templet& t = templets[atoi(entry.first)];
        blocks.push_back(slot_block{entry.second, int_power(L, t.y.size()), all_transitions && t.x.empty()});
    }
    std::sort(blocks.begin(), blocks.end());

    // 1. Slot pruning: a slot stays when its feature met the slot's label
    //    combination as the gold one at least freq_thresh times. Kept slots
    //    are numbered in slot order.
    int kept = 0;
    for (const slot_block& b : blocks)
        for (long long u = 0; u < b.slots; ++u) {
            int& count = findex_map[b.first + u];
            if (count < freq_thresh && !b.spared) {
                feature_freq[b.first] -= count;
                count = -1;
            } else {
                count = kept++;
            }
        }

    // 2. Feature renumbering in byte order of the feature strings; features
    //    that lost every slot leave the dictionary.
    std::vector<int> new_id(feature_freq.size(), -1);  // [old id] new id, or -1 when erased
    std::vector<int> new_map;                           // [new slot] weight index, or -1
    feature_dict.keep_if([&](const char* key, int& id) {
        const int old = id;
        if (feature_freq[old] < 1) return false;
        long long slots = int_power(L, templets[atoi(key)].y.size());
        new_id[old] = (int)new_map.size();
        id = (int)new_map.size();
        new_map.insert(new_map.end(), findex_map.begin() + old, findex_map.begin() + old + slots);
        return true;
    });

    // 3. Every pruned slot points to the collecting weight, the last one.
    for (int& w : new_map)
        if (w == -1) w = kept;
    findex_map.swap(new_map);
    parameter_num = (long long)kept + 1;

    // 4. Clique renumbering, in place: the surviving ids of a clique never
    //    outnumber the old ones.
    auto survives = [&](int id) { return new_id[id] >= 0; };
    for (sequence& s : corpus.sequences)
        for (int t = 0; t < s.node_num; ++t) {
            node& nd = s.nodes[t];
            for (int c = 0; c < nd.clique_num; ++c) {
                clique* q = nd.cliques[c];
                if (!q || q->fid_num == 0) continue;
                q->fid_num = thin_features(q->fids, q->values, q->fid_num, survives);
                for (int f = 0; f < q->fid_num; ++f) q->fids[f] = new_id[q->fids[f]];
            }
        }
}

// True when every one of the `slots` map entries from `id` on is negative
// (removed, or already dropped); they are then all marked -2, the feature is
// dropped.
static bool drop_if_unused(int* map, int map_size, int id, long long slots) {
    if (id < 0 || (long long)id + slots > map_size) return false;
    for (long long u = 0; u < slots; ++u)
        if (map[id + u] >= 0) return false;
    for (long long u = 0; u < slots; ++u) map[id + u] = -2;
    return true;
}

// Removes from a general-form sentence the features whose slots are all
// dropped (L^m slots, m from the clique's group).
static void thin_sentence(const crf_model& m, sequence& s) {
    int* map = m.feature_map;
    for (int t = 0; t < s.node_num; ++t) {
        node& nd = s.nodes[t];
        for (int c = 0; c < nd.clique_num; ++c) {
            clique* q = nd.cliques[c];
            if (!q || q->fid_num == 0) continue;
            long long slots = (long long)m.group_table[q->group].size();
            auto used = [&](int id) { return !drop_if_unused(map, m.feature_map_size, id, slots); };
            q->fid_num = thin_features(q->fids, q->values, q->fid_num, used);
        }
    }
}

// The same for a first-order sentence: L slots per position feature and,
// with edge records, tuple_num per transition feature.
static void thin_sentence(const crf_model& m, sequence1& s) {
    int* map = m.feature_map;
    const long long L = m.tag_num, E = m.tuple_num;
    auto unigram_used = [&](int id) { return !drop_if_unused(map, m.feature_map_size, id, L); };
    auto pair_used = [&](int id) { return !drop_if_unused(map, m.feature_map_size, id, E); };
    for (int t = 0; t < s.node_num; ++t) {
        node1& r = s.nodes[t];
        if (r.fid_num > 0) r.fid_num = thin_features(r.fids, r.values, r.fid_num, unigram_used);
        if (m.chain_type == chain_kind::first_order && t > 0 && s.edges) {
            edge1& e = s.edges[t - 1];
            if (e.fid_num > 0) e.fid_num = thin_features(e.fids, e.values, e.fid_num, pair_used);
        }
    }
}

void compact_weights(crf_model& model, training_corpus& corpus, std::vector<double>& gradient) {
    int*& feature_map = model.feature_map;
    int& feature_map_size = model.feature_map_size;
    long long& parameter_num = model.parameter_num;
    std::vector<double>& weights = model.weights;
    std::vector<int>& findex_map = corpus.findex_map;
    // 1. Weight compaction into gradient (scratch): every slot with a nonzero
    //    weight (NaN included) gets its own consecutive index, the others -1.
    long long kept = 0;
    if (feature_map) {
        // Slots pointing at the collecting weight were pruned by frequency;
        // they are removed whatever value that weight holds.
        const long long collecting = parameter_num - 1;
        for (int j = 0; j < feature_map_size; ++j) {
            int index = feature_map[j];
            double w = index >= 0 && index != collecting ? weights[index] : 0.0;
            if (w != 0.0) {
                gradient[kept] = w;
                feature_map[j] = (int)kept++;
            } else {
                feature_map[j] = -1;
            }
        }
    } else {
        // No map yet: one entry per slot. It lives in findex_map, which is
        // free once the data is packed.
        findex_map.assign((size_t)parameter_num, -1);
        feature_map = findex_map.data();
        feature_map_size = (int)parameter_num;
        for (int j = 0; j < feature_map_size; ++j) {
            double w = weights[j];
            if (w != 0.0) {
                gradient[kept] = w;
                feature_map[j] = (int)kept++;
            }
        }
    }
    parameter_num = kept;
    // Every slot kept its weight: no feature can be dropped, and steps 2 and
    // 3 would change nothing (the usual case of L2 training).
    if (kept == (long long)feature_map_size) {
        std::copy(gradient.begin(), gradient.begin() + kept, weights.begin());
        return;
    }

    // 2. The chain-type-0 transition feature, when it exists.
    if (model.chain_type == chain_kind::shared_transitions && corpus.trans_fid >= 0)
        drop_if_unused(feature_map, feature_map_size, corpus.trans_fid, model.tuple_num);

    // 3. Features whose slots are all removed leave the packed sentences.
    for (int i = 0; i < corpus.sequence_num; ++i)
        visit_sentence(model.chain_type, corpus, i, [&model](auto& s) { thin_sentence(model, s); });

    // 4. The kept weights, in order, back to the start of weights.
    std::copy(gradient.begin(), gradient.begin() + kept, weights.begin());
}
