#ifndef BRISKO_TESTS_INFERENCE_TOY_MODEL_H
#define BRISKO_TESTS_INFERENCE_TOY_MODEL_H

// Tiny hand-made models and sentences for the inference tests, with a
// brute-force scorer that enumerates every label sequence.

#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "inference/crf_engine.h"
#include "training/crf.h"

namespace toy {

// One template group: its label offsets and whether its template has a cell.
struct group_plan {
    std::vector<int> y;
    bool cell;
};

// Features of one group at one position.
struct clique_plan {
    bool present = false;
    std::vector<int> fids;
    std::vector<double> values;
};

// A sentence as data: gold labels and, per position and group, the features.
struct sentence_plan {
    std::vector<int> gold;                          // [n] label ids
    std::vector<std::vector<clique_plan> > cliques;  // [n][group]
};

// Weights drawn from a few multiples of 0.25, so that path scores are exact
// and ties are frequent.
inline double quantized(std::mt19937& rng) {
    return 0.25 * std::uniform_int_distribution<int>(-6, 6)(rng);
}

inline double gaussian(std::mt19937& rng) { return std::normal_distribution<double>(0.0, 1.0)(rng); }

inline int ipow(int b, int e) {
    int r = 1;
    while (e-- > 0) r *= b;
    return r;
}

class model {
public:
    CRF m;
    int L = 0, D = 0, K = 0, H = 0;
    std::vector<std::vector<int> > offsets;   // [group] label offsets
    std::vector<std::vector<int> > features;  // [group] feature ids (first slots)
    int slots = 0;                            // weight slots handed out
    int trans_fid = -1;                       // single cell-less bigram feature (chain type 0)
    bool real = false, mapped = false;
    std::vector<int> slot_map;                // [slots] slot -> weight index when mapped
    crf_engine engine;                        // the engine under test, reading m

    model(const std::vector<group_plan>& groups, int labels, int per_group, bool real_valued,
          bool use_map, std::mt19937& rng)
        : real(real_valued), mapped(use_map) {
        for (const group_plan& g : groups) {
            templet t;
            if (g.cell) t.x.push_back(std::make_pair(0, 0));
            t.y = g.y;
            t.last_in_group = false;
            t.group = -1;
            m.templets.push_back(t);
        }
        m.set_order();
        m.tag_num = L = labels;
        m.set_group();
        m.set_chain_type();
        D = m.order;
        K = ipow(L, D + 1);
        H = ipow(L, D);
        m.tuple_num = K;
        m.state_num = H;
        m.init_log_prob = -std::log((double)H);
        m.real_valued = real;
        for (const group_plan& g : groups) {
            offsets.push_back(g.y);
            features.emplace_back();
            int count = (g.y.size() > 1 && !g.cell) ? 1 : per_group;
            for (int f = 0; f < count; ++f) {
                features.back().push_back(slots);
                slots += ipow(L, (int)g.y.size());
            }
        }
        if (m.chain_type == chain_kind::shared_transitions) trans_fid = features[1][0];
        m.trans_fid = trans_fid;
        int params = slots;
        if (mapped) {
            // Several slots share a weight; the last weight collects many.
            params = slots / 2 + 1;
            for (int s = 0; s < slots; ++s)
                slot_map.push_back(std::uniform_int_distribution<int>(0, params - 1)(rng));
        }
        m.parameter_num = params;
        m.weights.assign(params, 0.0);
        m.gradient.assign(params, 0.0);
        engine.gradient = m.gradient.data();
        sync();
    }

    // Points the engine at the current state of m, with the test's own slot
    // map; called again whenever m's algorithm, transition feature or
    // transition table change.
    void sync() {
        engine.view = m.view();
        engine.view.feature_map = mapped ? slot_map.data() : nullptr;
    }
    void use_algorithm(int algorithm) {
        m.algorithm = algorithm;
        sync();
    }

