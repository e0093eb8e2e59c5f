// Forward-backward in the log domain, log Z, node marginals and the gradient
// of the negative log-likelihood of one sentence.
#include <algorithm>
#include <cmath>

#include <type_traits>

#include "inference/crf_engine.h"
#include "inference/kept_prefetch.h"
#include "inference/log_add.h"
#include "inference/math_mode.h"
#include "inference/prefetch.h"
#include "inference/row_kernels.h"
#include "inference/scaled_kernels.h"
#include "inference/weight_hooks.h"

// Scaled probability-domain forward-backward (scaled_forward_backward.cpp):
// false when a scale degenerates, leaving alpha and beta unusable.
bool scaled_forward_backward(crf_engine& w, sequence& seq, double& log_z, bool vec);
bool scaled_forward_backward(crf_engine& w, sequence1& seq, double& log_z, bool vec);

namespace {

// Sizes alpha, beta and pending to at least `cells` entries; the three
// always have the same size, the largest seen so far.
void size_rows(crf_engine& w, size_t cells) {
    if (w.alpha.size() >= cells) return;
    w.alpha.resize(cells, 0.0);
    w.beta.resize(cells, 0.0);
    w.pending.resize(cells, 0);
}

// Adds the log term v into cell i: the first term is stored unchanged, later
// ones are combined with log_add.
inline void accumulate(double* cells, int* pending, size_t i, double v) {
    if (pending[i]) {
        cells[i] = v;
        pending[i] = 0;
    } else {
        cells[i] = log_add(cells[i], v);
    }
}

// The reference implementation: the plain loops with the standard library's
// exp and log, in exactly the stated order.

template <class Cost, class Index>
void general_gradient_reference(crf_engine& w, sequence& seq, double log_z, Cost cost, Index findex) {
    const lattice_view& m = w.view;
    const int K = m.tuple_num, H = m.state_num, L = m.tag_num;
    if (w.tuple_margin.size() < (size_t)K) w.tuple_margin.resize(K, 0.0);
    double* tm = w.tuple_margin.data();  // [K] tuple marginals of position t
    double* g = w.gradient;
    for (int t = 0; t < seq.node_num; ++t) {
        const double* row = &w.lattice[(size_t)t * K];
        const double* prev = t > 0 ? &w.alpha[(size_t)(t - 1) * H] : nullptr;  // [H] alpha row t-1
        const double* back = &w.beta[(size_t)t * H];                          // [H] beta row t
        std::fill(tm, tm + K, 0.0);
        for (int k = 0; k < K; ++k) {
            double a = t > 0 ? prev[k / L] : m.init_log_prob;
            tm[k] = std::exp(row[k] + a + back[k % H] - log_z);
        }
        node& nd = seq.nodes[t];
        for (int c = 0; c < nd.clique_num; ++c) {
            clique* cl = nd.cliques[c];
            if (!cl) continue;
            const std::vector<std::vector<int> >& subs = (*m.group_table)[cl->group];  // [sub-tuple] -> tuple ids
            for (size_t u = 0; u < subs.size(); ++u)
                for (int k : subs[u])
                    for (int f = 0; f < cl->fid_num; ++f)
                        g[findex(cl->fids[f] + (int)u)] += cost(tm[k], cl->values, f);
            for (int f = 0; f < cl->fid_num; ++f)
                g[findex(cl->fids[f] + cl->label)] -= cost(1.0, cl->values, f);
        }
    }
}

template <class Cost, class Index>
void first_order_gradient_reference(crf_engine& w, sequence1& seq, double log_z, Cost cost, Index findex) {
    const lattice_view& m = w.view;
    const int L = m.tag_num, E = m.tuple_num;
    const bool edges = m.chain_type == chain_kind::first_order && seq.edges;
    const bool trans = m.chain_type == chain_kind::shared_transitions && m.trans_fid >= 0;
    const double* lat = w.lattice.data();
    double* g = w.gradient;
    for (int t = 0; t < seq.node_num; ++t) {
        node1& r = seq.nodes[t];
        const double* a = &w.alpha[(size_t)t * L];  // [L] alpha row t
        const double* b = &w.beta[(size_t)t * L];   // [L] beta row t
        for (int j = 0; j < L; ++j) {
            double mj = std::exp(a[j] + b[j] - log_z);
            for (int f = 0; f < r.fid_num; ++f) g[findex(r.fids[f] + j)] += cost(mj, r.values, f);
        }
        for (int f = 0; f < r.fid_num; ++f) g[findex(r.fids[f] + r.label % L)] -= cost(1.0, r.values, f);
        if (t == 0 || !(edges || trans)) continue;

        size_t o = block_of(t, L, E);
        const double* nodes = lat + o;      // [L] node scores of t
        const double* pairs = lat + o + L;  // [E] pair scores into t
        const double* pa = a - L;           // [L] alpha row t-1
        if (edges) {
            edge1& q = seq.edges[t - 1];
            for (int e = 0; e < E; ++e) {
                int i = e / L, j = e % L;
                double me = std::exp(pairs[e] + nodes[j] + pa[i] + b[j] - log_z);
                for (int f = 0; f < q.fid_num; ++f) g[findex(q.fids[f] + e)] += cost(me, q.values, f);
            }
            for (int f = 0; f < q.fid_num; ++f) g[findex(q.fids[f] + r.label)] -= cost(1.0, q.values, f);
        } else {
            for (int e = 0; e < E; ++e) {
                int i = e / L, j = e % L;
                g[findex(m.trans_fid + e)] += std::exp(pairs[e] + nodes[j] + pa[i] + b[j] - log_z);
            }
            g[findex(m.trans_fid + r.label)] -= 1.0;
        }
    }
}

void forward_backward_reference(crf_engine& w, sequence& seq, double& log_z) {
    const lattice_view& v = w.view;
    const int n = seq.node_num, K = v.tuple_num, H = v.state_num, L = v.tag_num;
    if (n <= 0) {  // no label sequence but the empty one, whose score is 0
        log_z = 0.0;
        return;
    }
    const size_t cells = (size_t)n * H;
    size_rows(w, cells);
    double* a = w.alpha.data();  // [n][H] row t at t*H
    double* b = w.beta.data();   // [n][H] row t at t*H
    int* p = w.pending.data();   // [n][H] row t at t*H
    const double* lat = w.lattice.data();  // [n][K] row t at t*K

    std::fill(a, a + cells, 0.0);
    std::fill(p, p + cells, 1);
    for (int k = 0, s = 0; k < K; ++k, s = s + 1 == H ? 0 : s + 1)
        accumulate(a, p, s, lat[k] + v.init_log_prob);
    for (int t = 1; t < n; ++t) {
        const double* prev = a + (size_t)(t - 1) * H;
        const double* row = lat + (size_t)t * K;
        size_t base = (size_t)t * H;
        for (int k = 0, s = 0; k < K; ++k, s = s + 1 == H ? 0 : s + 1)
            accumulate(a, p, base + s, prev[k / L] + row[k]);
    }

    std::fill(b, b + cells, 0.0);
    std::fill(p, p + cells, 1);
    for (int t = n - 2; t >= 0; --t) {
        const double* next = b + (size_t)(t + 1) * H;
        const double* row = lat + (size_t)(t + 1) * K;
        size_t base = (size_t)t * H;
        for (int k = 0, s = 0; k < K; ++k, s = s + 1 == H ? 0 : s + 1)
            accumulate(b, p, base + k / L, next[s] + row[k]);
    }

    const double* last = a + (size_t)(n - 1) * H;
    double z = last[0];
    for (int s = 1; s < H; ++s) z = log_add(z, last[s]);
    log_z = z;
}

void forward_backward_reference(crf_engine& w, sequence1& seq, double& log_z) {
    const lattice_view& v = w.view;
    const int n = seq.node_num, L = v.tag_num, E = v.tuple_num;
    if (n <= 0) {
        log_z = 0.0;
        return;
    }
    const size_t cells = (size_t)n * L;
    size_rows(w, cells);
    double* a = w.alpha.data();  // [n][L] row t at t*L
    double* b = w.beta.data();   // [n][L] row t at t*L
    int* p = w.pending.data();   // [n][L] row t at t*L
    const double* lat = w.lattice.data();  // node and transition blocks, see block_of

    std::fill(a, a + cells, 0.0);
    std::fill(p, p + cells, 1);
    std::copy(lat, lat + L, a);
    for (int t = 1; t < n; ++t) {
        const double* prev = a + (size_t)(t - 1) * L;
        size_t o = block_of(t, L, E);
        const double* pairs = lat + o + L;
        size_t base = (size_t)t * L;
        for (int e = 0, i = 0, j = 0; e < E; ++e) {
            accumulate(a, p, base + j, prev[i] + pairs[e]);
            if (++j == L) j = 0, ++i;
        }
        for (int jj = 0; jj < L; ++jj) a[base + jj] += lat[o + jj];
    }

    std::fill(b, b + cells, 0.0);
    std::fill(p, p + cells, 1);
    for (int t = n - 2; t >= 0; --t) {
        const double* next = b + (size_t)(t + 1) * L;
        size_t o = block_of(t + 1, L, E);
        const double* nodes = lat + o;
        const double* pairs = lat + o + L;
        size_t base = (size_t)t * L;
        for (int e = 0, i = 0, j = 0; e < E; ++e) {
            accumulate(b, p, base + i, (next[j] + pairs[e]) + nodes[j]);
            if (++j == L) j = 0, ++i;
        }
    }

    const double* last = a + (size_t)(n - 1) * L;
    double z = last[0];
    for (int j = 1; j < L; ++j) z = log_add(z, last[j]);
    log_z = z;
}

// Faster paths. Forward-backward with the row kernels computes the same
// recursions with every row's cells folded four at a time; it writes only
// the rows of the sentence and keeps `pending` at its size without using it
// (each fold stores the first term of a cell itself).

void forward_backward_vector(crf_engine& w, sequence& seq, double& log_z) {
    const lattice_view& m = w.view;
    const int n = seq.node_num, K = m.tuple_num, H = m.state_num, L = m.tag_num;
    if (n <= 0) {
        log_z = 0.0;
        return;
    }
    size_rows(w, (size_t)n * H);
    double* a = w.alpha.data();            // [n][H] row t at t*H
    double* b = w.beta.data();             // [n][H] row t at t*H
    const double* lat = w.lattice.data();  // [n][K] row t at t*K
    const int G = H / L;                   // histories per first label; 0 with order 0
    const double init = m.init_log_prob;
    if (G == 1 && w.pair_scratch.size() < (size_t)K) w.pair_scratch.resize(K, 0.0);
    double* scratch = w.pair_scratch.data();  // [L][L] transposed tuple row (order 1)

    // Row 0: cell s takes the tuples k = s + i*H, i = 0 .. L-1.
    rows::fold_broadcast(a, H, L, &init, 0, lat, H, nullptr);
    for (int t = 1; t < n; ++t) {
        const double* prev = a + (size_t)(t - 1) * H;
        const double* row = lat + (size_t)t * K;
        double* cur = a + (size_t)t * H;
        if (G == 0) {
            rows::fold_broadcast(cur, 1, L, prev, 0, row, 1, nullptr);
        } else {
            // Cells s = g*L + c (c = 0 .. L-1) take k = s + i*H from history g + i*G.
            for (int g = 0; g < G; ++g)
                rows::fold_broadcast(cur + (size_t)g * L, L, L, prev + g, G, row + (size_t)g * L, H, nullptr);
        }
    }

    std::fill(b + (size_t)(n - 1) * H, b + (size_t)n * H, 0.0);
    for (int t = n - 2; t >= 0; --t) {
        const double* next = b + (size_t)(t + 1) * H;
        const double* row = lat + (size_t)(t + 1) * K;
        double* cur = b + (size_t)t * H;
        if (G == 0) rows::fold_broadcast(cur, 1, L, next, 0, row, 1, nullptr);
        else if (G == 1) rows::fold_pairs_backward(cur, L, next, row, nullptr, scratch);
        else rows::fold_general_backward(cur, H, L, next, row);
    }
    log_z = rows::fold_values(a + (size_t)(n - 1) * H, H);
}

void forward_backward_vector(crf_engine& w, sequence1& seq, double& log_z) {
    const lattice_view& m = w.view;
    const int n = seq.node_num, L = m.tag_num, E = m.tuple_num;
    if (n <= 0) {
        log_z = 0.0;
        return;
    }
    size_rows(w, (size_t)n * L);
    double* a = w.alpha.data();            // [n][L] row t at t*L
    double* b = w.beta.data();             // [n][L] row t at t*L
    const double* lat = w.lattice.data();  // node and transition blocks, see block_of
    if (w.pair_scratch.size() < (size_t)E) w.pair_scratch.resize(E, 0.0);
    double* scratch = w.pair_scratch.data();  // [L][L] transposed pair block

    std::copy(lat, lat + L, a);
    for (int t = 1; t < n; ++t) {
        size_t o = block_of(t, L, E);
        // Cell j takes prev[i] + pair (i, j) for i = 0 .. L-1, then its node score.
        rows::fold_broadcast(a + (size_t)t * L, L, L, a + (size_t)(t - 1) * L, 1, lat + o + L, L, lat + o);
    }
    std::fill(b + (size_t)(n - 1) * L, b + (size_t)n * L, 0.0);
    for (int t = n - 2; t >= 0; --t) {
        size_t o = block_of(t + 1, L, E);
        rows::fold_pairs_backward(b + (size_t)t * L, L, b + (size_t)(t + 1) * L, lat + o + L, lat + o, scratch);
    }
    log_z = rows::fold_values(a + (size_t)(n - 1) * L, L);
}

// General-form gradient, batched: per clique the tuple marginals of each
// sub-tuple are summed once (in the group table's order), and each sum is
// added to the slot of every feature of the clique (cost K + U*F per
// clique instead of K*F).
template <class Cost, class Index>
void general_gradient_batched(crf_engine& w, sequence& seq, double log_z, Cost cost, Index findex) {
    const lattice_view& m = w.view;
    const int K = m.tuple_num;
    if (w.tuple_margin.size() < (size_t)K) w.tuple_margin.resize(K, 0.0);
    if (w.sub_sums.size() < (size_t)K) w.sub_sums.resize(K, 0.0);
    double* tm = w.tuple_margin.data();  // [K] tuple marginals of position t
    double* sums = w.sub_sums.data();    // [U] summed marginals per sub-tuple of one clique
    gradient_adds g(w.gradient, shared_weight(m));
    for (int t = 0; t < seq.node_num; ++t) {
        w.tuple_margins(t, log_z, tm);
        node& nd = seq.nodes[t];
        for (int c = 0; c < nd.clique_num; ++c) {
            clique* cl = nd.cliques[c];
            if (!cl) continue;
            const std::vector<std::vector<int> >& subs = (*m.group_table)[cl->group];  // [sub-tuple] -> tuple ids
            const size_t U = subs.size();
            if (cl->fid_num > 0) {
                for (size_t u = 0; u < U; ++u) {
                    const std::vector<int>& list = subs[u];
                    if (list.empty()) continue;
                    double s = tm[list[0]];
                    for (size_t i = 1; i < list.size(); ++i) s += tm[list[i]];
                    sums[u] = s;
                }
            }
            if constexpr (std::is_same<Index, kept_index>::value) {
                // Every kept slot receives its terms in the same order as
                // through the map; the pruned slots' terms, which went to the
                // collecting weight, are left out.
                const kept_slots& k = *findex.kept;
                const int blocks = (int)U / m.tag_num;
                double* gk = w.gradient;
                each_kept(k, cl->fids, cl->fid_num, blocks, [&](int f, int u, int wi) {
                    if (!subs[(size_t)u].empty()) gk[wi] += cost(sums[u], cl->values, f);
                });
                for (int f = 0; f < cl->fid_num; ++f) {
                    const int wi = kept_weight(k, cl->fids[f], blocks, cl->label);
                    if (wi >= 0) gk[wi] -= cost(1.0, cl->values, f);
                }
                continue;
            }
            if (cl->fid_num > 0) {
                for (size_t u = 0; u < U; ++u) {
                    if (subs[u].empty()) continue;
                    for (int f = 0; f < cl->fid_num; ++f) g.add(findex(cl->fids[f] + (int)u), cost(sums[u], cl->values, f));
                }
            }
            for (int f = 0; f < cl->fid_num; ++f) g.subtract(findex(cl->fids[f] + cl->label), cost(1.0, cl->values, f));
        }
    }
    g.finish();
}

// Adds margins[slot - fid] (times the feature's value in value mode) into
// the weight of every kept slot of the features fids (blocks * L slots
// each), then subtracts 1 (or the value) at the kept slot of `gold`.
template <class Cost>
void add_kept_terms(double* g, const kept_slots& k, const int* fids, const double* values, int fid_num, int blocks,
                    const double* margins, int gold, Cost cost) {
    each_kept(k, fids, fid_num, blocks, [&](int f, int u, int wi) { g[wi] += cost(margins[u], values, f); });
    for (int f = 0; f < fid_num; ++f) {
        const int wi = kept_weight(k, fids[f], blocks, gold);
        if (wi >= 0) g[wi] -= cost(1.0, values, f);
    }
}

// The same for the node features of one position from their copied
// records (kept_slots::stream_of): rec [r.fid_num].
template <class Cost>
void add_streamed_terms(double* g, const kept_node* rec, const node1& r, const double* nm, int gold, Cost cost) {
    for (int f = 0; f < r.fid_num; ++f) {
        int wi = rec[f].weight;
        for (uint32_t bits = rec[f].mask; bits; bits &= bits - 1) g[wi++] += cost(nm[__builtin_ctz(bits)], r.values, f);
    }
    for (int f = 0; f < r.fid_num; ++f) {
        const uint32_t mask = rec[f].mask;
        if (mask >> gold & 1u) g[rec[f].weight + bit_count(mask & ((1u << gold) - 1u))] -= cost(1.0, r.values, f);
    }
}

// First-order gradient of a pruned model's sentence: only the kept slots,
// each receiving its terms in the same order as through the map. With
// chain type 0 the transition weights' gradient entries are gathered into a
// row of all E pairs, which takes every position's pair marginals as one
// row addition; its kept entries go back at the end, having received the
// same additions in the same order.
template <class Cost>
void first_order_gradient_kept(crf_engine& w, sequence1& seq, double log_z, Cost cost, const kept_slots& k) {
    const lattice_view& m = w.view;
    const int L = m.tag_num, E = m.tuple_num;
    const bool edges = m.chain_type == chain_kind::first_order && seq.edges;
    const bool trans = m.chain_type == chain_kind::shared_transitions && m.trans_fid >= 0 && seq.node_num > 1;
    const bool vec = w.math.vector_kernels();
    if (w.sub_sums.size() < (size_t)L) w.sub_sums.resize(L, 0.0);
    if (w.tuple_margin.size() < (size_t)E) w.tuple_margin.resize(E, 0.0);
    if (w.trans_sums.size() < (size_t)E) w.trans_sums.resize(E, 0.0);
    double* nm = w.sub_sums.data();      // [L] node marginals of position t
    double* pm = w.tuple_margin.data();  // [E] pair marginals into position t
    double* ts = w.trans_sums.data();    // [E] chain type 0: the transition entries of g, by pair
    double* g = w.gradient;
    if (trans) {
        std::fill(ts, ts + E, 0.0);
        each_kept(k, &m.trans_fid, 1, L, [&](int, int u, int wi) { ts[u] = g[wi]; });
    }
    const kept_node* rec = k.stream_of(seq);  // [fid_num] node records of position t, or null
    kept_stream_ahead<true> ahead(rec, g, seq);
    for (int t = 0; t < seq.node_num; ++t) {
        node1& r = seq.nodes[t];
        w.node_margins(t, log_z, nm);
        if (rec) {
            ahead.ask_until(t);
            add_streamed_terms(g, rec, r, nm, r.label % L, cost);
            rec += r.fid_num;
        } else {
            ask_kept_ahead<true, false>(k, g, seq, t);
            add_kept_terms(g, k, r.fids, r.values, r.fid_num, 1, nm, r.label % L, cost);
        }
        if (t == 0) continue;
        if (edges) {
            w.pair_margins(t, log_z, pm);
            edge1& q = seq.edges[t - 1];
            add_kept_terms(g, k, q.fids, q.values, q.fid_num, L, pm, r.label, cost);
        } else if (trans) {
            if (w.rows_scaled) {
                w.add_pair_margins(t, ts);
            } else {
                w.pair_margins(t, log_z, pm);
                scaled::add_row(ts, pm, E, 1.0, vec);
            }
            ts[r.label] -= 1.0;
        }
    }
    if (trans) each_kept(k, &m.trans_fid, 1, L, [&](int, int u, int wi) { g[wi] = ts[u]; });
}

// First-order gradient with the marginals of a position computed as a row
// first. The additions into the gradient come in the reference order, except
// that with direct slots the node (and edge) loops run feature by feature as
// row additions: every slot then still receives the same additions in the
// same order, because the slots of different features do not overlap.
template <class Cost, class Index>
void first_order_gradient_rows(crf_engine& w, sequence1& seq, double log_z, Cost cost, Index findex) {
    if constexpr (std::is_same<Index, kept_index>::value) {
        first_order_gradient_kept(w, seq, log_z, cost, *findex.kept);
        return;
    }
    const lattice_view& m = w.view;
    const int L = m.tag_num, E = m.tuple_num;
    const bool edges = m.chain_type == chain_kind::first_order && seq.edges;
    const bool trans = m.chain_type == chain_kind::shared_transitions && m.trans_fid >= 0;
    const bool direct = std::is_same<Index, direct_index>::value;
    const bool real = std::is_same<Cost, value_cost>::value;  // feature k scores values[k] times its weight
    const bool vec = w.math.vector_kernels();
    if (w.sub_sums.size() < (size_t)L) w.sub_sums.resize(L, 0.0);
    if (w.tuple_margin.size() < (size_t)E) w.tuple_margin.resize(E, 0.0);
    double* nm = w.sub_sums.data();      // [L] node marginals of position t
    double* pm = w.tuple_margin.data();  // [E] pair marginals into position t
    double* g = w.gradient;
    gradient_adds adds(g, shared_weight(m));  // the additions through findex
    for (int t = 0; t < seq.node_num; ++t) {
        node1& r = seq.nodes[t];
        if (direct) prefetch_ahead<true>(g, seq, t, L);
        else prefetch_ahead<false>(m.feature_map, seq, t, L);
        w.node_margins(t, log_z, nm);
        if (direct) {
            scaled::scatter_row(g, L, r.fids, real ? r.values : nullptr, r.fid_num, nm, vec);
        } else {
            for (int j = 0; j < L; ++j)
                for (int f = 0; f < r.fid_num; ++f) adds.add(findex(r.fids[f] + j), cost(nm[j], r.values, f));
        }
        for (int f = 0; f < r.fid_num; ++f) adds.subtract(findex(r.fids[f] + r.label % L), cost(1.0, r.values, f));
        if (t == 0 || !(edges || trans)) continue;

        if (trans && direct && w.rows_scaled) {  // straight into the transition slots
            w.add_pair_margins(t, g + m.trans_fid);
            g[m.trans_fid + r.label] -= 1.0;
            continue;
        }
        w.pair_margins(t, log_z, pm);
        if (edges) {
            edge1& q = seq.edges[t - 1];
            if (direct) {
                scaled::scatter_row(g, E, q.fids, real ? q.values : nullptr, q.fid_num, pm, vec);
            } else {
                for (int e = 0; e < E; ++e)
                    for (int f = 0; f < q.fid_num; ++f) adds.add(findex(q.fids[f] + e), cost(pm[e], q.values, f));
            }
            for (int f = 0; f < q.fid_num; ++f) adds.subtract(findex(q.fids[f] + r.label), cost(1.0, q.values, f));
        } else {
            if (direct) scaled::add_row(g + m.trans_fid, pm, E, 1.0, vec);
            else for (int e = 0; e < E; ++e) adds.add(findex(m.trans_fid + e), pm[e]);
            adds.subtract(findex(m.trans_fid + r.label), 1.0);
        }
    }
    adds.finish();
}

// The log-domain recursions read every transition block.
inline void spread_if_first_order(crf_engine& w, sequence1& seq) { w.spread_transitions(seq.node_num); }
inline void spread_if_first_order(crf_engine&, sequence&) {}

// The scaled domain first; a sentence whose scaling degenerates is counted
// and computed again in the log domain.
template <class Seq>
void dispatch_forward_backward(crf_engine& w, Seq& seq, double& log_z) {
    w.rows_scaled = false;
    if (seq.node_num > 0 && w.math.scaled_domain()) {
        if (scaled_forward_backward(w, seq, log_z, w.math.vector_kernels())) {
            w.rows_scaled = true;
            return;
        }
        ++w.rescued;
    }
    spread_if_first_order(w, seq);
    if (w.math.vector_kernels()) forward_backward_vector(w, seq, log_z);
    else forward_backward_reference(w, seq, log_z);
}

}  // namespace

