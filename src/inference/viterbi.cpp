// Viterbi and n-best decoding over the lattice of one sentence, and writing
// a label sequence into the records.
#include <algorithm>

#include "model/crf.h"

namespace {

// Descending order of scores.
struct inverse_cmp {
    bool operator()(double a, double b) const { return a > b; }
};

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

// The search state shared by both forms.
struct search {
    crf_thread& w;
    int nbest;

    // Offers the candidate score v, reached by move `move` from rank r of
    // state p, to state s of step i. Returns false when v cannot enter the
    // list; later entries of the same previous list are no larger, so the
    // caller stops going through it.
    bool offer(int i, int s, int p, int r, int move, double v) {
        std::vector<double>& scores = w.cur_lists[s];
        size_t pos = std::upper_bound(scores.begin(), scores.end(), v, inverse_cmp()) - scores.begin();
        if ((long long)pos >= nbest) return false;
        std::vector<std::pair<int, int> >& links = w.back_links[i][s];
        std::vector<int>& moves = w.back_tuples[i][s];
        scores.insert(scores.begin() + pos, v);
        links.insert(links.begin() + pos, std::make_pair(p, r));
        moves.insert(moves.begin() + pos, move);
        if ((long long)scores.size() > nbest) {
            scores.pop_back();
            links.pop_back();
            moves.pop_back();
        }
        return true;
    }
};

// Preparation common to both forms, for n positions and `states` states.
void prepare(crf_thread& w, int n, int states) {
    if (w.zero_row.size() < (size_t)states) w.zero_row.resize(states);
    std::fill(w.zero_row.begin(), w.zero_row.end(), 0.0);
    empty_lists(w.prev_lists, states);
    empty_lists(w.cur_lists, states);
    if (w.back_links.size() < (size_t)n + 1) w.back_links.resize(n + 1);
    if (w.back_tuples.size() < (size_t)n + 1) w.back_tuples.resize(n + 1);
    w.path.assign(n, 0);
}

// Step storage and lists before the candidates of step i are offered.
void begin_step(crf_thread& w, int i, int n, int states) {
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
}

// Walks the back links of every final path and stores the label sequences,
// best first. `path` ends holding the last one.
void backtrack(crf_thread& w, int n, int L) {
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

}  // namespace

void crf_thread::viterbi(sequence& seq) {
    const int n = seq.node_num, L = owner->tag_num, K = owner->tuple_num, H = owner->state_num;
    search sr{*this, owner->nbest};
    prepare(*this, n, H);
    for (int i = 0; i <= n; ++i) {
        begin_step(*this, i, n, H);
        if (i < n) {
            const double* row = &lattice[(size_t)i * K];  // [K] tuple scores of position i
            for (int k = 0, s = 0; k < K; ++k, s = s + 1 == H ? 0 : s + 1) {
                int p = k / L;
                const std::vector<double>& prev = prev_lists[p];
                for (size_t r = 0; r < prev.size(); ++r)
                    if (!sr.offer(i, s, p, (int)r, k, prev[r] + row[k])) break;
            }
        } else {
            for (int p = 0; p < H; ++p) {
                const std::vector<double>& prev = prev_lists[p];
                for (size_t r = 0; r < prev.size(); ++r)
                    if (!sr.offer(i, 0, p, (int)r, p, prev[r] + zero_row[p])) break;
            }
        }
    }
    backtrack(*this, n, L);
}

void crf_thread::viterbi(sequence1& seq) {
    const int n = seq.node_num, L = owner->tag_num, E = owner->tuple_num;
    search sr{*this, owner->nbest};
    prepare(*this, n, L);
    for (int i = 0; i <= n; ++i) {
        begin_step(*this, i, n, L);
        if (i < n) {
            size_t o = i == 0 ? 0 : (size_t)(E + L) * i - E;
            const double* nodes = &lattice[o];                          // [L] node scores of i
            const double* pairs = i > 0 ? &lattice[o + L] : nullptr;  // [E] pair scores into i
            for (int e = 0, p = 0, s = 0; e < E; ++e) {
                const std::vector<double>& prev = prev_lists[p];
                for (size_t r = 0; r < prev.size(); ++r) {
                    double v = prev[r];
                    if (i > 0) v += pairs[e];
                    v += nodes[s];
                    if (!sr.offer(i, s, p, (int)r, e, v)) break;
                }
                if (++s == L) s = 0, ++p;
            }
        } else {
            for (int p = 0; p < L; ++p) {
                const std::vector<double>& prev = prev_lists[p];
                for (size_t r = 0; r < prev.size(); ++r)
                    if (!sr.offer(i, 0, p, (int)r, p, prev[r] + zero_row[p])) break;
            }
        }
    }
    backtrack(*this, n, L);
}

void crf_thread::assign_tag(sequence& seq, std::vector<int>& labels) {
    const int D = owner->order, L = owner->tag_num;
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
