// Lattice construction: the scores the current weights give to every label
// choice at every position of one sentence, and the score of the labels
// stored in the records.
#include <algorithm>
#include <type_traits>

#include "inference/crf_engine.h"
#include "inference/kept_prefetch.h"
#include "inference/math_mode.h"
#include "inference/prefetch.h"
#include "inference/scaled_kernels.h"
#include "inference/weight_hooks.h"

namespace {

// Grows the lattice to `needed` entries (never shrinks) and zeroes every
// entry that may hold a score of an earlier sentence, so that the whole
// vector reads 0.0 afterwards.
void clear_lattice(crf_engine& w, size_t needed) {
    if (w.lattice.size() < needed) w.lattice.resize(needed, 0.0);
    size_t dirty = std::min(w.lattice_used, w.lattice.size());
    std::fill(w.lattice.begin(), w.lattice.begin() + dirty, 0.0);
    w.lattice_used = needed;
}

template <class Cost, class Index>
void fill_general(crf_engine& w, sequence& seq, Cost cost, Index findex) {
    const lattice_view& m = w.view;
    const int K = m.tuple_num;
    const double* weights = m.weights;
    for (int t = 0; t < seq.node_num; ++t) {
        double* row = &w.lattice[(size_t)t * K];  // [K] scores of the full tuples at t
        node& nd = seq.nodes[t];
        for (int c = 0; c < nd.clique_num; ++c) {
            clique* cl = nd.cliques[c];
            if (!cl) continue;
            const std::vector<std::vector<int> >& subs = (*m.group_table)[cl->group];  // [sub-tuple] -> tuple ids
            for (int f = 0; f < cl->fid_num; ++f) {
                int fid = cl->fids[f];
                for (size_t u = 0; u < subs.size(); ++u) {
                    double s = cost(weights[findex(fid + (int)u)], cl->values, f);
                    for (int k : subs[u]) row[k] += s;
                }
            }
        }
    }
}

// Asks for the weight rows of every feature of position nd (direct slots).
void prefetch_cliques(const crf_engine& w, const node& nd) {
    const lattice_view& m = w.view;
    for (int c = 0; c < nd.clique_num; ++c) {
        const clique* cl = nd.cliques[c];
        if (cl) prefetch_rows<false>(m.weights, cl->fids, cl->fid_num, (int)(*m.group_table)[cl->group].size());
    }
}

// Marks in w.tail_groups the groups whose U sub-tuples take the last labels
// of the tuple (offsets ending at 0 without a gap): tuple k belongs to
// sub-tuple k mod U, so the sub-tuple sums are added as K / U contiguous runs.
// Found once per group table: the groups do not change from sentence to
// sentence.
void find_tail_groups(crf_engine& w) {
    const std::vector<std::vector<std::vector<int> > >& groups = *w.view.group_table;  // [group][sub-tuple] -> tuples
    if (w.tail_groups_of == &groups && w.tail_groups.size() == groups.size()) return;
    w.tail_groups_of = &groups;
    w.tail_groups.assign(groups.size(), 1);
    for (size_t g = 0; g < groups.size(); ++g) {
        const size_t U = groups[g].size();
        for (size_t u = 0; u < U && w.tail_groups[g]; ++u) {
            const std::vector<int>& tuples = groups[g][u];  // ascending
            if (tuples.size() * U != (size_t)w.view.tuple_num) w.tail_groups[g] = 0;
            for (size_t i = 0; i < tuples.size() && w.tail_groups[g]; ++i)
                if ((size_t)tuples[i] != u + i * U) w.tail_groups[g] = 0;
        }
    }
}

// Sums of the features' scores of each sub-tuple of clique cl into sums
// [U], in feature order. With direct slots the rows after the first are
// added by the row kernel (the same products and sums).
template <class Cost, class Index>
void sum_clique(const crf_engine& w, const clique& cl, int U, double* sums, Cost cost, Index findex) {
    const double* weights = w.view.weights;
    if constexpr (std::is_same<Index, kept_index>::value) {
        // The pruned slots' terms are zeros (the collecting weight is 0): a
        // sum of the kept terms in feature order has the same value.
        std::fill(sums, sums + U, 0.0);
        each_kept(*findex.kept, cl.fids, cl.fid_num, U / w.view.tag_num,
                  [&](int f, int u, int wi) { sums[u] += cost(weights[wi], cl.values, f); });
        return;
    }
    const int fid0 = cl.fids[0];
    for (int u = 0; u < U; ++u) sums[u] = cost(weights[findex(fid0 + u)], cl.values, 0);
    if (std::is_same<Index, direct_index>::value) {
        const bool vec = w.math.vector_kernels();
        for (int f = 1; f < cl.fid_num; ++f)
            scaled::add_row(sums, weights + cl.fids[f], U, cost(1.0, cl.values, f), vec);
        return;
    }
    for (int f = 1; f < cl.fid_num; ++f) {
        const int fid = cl.fids[f];
        for (int u = 0; u < U; ++u) sums[u] += cost(weights[findex(fid + u)], cl.values, f);
    }
}

// The same scores with one pass over the tuples per clique: the features'
// scores of each sub-tuple are summed first (feature order), then each sum is
// added to the sub-tuple's tuples. Cost U*F + K per clique instead of K*F.
template <class Cost, class Index>
void fill_general_batched(crf_engine& w, sequence& seq, Cost cost, Index findex) {
    const lattice_view& m = w.view;
    const int K = m.tuple_num;
    if (w.sub_sums.size() < (size_t)K) w.sub_sums.resize(K, 0.0);
    double* sums = w.sub_sums.data();  // [U] summed feature scores per sub-tuple of one clique
    const bool direct = std::is_same<Index, direct_index>::value;
    const bool vec = w.math.vector_kernels();
    find_tail_groups(w);
    for (int t = 0; t < seq.node_num; ++t) {
        double* row = &w.lattice[(size_t)t * K];  // [K] scores of the full tuples at t
        node& nd = seq.nodes[t];
        // The rows of position t + ahead are asked for at t (those of 1 ..
        // ahead at t = 0): they are far apart in a large model.
        if (direct)
            for (int a = t == 0 ? 1 : t + prefetch_distance; a <= t + prefetch_distance && a < seq.node_num; ++a)
                prefetch_cliques(w, seq.nodes[a]);
        for (int c = 0; c < nd.clique_num; ++c) {
            clique* cl = nd.cliques[c];
            if (!cl || cl->fid_num == 0) continue;
            const std::vector<std::vector<int> >& subs = (*m.group_table)[cl->group];  // [sub-tuple] -> tuple ids
            const int U = (int)subs.size();
            sum_clique(w, *cl, U, sums, cost, findex);
            // Every tuple receives one sum per clique, whichever the order.
            if (w.tail_groups[cl->group]) {
                for (int b = 0; b < K; b += U) scaled::add_row(row + b, sums, U, 1.0, vec);
                continue;
            }
            for (int u = 0; u < U; ++u) {
                double s = sums[u];
                for (int k : subs[u]) row[k] += s;
            }
        }
    }
}

// The node scores of a pruned model's first-order sentence from its record
// stream (kept_slots::stream_of): the kept weights of every feature, in
// feature order per entry as through the map.
template <class Cost>
void fill_kept_nodes(crf_engine& w, sequence1& seq, const kept_node* stream, Cost cost) {
    const lattice_view& m = w.view;
    const int L = m.tag_num, E = m.tuple_num;
    const double* weights = m.weights;
    double* lat = w.lattice.data();
    kept_stream_ahead<false> ahead(stream, weights, seq);
    const kept_node* rec = stream;  // [fid_num] records of position t
    for (int t = 0; t < seq.node_num; ++t) {
        ahead.ask_until(t);
        const node1& r = seq.nodes[t];
        double* row = lat + block_of(t, L, E);  // [L] node scores of t
        for (int f = 0; f < r.fid_num; ++f) {
            int wi = rec[f].weight;
            for (uint32_t bits = rec[f].mask; bits; bits &= bits - 1) row[__builtin_ctz(bits)] += cost(weights[wi++], r.values, f);
        }
        rec += r.fid_num;
    }
}

template <class Cost, class Index>
void fill_first_order(crf_engine& w, sequence1& seq, Cost cost, Index findex) {
    const lattice_view& m = w.view;
    const int L = m.tag_num, E = m.tuple_num;
    const double* weights = m.weights;
    double* lat = w.lattice.data();
    const bool direct = std::is_same<Index, direct_index>::value;
    constexpr bool kept = std::is_same<Index, kept_index>::value;
    const bool real = std::is_same<Cost, value_cost>::value;  // feature k scores values[k] times its weight
    const bool vec = w.math.vector_kernels();
    const kept_node* stream = nullptr;  // node records of a pruned model's sentence, or null
    if constexpr (kept) stream = findex.kept->stream_of(seq);
    if (stream) fill_kept_nodes(w, seq, stream, cost);
    for (int t = 0; t < seq.node_num; ++t) {
        size_t o = block_of(t, L, E);
        node1& r = seq.nodes[t];
        if constexpr (kept) {
            // Only the kept slots; the others add the collecting weight's 0.
            const kept_slots& k = *findex.kept;
            if (!stream) {
                ask_kept_ahead<false, true>(k, weights, seq, t);
                each_kept(k, r.fids, r.fid_num, 1,
                          [&](int f, int u, int wi) { lat[o + u] += cost(weights[wi], r.values, f); });
            }
            if (m.chain_type == chain_kind::first_order && t >= 1 && seq.edges) {
                edge1& q = seq.edges[t - 1];
                double* trans = lat + o + L;  // [E] pair scores into position t
                each_kept(k, q.fids, q.fid_num, L,
                          [&](int f, int u, int wi) { trans[u] += cost(weights[wi], q.values, f); });
            }
            continue;
        }
        if (direct) prefetch_ahead<false>(weights, seq, t, L);
        else prefetch_ahead<false>(m.feature_map, seq, t, L);  // the map rows: far apart in a large map
        if (direct) {  // row additions: the same sums in the same order
            scaled::add_rows(lat + o, L, weights, r.fids, real ? r.values : nullptr, r.fid_num, vec);
        } else {
            for (int f = 0; f < r.fid_num; ++f)
                for (int j = 0; j < L; ++j) lat[o + j] += cost(weights[findex(r.fids[f] + j)], r.values, f);
        }
        if (m.chain_type == chain_kind::first_order && t >= 1 && seq.edges) {
            edge1& q = seq.edges[t - 1];
            double* trans = lat + o + L;  // [E] pair scores into position t
            if (direct) scaled::add_rows(trans, E, weights, q.fids, real ? q.values : nullptr, q.fid_num, vec);
            else
                for (int f = 0; f < q.fid_num; ++f)
                    for (int e = 0; e < E; ++e) trans[e] += cost(weights[findex(q.fids[f] + e)], q.values, f);
        }
    }
}

// Chain type 0: the transition weights straight from `weights` into every
// transition block (plain assignment, no cost hook).
template <class Index>
void write_transitions(crf_engine& w, int n, Index findex) {
    const lattice_view& m = w.view;
    const int L = m.tag_num, E = m.tuple_num;
    if (n < 2) return;
    double* first = &w.lattice[pair_block_of(1, L, E)];  // [E] transition block into position 1
    for (int e = 0; e < E; ++e) first[e] = m.weights[findex(m.trans_fid + e)];
    for (int t = 2; t < n; ++t) std::copy(first, first + E, &w.lattice[pair_block_of(t, L, E)]);
}

}  // namespace