void crf_engine::forward_backward(sequence& seq, double& log_z) { dispatch_forward_backward(*this, seq, log_z); }

void crf_engine::forward_backward(sequence1& seq, double& log_z) { dispatch_forward_backward(*this, seq, log_z); }

void crf_engine::calculate_gradient(sequence& seq, double& log_z) {
    double z = log_z;
    if (math.reference) {
        with_hooks(view, [&](auto cost, auto fi) { general_gradient_reference(*this, seq, z, cost, fi); });
        return;
    }
    with_fast_hooks(view, [&](auto cost, auto fi) { general_gradient_batched(*this, seq, z, cost, fi); });
}

void crf_engine::calculate_gradient(sequence1& seq, double& log_z) {
    double z = log_z;
    if (math.reference) {
        with_hooks(view, [&](auto cost, auto fi) { first_order_gradient_reference(*this, seq, z, cost, fi); });
        return;
    }
    with_fast_hooks(view, [&](auto cost, auto fi) { first_order_gradient_rows(*this, seq, z, cost, fi); });
}

double crf_engine::seq_fx_gx(sequence& seq) {
    build_lattice(seq);
    double c = path_cost(seq);
    double log_z;
    forward_backward(seq, log_z);
    calculate_gradient(seq, log_z);
    return log_z - c;
}

