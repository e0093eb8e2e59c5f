// The sentence gradient at scaled weights and the single-worker step of
// stochastic gradient training.
#include <algorithm>

#include "inference/first_order_layout.h"
#include "training/crf.h"
#include "training/crf_thread.h"
#include "training/block_dot.h"
#include "training/sgd.h"

namespace {

// The slots [first_slot, first_slot + count) as one run of weights, or,
// through a slot map, one run per slot (the map may send several slots to
// one weight, so that only single weights stay the same or disjoint).
void add_run(crf_thread& w, int first_slot, int count) {
    if (!w.view.feature_map) {
        w.touched.push_back(slot_run{first_slot, count});
        return;
    }
    for (int u = 0; u < count; ++u) w.touched.push_back(slot_run{w.weight_index(first_slot + u), 1});
}

// General form: every clique's features, one slot per sub-tuple of its group.
void collect_runs(crf_thread& w, const sequence& seq) {
    const std::vector<std::vector<std::vector<int> > >& groups = *w.view.group_table;
    for (int t = 0; t < seq.node_num; ++t) {
        const node& r = seq.nodes[t];
        for (int c = 0; c < r.clique_num; ++c) {
            const clique* x = r.cliques[c];
            if (!x) continue;
            const int subs = (int)groups[x->group].size();
            for (int f = 0; f < x->fid_num; ++f) add_run(w, x->fids[f], subs);
        }
    }
}

// First order: L slots per node feature, E per edge feature (chain type 1)
// and the E transition slots (chain type 0, sentences of two or more).
void collect_runs(crf_thread& w, const sequence1& seq) {
    const int L = w.view.tag_num, E = w.view.tuple_num;
    for (int t = 0; t < seq.node_num; ++t) {
        const node1& r = seq.nodes[t];
        for (int f = 0; f < r.fid_num; ++f) add_run(w, r.fids[f], L);
        if (t >= 1 && w.view.chain_type == chain_kind::first_order && seq.edges) {
            const edge1& q = seq.edges[t - 1];
            for (int f = 0; f < q.fid_num; ++f) add_run(w, q.fids[f], E);
        }
    }
    if (w.view.chain_type == chain_kind::shared_transitions && w.view.trans_fid >= 0 && seq.node_num >= 2) add_run(w, w.view.trans_fid, E);
}

// The lattice's first `used` entries times scale: the scores of the true weights.
void scale_lattice(crf_thread& w, size_t used, double scale) {
    double* lat = w.lattice.data();  // [>= used]
    if (scale != 1.0)
        for (size_t k = 0; k < used; ++k) lat[k] *= scale;
}

template <class Seq>
double scaled_loss(crf_thread& w, Seq& seq, size_t used, double scale) {
    w.build_lattice(seq);
    scale_lattice(w, used, scale);
    const double c = w.path_cost(seq);
    double log_z;
    w.forward_backward(seq, log_z);
    w.calculate_gradient(seq, log_z);
    return log_z - c;
}

}  // namespace

void sgd_weights::reset(CRF& m, parallel_team* team) {
    double* v = m.weights.data();  // [parameter_num]
    parallel::for_ranges(team, m.weights.size(), [v](size_t begin, size_t end) { std::fill(v + begin, v + end, 0.0); });
    scale = 1.0;
    lambda = m.sequence_num > 0 ? 1.0 / (m.sigma * m.sequence_num) : 0.0;
    collect = m.feature_map && m.parameter_num > 0 ? m.parameter_num - 1 : -1;
}

double sgd_weights::norm2(const CRF& m, parallel_team* team) const {
    const double* v = m.weights.data();  // [parameter_num]
    const size_t n = m.weights.size();
    double sum = 0.0;
    if (team && team->parts > 1) {
        std::vector<double> sums(parallel::dot_blocks(n));  // [blocks] partial sums
        sum = parallel::dot(team, v, v, n, sums.data());
    } else {
        for (size_t j = 0; j < n; ++j) sum += v[j] * v[j];
    }
    return sum * scale * scale;
}

void sgd_weights::true_weights(const CRF& m, std::vector<double>& out, parallel_team* team) const {
    out.resize(m.weights.size());
    const double* v = m.weights.data();  // [parameter_num]
    double* w = out.data();              // [parameter_num]
    const double c = scale;
    parallel::for_ranges(team, out.size(), [=](size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j) w[j] = c * v[j];
    });
}

// Lattice entries of a sentence: n*K in the general form, the first-order
// layout's size otherwise (K = E there).
size_t lattice_entries(const sequence& seq, int, int K) { return (size_t)seq.node_num * K; }
size_t lattice_entries(const sequence1& seq, int L, int K) { return first_order_lattice_size(seq.node_num, L, K); }

double sentence_gradient(crf_thread& w, int i, double scale) {
    CRF& m = *w.owner;
    const int L = w.view.tag_num, K = w.view.tuple_num;
    return visit_sentence(m, i, [&](auto& seq) {
        collect_runs(w, seq);
        return scaled_loss(w, seq, lattice_entries(seq, L, K), scale);
    });
}

double sgd_sentence_step(crf_thread& w, sgd_weights& s, int i, double eta) {
    CRF& m = *w.owner;
    double* v = m.weights.data();  // [parameter_num] stored weights
    double* g = w.gradient;        // [parameter_num] zero outside a step
    w.touched.clear();
    const double loss = sentence_gradient(w, i, s.scale);

    // (1 - eta lambda) scale v - eta g = scale' (v - (eta / scale') g).
    s.scale *= 1.0 - eta * s.lambda;
    const double gain = eta / s.scale;
    for (const slot_run& r : w.touched) apply_run(v, g, r, gain);
    if (s.collect >= 0) v[s.collect] = 0.0;
    return loss;
}