void crf_engine::build_lattice(sequence& seq) {
    size_t needed = (size_t)seq.node_num * view.tuple_num;
    clear_lattice(*this, needed);
    if (math.reference)
        with_hooks(view, [&](auto cost, auto fi) { fill_general(*this, seq, cost, fi); });
    else
        with_fast_hooks(view, [&](auto cost, auto fi) { fill_general_batched(*this, seq, cost, fi); });
}

void crf_engine::build_lattice(sequence1& seq, bool spread) {
    const int n = seq.node_num, L = view.tag_num, E = view.tuple_num;
    size_t needed = first_order_lattice_size(n, L, E);
    bool likelihood = view.likelihood;
    bool has_trans = view.chain_type == chain_kind::shared_transitions && view.trans_fid >= 0;
    // The prepared table covers sentences of up to max_len positions.
    bool in_table = view.trans_table && n <= view.max_len;
    transitions_shared = false;
    if (has_trans && likelihood && in_table) {
        // The transition blocks do not depend on the sentence: one block copy
        // of the prepared table (zeros in every node block, the weight of
        // pair e in every transition block), or only its blocks up to
        // position 1 and zeros in the later node blocks.
        if (lattice.size() < needed) lattice.resize(needed, 0.0);
        transitions_shared = !spread && n > 2;
        const size_t copied = transitions_shared ? block_of(2) : needed;
        std::copy(view.trans_table, view.trans_table + copied, lattice.begin());
        for (int t = 2; transitions_shared && t < n; ++t)
            std::fill_n(lattice.begin() + block_of(t), L, 0.0);
        lattice_used = std::max(lattice_used, needed);
    } else {
        // Without a usable table the same values are written from `weights`.
        clear_lattice(*this, needed);
        if (has_trans)
            with_hooks(view, [&](auto, auto fi) { write_transitions(*this, n, fi); });
    }
    if (math.reference)
        with_hooks(view, [&](auto cost, auto fi) { fill_first_order(*this, seq, cost, fi); });
    else
        with_fast_hooks(view, [&](auto cost, auto fi) { fill_first_order(*this, seq, cost, fi); });
}

void crf_engine::spread_transitions(int n) {
    if (!transitions_shared) return;
    const int L = view.tag_num, E = view.tuple_num;
    const double* first = &lattice[pair_block_of(1, L, E)];  // [E] transition block into position 1
    for (int t = 2; t < n; ++t) std::copy(first, first + E, &lattice[pair_block_of(t, L, E)]);
    transitions_shared = false;
}

double crf_engine::path_cost(sequence& seq) {
    const size_t K = view.tuple_num;
    double sum = 0.0;
    for (int t = 0; t < seq.node_num; ++t) sum += lattice[t * K + seq.nodes[t].label];
    return sum;
}

double crf_engine::path_cost(sequence1& seq) {
    const int L = view.tag_num;
    if (seq.node_num <= 0) return 0.0;
    // Chain type 0: every transition block equals the one into position 1.
    const bool shared = view.chain_type == chain_kind::shared_transitions;
    double sum = lattice[seq.nodes[0].label];
    for (int t = 1; t < seq.node_num; ++t) {
        size_t o = block_of(t);
        int y = seq.nodes[t].label;  // pair id y[t-1]*L + y[t]
        sum += lattice[o + y % L];
        sum += lattice[(shared ? block_of(1) : o) + L + y];
    }
    return sum;
}
