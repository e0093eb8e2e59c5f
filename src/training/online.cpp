// Online learners: the averaged perceptron (ap_update) and passive-aggressive
// (pa_update) steps of one sentence, in the general and the first-order form.
//
// Both compare the decoded label sequence in `path` (left by viterbi) with
// the gold labels in the records and touch only the features of wrong
// cliques. Every change Δ of a weight is also added, multiplied by
// c = countdown (the sentence steps still to come, this one included), to
// the same entry of the sum array `gradient`; the training driver divides
// that sum by the total number of steps to get the averaged weights.
#include <algorithm>

#include "training/crf.h"
#include "training/crf_thread.h"

namespace {

// Sub-tuple index of the decoded labels at a clique's positions: the
// base-L number of path[position] over the clique's nodes in order, the
// first most significant; 0 for a clique without nodes. The clique's node
// pointers point into the sentence's node run starting at `first`, so the
// position is the pointer difference. The records themselves keep their
// gold labels.
int decoded_subtuple(const clique& x, const node* first, const int* path, int labels) {
    int u = 0;
    for (int i = 0; i < x.node_num; ++i) u = u * labels + path[x.nodes[i] - first];
    return u;
}

// Decoded label-pair id of first-order position t: path[0] at t = 0,
// path[t-1]*L + path[t] after.
int decoded_pair(const int* path, int t, int labels) {
    return t == 0 ? path[0] : path[t - 1] * labels + path[t];
}

// Perceptron move of one feature occurrence: the decoded slot loses v, the
// gold slot gains v, and the sum array follows with c*v.
void perceptron_move(crf_thread& w, int decoded_slot, int gold_slot, double v, double c) {
    double* weights = w.owner->weights.data();
    int i = w.weight_index(decoded_slot);
    weights[i] -= v;
    w.gradient[i] -= c * v;
    int j = w.weight_index(gold_slot);
    weights[j] += v;
    w.gradient[j] += c * v;
}

// Passive-aggressive collection of one feature occurrence: the decoded
// feature vector minus the gold one.
void collect(crf_thread& w, int decoded_slot, int gold_slot, double v) {
    std::vector<weight_change>& d = w.changes;
    d.push_back(weight_change{w.weight_index(decoded_slot), static_cast<int>(d.size()), v});
    d.push_back(weight_change{w.weight_index(gold_slot), static_cast<int>(d.size()), -v});
}

bool before(const weight_change& a, const weight_change& b) {
    return a.index < b.index || (a.index == b.index && a.order < b.order);
}

// Sums the collected differences per weight index (in collection order,
// starting from 0.0) and leaves one entry per index, in increasing index
// order, in w.changes.
void merge_changes(crf_thread& w) {
    std::vector<weight_change>& d = w.changes;
    std::sort(d.begin(), d.end(), before);
    size_t kept = 0;
    for (size_t i = 0; i < d.size();) {
        int index = d[i].index;
        double sum = 0.0;
        for (; i < d.size() && d[i].index == index; ++i) sum += d[i].amount;
        d[kept++] = weight_change{index, 0, sum};
    }
    d.resize(kept);
}

// Passive-aggressive step from the collected differences d and the number
// of wrong positions in `loss`: tau = min(C, (wrong + d.w) / |d|^2), then
// w -= tau*d and the sum array -= (tau*d)*c, once per weight index in
// increasing index order.
void pa_step(crf_thread& w, double loss) {
    CRF& m = *w.owner;
    merge_changes(w);
    std::vector<weight_change>& d = w.changes;
    // Pruned features share the collecting weight, which must stay at 0.0.
    if (m.feature_map && !d.empty() && d.back().index == m.parameter_num - 1) d.back().amount = 0.0;
    double norm = 0.0;
    for (const weight_change& e : d) {
        loss += e.amount * m.weights[e.index];
        norm += e.amount * e.amount;
    }
    // Nothing to move (no wrong position, or every difference cancelled);
    // skipping also avoids the 0/0 step size of a correct sentence.
    if (norm == 0.0) return;
    double tau = m.sigma < loss / norm ? m.sigma : loss / norm;
    double c = w.countdown;
    for (const weight_change& e : d) {
        m.weights[e.index] -= tau * e.amount;
        w.gradient[e.index] -= (tau * e.amount) * c;
    }
}

// The mistake walk of both learners: calls move(decoded slot, gold slot,
// value) for every feature occurrence of every wrong clique, in sentence
// order, and returns the number of positions with a wrong clique.
template <class Move>
int walk_mistakes(const crf_thread& w, const sequence& seq, Move move) {
    const int labels = w.view.tag_num;
    const int* y = w.path.data();  // [node_num] decoded labels
    int wrong_positions = 0;
    for (int t = 0; t < seq.node_num; ++t) {
        const node& r = seq.nodes[t];
        bool wrong = false;
        for (int k = 0; k < r.clique_num; ++k) {
            const clique* x = r.cliques[k];
            if (!x) continue;
            int p = decoded_subtuple(*x, seq.nodes, y, labels);
            if (p == x->label) continue;
            for (int f = 0; f < x->fid_num; ++f)
                move(x->fids[f] + p, x->fids[f] + x->label, w.cost(1.0, x->values, f));
            wrong = true;
        }
        if (wrong) ++wrong_positions;
    }
    return wrong_positions;
}

// First-order form: a position is wrong when its decoded label pair
// differs from the gold one. When only the previous label differs, the
// node features move between the same slot and cancel.
template <class Move>
int walk_mistakes(const crf_thread& w, const sequence1& seq, Move move) {
    const int labels = w.view.tag_num;
    const int* y = w.path.data();  // [node_num] decoded labels
    int wrong_positions = 0;
    for (int t = 0; t < seq.node_num; ++t) {
        const node1& r = seq.nodes[t];
        int p = decoded_pair(y, t, labels);
        int g = r.label;
        if (p == g) continue;
        for (int f = 0; f < r.fid_num; ++f)
            move(r.fids[f] + p % labels, r.fids[f] + g % labels, w.cost(1.0, r.values, f));
        if (t >= 1) {
            if (w.view.chain_type == chain_kind::shared_transitions) {
                if (w.view.trans_fid >= 0) move(w.view.trans_fid + p, w.view.trans_fid + g, 1.0);
            } else if (w.view.chain_type == chain_kind::first_order) {
                const edge1& q = seq.edges[t - 1];
                for (int f = 0; f < q.fid_num; ++f) move(q.fids[f] + p, q.fids[f] + g, w.cost(1.0, q.values, f));
            }
        }
        ++wrong_positions;
    }
    return wrong_positions;
}

// Averaged perceptron step: every wrong occurrence moves at once.
template <class Seq>
void ap_step(crf_thread& w, Seq& seq) {
    const double c = w.countdown;
    int wrong = walk_mistakes(w, seq, [&w, c](int decoded, int gold, double v) {
        perceptron_move(w, decoded, gold, v, c);
    });
    w.obj += wrong;
}

// Passive-aggressive step: the differences are collected first, then one
// step of the size they call for.
template <class Seq>
void pa_sentence(crf_thread& w, Seq& seq) {
    w.changes.clear();
    int wrong = walk_mistakes(w, seq, [&w](int decoded, int gold, double v) { collect(w, decoded, gold, v); });
    w.obj += wrong;
    pa_step(w, (double)wrong);
}

}  // namespace

void crf_thread::ap_update(sequence& seq) { ap_step(*this, seq); }
void crf_thread::ap_update(sequence1& seq) { ap_step(*this, seq); }
void crf_thread::pa_update(sequence& seq) { pa_sentence(*this, seq); }
void crf_thread::pa_update(sequence1& seq) { pa_sentence(*this, seq); }
