// Viterbi over the lattice of one sentence with a list per state (nbest 1:
// the first-order form, and the reference path of the general form), and
// writing a label sequence into the records. Other nbest values are decoded
// in inference/viterbi_nbest.cpp.
#include <algorithm>

#include "inference/crf_engine.h"

namespace {

typedef std::vector<std::vector<double> > score_lists;                   // [states][rank]
typedef std::vector<std::vector<std::pair<int, int> > > link_lists;      // [states][rank]
typedef std::vector<std::vector<int> > tuple_lists;                      // [states][rank]

// Makes the first `count` lists of `lists` empty, growing it when needed.
// Lists are cleared, not released, so their storage is reused.
template <class T>
void empty_lists(std::vector<std::vector<T> >& lists, size_t count) {
    if (lists.size() < count) lists.resize(count);
    for (size_t s = 0; s < count; ++s) lists[s].clear();
}

// The lists of one state at the current step: kept scores (descending)
// with their back links and moves, all parallel.
struct state_lists {
    std::vector<double>& scores;
    std::vector<std::pair<int, int> >& links;
    std::vector<int>& moves;
    void push_back(double v, int from, int rank, int move) const {
        scores.push_back(v);
        links.push_back(std::make_pair(from, rank));
        moves.push_back(move);
    }
};

// nbest 1: offers the candidate score v, reached by move `move` from state
// p, to a state's list, which keeps the first strictly highest score.
inline void offer_one(state_lists st, int p, int move, double v) {
    if (st.scores.empty()) {
        st.push_back(v, p, 0, move);
        return;
    }
    if (!(v > st.scores[0])) return;
    st.scores[0] = v;
    st.links[0] = std::make_pair(p, 0);
    st.moves[0] = move;
}

// The current lists of every state of step i.
struct step_lists {
    std::vector<double>* scores;               // [states] cur_lists
    std::vector<std::pair<int, int> >* links;  // [states] back_links[i]
    std::vector<int>* moves;                   // [states] back_tuples[i]
    state_lists operator[](int s) const { return state_lists{scores[s], links[s], moves[s]}; }
};

// nbest 1: the candidates of one state, visited in the order they are
// offered (increasing move id), keep the first strictly highest score. The
// state's lists are written once, with the same outcome as offering the
// candidates one by one.
struct best_one {
    bool taken = false;
    double score = 0.0;
    int p = 0, move = 0;
    void see(int from, int m, double v) {
        if (taken && !(v > score)) return;
        taken = true;
        score = v;
        p = from;
        move = m;
    }
    void store(state_lists st) const {
        if (!taken) return;
        st.scores.push_back(score);
        st.links.push_back(std::make_pair(p, 0));
        st.moves.push_back(move);
    }
};

// Preparation common to both forms, for n positions and `states` states.
void prepare(crf_engine& w, int n, int states) {
    if (w.zero_row.size() < (size_t)states) w.zero_row.resize(states);
    std::fill(w.zero_row.begin(), w.zero_row.end(), 0.0);
    empty_lists(w.prev_lists, states);
    empty_lists(w.cur_lists, states);
    if (w.back_links.size() < (size_t)n + 1) w.back_links.resize(n + 1);
    if (w.back_tuples.size() < (size_t)n + 1) w.back_tuples.resize(n + 1);
    w.path.assign(n, 0);
}

// Step storage and lists before the candidates of step i are offered.
step_lists begin_step(crf_engine& w, int i, int n, int states) {
    int lists = i < n ? states : 1;
    empty_lists(w.back_links[i], lists);
    empty_lists(w.back_tuples[i], lists);
    if (i == 0) {
        w.prev_lists[0].push_back(0.0);  // decoding starts from history 0
    } else {
        // The lists of step i-1 become the previous lists; the current ones
        // start empty. At the closing step only list 0 (the single final
        // state) is filled.
        std::swap(w.prev_lists, w.cur_lists);
        empty_lists(w.cur_lists, states);
    }
    return step_lists{w.cur_lists.data(), w.back_links[i].data(), w.back_tuples[i].data()};
}

// Walks the back links of every final path and stores the label sequences,
// best first. `path` ends holding the last one.
void backtrack(crf_engine& w, int n, int L) {
    const std::vector<std::pair<int, int> >& finals = w.back_links[n][0];
    size_t count = finals.size();
    w.best_paths.resize(count);
    for (size_t q = 0; q < count; ++q) {
        int state = 0, rank = (int)q;
        for (int t = n - 1; t >= 0; --t) {
            const std::pair<int, int>& link = w.back_links[t + 1][state][rank];
            w.path[t] = w.back_tuples[t][link.first][link.second] % L;
            state = link.first;
            rank = link.second;
        }
        w.best_paths[q].assign(w.path.begin(), w.path.end());
    }
}

// The closing step (nbest 1): the final list from the lists of all
// `states` states of the last position, by the move p from state p.
void close_lists(crf_engine& w, state_lists final_list, const std::vector<double>* prev, int states) {
    for (int p = 0; p < states; ++p)
        if (!prev[p].empty()) offer_one(final_list, p, p, prev[p][0] + w.zero_row[p]);
}

}  // namespace

