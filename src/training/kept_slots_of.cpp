// The kept-slot records of a pruned training job, made from the features
// its packed sentences use.
#include "training/kept_slots_of.h"

#include "training/crf.h"

namespace {

// Adds the records of a feature list of blocks * L slots per feature.
struct record_adder {
    const CRF& m;
    kept_slots& out;
    int collecting;

    bool add(const int* fids, int fid_num, long long width) const {
        const int L = m.tag_num;
        if (width % L != 0) return false;
        for (int f = 0; f < fid_num; ++f)
            if (!add_kept_feature(m.feature_map, m.feature_map_size, fids[f], (int)(width / L), collecting, out))
                return false;
        return true;
    }

    bool sentence(const sequence& s, bool) const {
        for (int t = 0; t < s.node_num; ++t) {
            const node& nd = s.nodes[t];
            for (int c = 0; c < nd.clique_num; ++c) {
                const clique* q = nd.cliques[c];
                if (q && !add(q->fids, q->fid_num, (long long)m.group_table[(size_t)q->group].size())) return false;
            }
        }
        return true;
    }

    // With `stream`, the node features' records are also copied to the
    // stream, in position order.
    bool sentence(const sequence1& s, bool stream) const {
        if (stream) out.sentence_first.push_back(out.node_records.size());
        for (int t = 0; t < s.node_num; ++t) {
            const node1& r = s.nodes[t];
            if (!add(r.fids, r.fid_num, m.tag_num)) return false;
            for (int f = 0; stream && f < r.fid_num; ++f) {
                const kept_run& k = out.of(r.fids[f]);
                out.node_records.push_back(kept_node{k.weight, (uint32_t)k.mask});
            }
            if (t >= 1 && s.edges && !add(s.edges[t - 1].fids, s.edges[t - 1].fid_num, m.tuple_num)) return false;
        }
        return true;
    }
};

}  // namespace

bool find_training_kept_slots(const CRF& m, kept_slots& out) {
    out = kept_slots();
    if (!m.feature_map || m.parameter_num < 1 || m.tag_num < 1) return false;
    if (!start_kept_slots(m.feature_map_size, m.tag_num, out)) return false;
    const record_adder adder{m, out, (int)(m.parameter_num - 1)};
    bool usable = true;
    if (m.chain_type == chain_kind::shared_transitions && m.trans_fid >= 0)
        usable = adder.add(&m.trans_fid, 1, m.tuple_num);
    // First-order sentences with L <= 32 also get the stream of their node
    // records (kept_slots::stream_of).
    const bool stream = first_order_records(m.chain_type) && m.tag_num <= 32 && m.sequence_num > 0;
    if (stream) {
        size_t total = 0;
        for (int i = 0; i < m.sequence_num; ++i)
            for (int t = 0; t < m.seq1_array[i].node_num; ++t) total += (size_t)m.seq1_array[i].nodes[t].fid_num;
        out.sentence_first.reserve((size_t)m.sequence_num);
        out.node_records.reserve(total);
    }
    for (int i = 0; usable && i < m.sequence_num; ++i)
        usable = visit_sentence(m.chain_type, m, i, [&](const auto& s) { return adder.sentence(s, stream); });
    if (!usable) {
        out = kept_slots();
        return false;
    }
    if (stream) {
        out.sentences = m.seq1_array;
        out.sentence_num = m.sequence_num;
    }
    return true;
}