double crf_engine::seq_fx_gx(sequence1& seq) {
    build_lattice(seq, false);
    double c = path_cost(seq);
    double log_z;
    forward_backward(seq, log_z);
    calculate_gradient(seq, log_z);
    return log_z - c;
}

void crf_engine::node_margin(sequence& seq, std::vector<std::vector<double> >& out, double& log_z) {
    const int n = seq.node_num, L = view.tag_num, K = view.tuple_num, H = view.state_num;
    out.resize(n);
    for (std::vector<double>& row : out) row.resize(L, 0.0);
    if (view.order > 0) {
        // History s ends in label s mod L, and s = j is the first history of
        // label j (L <= H), so the first term of out[t][j] is the one from
        // s = j: no flag array is needed.
        for (int t = 0; t < n; ++t) {
            const double* a = &alpha[(size_t)t * H];
            const double* b = &beta[(size_t)t * H];
            double* o = out[t].data();
            if (rows_scaled) {  // probabilities: the histories of label j summed
                for (int j = 0; j < L; ++j) o[j] = 0.0;
                for (int s = 0, j = 0; s < H; ++s, j = j + 1 == L ? 0 : j + 1) o[j] += a[s] * b[s];
                continue;
            }
            for (int s = 0, j = 0; s < H; ++s) {
                double v = a[s] + b[s];
                o[j] = s < L ? v : log_add(o[j], v);
                if (++j == L) j = 0;
            }
            for (int j = 0; j < L; ++j) o[j] = std::exp(o[j] - log_z);
        }
    } else {
        for (int t = 0; t < n; ++t) {
            const double* row = &lattice[(size_t)t * K];
            double z = row[0];
            for (int j = 1; j < L; ++j) z = log_add(z, row[j]);
            for (int j = 0; j < L; ++j) out[t][j] = std::exp(row[j] - z);
        }
    }
}