    crf_engine& worker() { return engine; }
    // Groups (0) and (-1, 0) only: the shape the first-order records carry.
    bool first_order() const {
        return offsets.size() == 2 && offsets[0] == std::vector<int>{0} && offsets[1] == std::vector<int>{-1, 0};
    }
    int params() const { return (int)m.parameter_num; }
    int weight_index(int slot) const { return mapped ? slot_map[slot] : slot; }

    template <class Draw>
    void draw_weights(std::mt19937& rng, Draw draw) {
        for (int i = 0; i < params(); ++i) m.weights[i] = draw(rng);
    }

    // Random sentence of n positions: every applicable group gets a clique
    // with 0 to 3 distinct features of its pool (the cell-less bigram of
    // chain type 0 always exactly its one feature, value 1).
    sentence_plan random_sentence(int n, std::mt19937& rng) const {
        sentence_plan s;
        for (int t = 0; t < n; ++t) s.gold.push_back(std::uniform_int_distribution<int>(0, L - 1)(rng));
        s.cliques.assign(n, std::vector<clique_plan>(offsets.size()));
        for (int t = 0; t < n; ++t)
            for (size_t g = 0; g < offsets.size(); ++g) {
                if (t + offsets[g][0] < 0) continue;
                clique_plan& c = s.cliques[t][g];
                c.present = true;
                std::vector<int> pool = features[g];
                std::shuffle(pool.begin(), pool.end(), rng);
                int count = features[g].size() == 1 ? 1 : std::uniform_int_distribution<int>(0, 3)(rng);
                if (count > (int)pool.size()) count = (int)pool.size();
                for (int f = 0; f < count; ++f) {
                    c.fids.push_back(pool[f]);
                    bool fixed = (int)g == 1 && trans_fid >= 0;
                    c.values.push_back(fixed ? 1.0 : 0.5 * std::uniform_int_distribution<int>(0, 4)(rng));
                }
            }
        return s;
    }

    double cost(double weight, const clique_plan& c, int f) const {
        return real ? c.values[f] * weight : weight;
    }

    // Sub-tuple index of group g's clique at t under labels y.
    int sub_tuple(int g, int t, const std::vector<int>& y) const {
        int u = 0;
        for (int off : offsets[g]) u = u * L + y[t + off];
        return u;
    }

    // Label tuple id at t under labels y (positions before 0 count as 0).
    int tuple_id(int t, const std::vector<int>& y) const {
        int k = 0;
        for (int j = D; j >= 0; --j) k = k * L + (t - j >= 0 ? y[t - j] : 0);
        return k;
    }

    // Score of the cliques anchored at t under labels y.
    double position_score(const sentence_plan& s, int t, const std::vector<int>& y) const {
        double sum = 0.0;
        for (size_t g = 0; g < offsets.size(); ++g) {
            const clique_plan& c = s.cliques[t][g];
            if (!c.present) continue;
            int u = sub_tuple((int)g, t, y);
            for (size_t f = 0; f < c.fids.size(); ++f)
                sum += cost(m.weights[weight_index(c.fids[f] + u)], c, (int)f);
        }
        return sum;
    }

    double score(const sentence_plan& s, const std::vector<int>& y) const {
        double sum = 0.0;
        for (size_t t = 0; t < y.size(); ++t) sum += position_score(s, (int)t, y);
        return sum;
    }

    // Every label sequence of n positions, in odometer order.
    std::vector<std::vector<int> > all_sequences(int n) const {
        std::vector<std::vector<int> > out;
        std::vector<int> y(n, 0);
        for (;;) {
            out.push_back(y);
            int i = 0;
            while (i < n && y[i] == L - 1) y[i++] = 0;
            if (i == n) break;
            ++y[i];
        }
        return out;
    }

    // Chain type 0 transition table for sentences of up to max_len positions.
    void fill_trans_table(int max_len) {
        if (trans_fid < 0) return;
        int E = L * L;
        size_t size = (size_t)(max_len - 1) * E + (size_t)max_len * L;
        m.trans_table.reset(new double[size]());
        m.max_len = max_len;
        for (int t = 0; t + 1 < max_len; ++t)
            for (int e = 0; e < E; ++e)
                m.trans_table[(size_t)(E + L) * t + 2 * L + e] = m.weights[weight_index(trans_fid + e)];
        sync();
    }
};

// The records of one sentence in both forms. Storage is owned here.
class records {
public:
    sequence seq;
    sequence1 seq1;