void crf_engine::viterbi(sequence& seq) {
    const int n = seq.node_num, L = view.tag_num, K = view.tuple_num, H = view.state_num;
    if (nbest != 1) return viterbi_nbest(true, n, H);
    if (!math.reference) return viterbi_best(seq);
    prepare(*this, n, H);
    for (int i = 0; i <= n; ++i) {
        step_lists cur = begin_step(*this, i, n, H);
        const std::vector<double>* prev = prev_lists.data();  // [H] kept scores of step i-1
        if (i < n) {
            // Tuples into state s: k = s + m*H for m = 0 .. L-1, from state k / L.
            const double* row = &lattice[(size_t)i * K];  // [K] tuple scores of position i
            for (int s = 0; s < H; ++s) {
                best_one b;
                for (int k = s; k < K; k += H) {
                    int p = k / L;
                    if (!prev[p].empty()) b.see(p, k, prev[p][0] + row[k]);
                }
                b.store(cur[s]);
            }
        } else {
            close_lists(*this, cur[0], prev, H);
        }
    }
    backtrack(*this, n, L);
}

void crf_engine::viterbi(sequence1& seq) {
    const int n = seq.node_num, L = view.tag_num;
    if (nbest != 1) return viterbi_nbest(false, n, L);
    prepare(*this, n, L);
    for (int i = 0; i <= n; ++i) {
        step_lists cur = begin_step(*this, i, n, L);
        const std::vector<double>* prev = prev_lists.data();  // [L] kept scores of step i-1
        if (i < n) {
            // Pairs into label s: e = p*L + s, from label p.
            const size_t o = block_of(i);
            const double* nodes = &lattice[o];                          // [L] node scores of i
            const double* pairs = i > 0 ? &lattice[o + L] : nullptr;  // [E] pair scores into i
            for (int s = 0; s < L; ++s) {
                best_one b;
                for (int p = 0, e = s; p < L; ++p, e += L) {
                    if (prev[p].empty()) continue;
                    double v = prev[p][0];
                    if (i > 0) v += pairs[e];
                    v += nodes[s];
                    b.see(p, e, v);
                }
                b.store(cur[s]);
            }
        } else {
            close_lists(*this, cur[0], prev, L);
        }
    }
    backtrack(*this, n, L);
}

void crf_engine::assign_tag(sequence& seq, std::vector<int>& labels) {
    const int D = view.order, L = view.tag_num;
    for (int i = 0; i < seq.node_num; ++i) {
        int label = 0;
        for (int j = 0; j <= D; ++j)
            if (i + j >= D) label = label * L + labels[i - D + j];
        seq.nodes[i].label = label;
    }
    for (int i = 0; i < seq.node_num; ++i) {
        node& nd = seq.nodes[i];
        for (int c = 0; c < nd.clique_num; ++c) {
            clique* cl = nd.cliques[c];
            if (!cl) continue;
            int label = 0;
            for (int m = 0; m < cl->node_num; ++m) label = label * L + cl->nodes[m]->label % L;
            cl->label = label;
        }
    }
}
