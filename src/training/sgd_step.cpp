// One stochastic gradient step on one sentence, with the L2 decay as a
// scalar and sparse changes of the weights the sentence touches.
#include <algorithm>

#include "model/crf.h"
#include "training/crf_thread.h"
#include "training/sgd.h"

namespace {

// Below this the scale is folded into the stored weights, long before
// the stored values could overflow.
const double smallest_scale = 1e-9;

void add_run(crf_thread& w, int first_slot, int count) {
    for (int u = 0; u < count; ++u) w.touched.push_back(w.weight_index(first_slot + u));
}

// General form: every clique's features, one slot per sub-tuple of its group.
void collect_general(crf_thread& w, const sequence& seq) {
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
void collect_first_order(crf_thread& w, const sequence1& seq) {
    const int L = w.view.tag_num, E = w.view.tuple_num;
    for (int t = 0; t < seq.node_num; ++t) {
        const node1& r = seq.nodes[t];
        for (int f = 0; f < r.fid_num; ++f) add_run(w, r.fids[f], L);
        if (t >= 1 && w.view.chain_type == 1 && seq.edges) {
            const edge1& q = seq.edges[t - 1];
            for (int f = 0; f < q.fid_num; ++f) add_run(w, q.fids[f], E);
        }
    }
    if (w.view.chain_type == 0 && w.view.trans_fid >= 0 && seq.node_num >= 2) add_run(w, w.view.trans_fid, E);
}

double sentence_loss(crf_thread& w, int i) {
    CRF& m = *w.owner;
    return m.chain_type == 2 ? w.seq_fx_gx(m.seq_array[i]) : w.seq_fx_gx(m.seq1_array[i]);
}

}  // namespace

void sgd_weights::reset(const CRF& m) {
    stored.assign((size_t)m.parameter_num, 0.0);
    scale = 1.0;
    collect = m.feature_map && m.parameter_num > 0 ? m.parameter_num - 1 : -1;
}

void sgd_weights::materialise(CRF& m) const {
    double* w = m.weights.data();  // [parameter_num]
    for (size_t j = 0; j < stored.size(); ++j) w[j] = scale * stored[j];
}

double sgd_weights::norm2() const {
    double sum = 0.0;
    for (double v : stored) sum += v * v;
    return sum * scale * scale;
}

void collect_touched(crf_thread& w, int i) {
    CRF& m = *w.owner;
    w.touched.clear();
    if (m.chain_type == 2)
        collect_general(w, m.seq_array[i]);
    else
        collect_first_order(w, m.seq1_array[i]);
}

double sgd_sentence_step(crf_thread& w, sgd_weights& s, int i, double eta) {
    CRF& m = *w.owner;
    double* weights = m.weights.data();  // [parameter_num] read by the engine
    double* g = w.gradient;              // [parameter_num] zero outside a step
    double* v = s.stored.data();         // [parameter_num]
    collect_touched(w, i);
    for (int j : w.touched) weights[j] = s.scale * v[j];
    const double loss = sentence_loss(w, i);

    // (1 - eta lambda) scale v - eta g = scale' (v - (eta / scale') g).
    s.scale *= 1.0 - eta * s.lambda;
    const double gain = eta / s.scale;
    for (int j : w.touched) {
        v[j] -= gain * g[j];
        g[j] = 0.0;
    }
    if (s.collect >= 0) {
        v[s.collect] = 0.0;
        g[s.collect] = 0.0;
        weights[s.collect] = 0.0;
    }
    if (s.scale < smallest_scale) {
        for (double& x : s.stored) x *= s.scale;
        s.scale = 1.0;
    }
    return loss;
}