    records(const model& md, const sentence_plan& s) {
        int n = (int)s.gold.size();
        int groups = (int)md.offsets.size();
        nodes.resize(n);
        cliques.resize((size_t)n * groups);
        clique_ptrs.resize((size_t)n * (groups + 1), nullptr);  // one extra null entry per node
        for (int t = 0; t < n; ++t) {
            node& nd = nodes[t];
            nd.label = md.tuple_id(t, s.gold);
            nd.clique_num = groups + 1;
            nd.cliques = &clique_ptrs[(size_t)t * (groups + 1)];
            for (int g = 0; g < groups; ++g) {
                const clique_plan& cs = s.cliques[t][g];
                if (!cs.present) continue;
                clique& c = cliques[(size_t)t * groups + g];
                c.fid_num = (int)cs.fids.size();
                c.fids = keep(ints, cs.fids);
                c.values = md.real ? keep(doubles, cs.values) : nullptr;
                std::vector<node*> at;
                for (int off : md.offsets[g]) at.push_back(&nodes[t + off]);
                c.nodes = keep(node_ptrs, at);
                c.node_num = (int)at.size();
                c.group = g;
                c.label = md.sub_tuple(g, t, s.gold);
                // Put the null entry first on odd positions.
                nd.cliques[(t % 2) + g] = &c;
            }
        }
        seq.nodes = nodes.data();
        seq.node_num = n;

        // First-order form: group 0 is the unigram group, group 1 the bigram group.
        seq1.node_num = n;
        seq1.nodes = nullptr;
        seq1.edges = nullptr;
        if (!md.first_order()) return;
        nodes1.resize(n);
        for (int t = 0; t < n; ++t) {
            const clique_plan& cs = s.cliques[t][0];
            node1& r = nodes1[t];
            r.label = t == 0 ? s.gold[0] : s.gold[t - 1] * md.L + s.gold[t];
            r.fid_num = (int)cs.fids.size();
            r.fids = keep(ints, cs.fids);
            r.values = md.real ? keep(doubles, cs.values) : nullptr;
        }
        seq1.nodes = nodes1.data();
        if (md.m.chain_type == chain_kind::first_order && n > 1) {
            edges1.resize(n - 1);
            for (int t = 1; t < n; ++t) {
                const clique_plan& cs = s.cliques[t][1];
                edge1& q = edges1[t - 1];
                q.fid_num = (int)cs.fids.size();
                q.fids = keep(ints, cs.fids);
                q.values = md.real ? keep(doubles, cs.values) : nullptr;
            }
            seq1.edges = edges1.data();
        }
    }

private:
    std::vector<node> nodes;
    std::vector<clique> cliques;
    std::vector<clique*> clique_ptrs;
    std::vector<node1> nodes1;
    std::vector<edge1> edges1;
    std::deque<std::vector<int> > ints;
    std::deque<std::vector<double> > doubles;
    std::deque<std::vector<node*> > node_ptrs;

    template <class T>
    static T* keep(std::deque<std::vector<T> >& store, const std::vector<T>& v) {
        store.push_back(v);
        return store.back().empty() ? nullptr : store.back().data();
    }
};

// The model shapes the tests run through.
struct shape {
    const char* name;
    std::vector<group_plan> groups;
};

inline std::vector<shape> shapes() {
    return {
        {"order 0", {{{0}, true}}},
        {"order 1, chain type 0", {{{0}, true}, {{-1, 0}, false}}},
        {"order 1, chain type 1", {{{0}, true}, {{-1, 0}, true}}},
        {"order 1, lone previous label", {{{0}, true}, {{-1}, true}}},
        {"order 2", {{{0}, true}, {{-1, 0}, true}, {{-2, -1, 0}, true}, {{-2, 0}, true}}},
    };
}

}  // namespace toy

#endif
