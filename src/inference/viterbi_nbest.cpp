// n-best decoding (nbest > 1) with lists that are only as long as the best
// sequences need: the list of a state at a position is the stable merge of
// its candidates (moves ascending, each move's ranks ascending, best score
// first), and an entry beyond the first is derived only when a better
// sequence at a later position asks for it. The sequences and their order
// are those of keeping nbest entries for every state at every position,
// while the memory is one list head per state and position plus at most
// n + 1 entries per sequence asked for, instead of nbest entries for every
// state at every position.
#include <algorithm>
#include <cmath>

#include "inference/crf_engine.h"

namespace {

// Heap order of candidates: a candidate below another comes later in its
// state's list. The higher score comes first (NaN after every number), and
// of equal scores the one offered first: the lower move, then the lower
// rank.
inline bool comes_later(const nbest_candidate& a, const nbest_candidate& b) {
    const double x = a.score == a.score ? a.score : -HUGE_VAL;
    const double y = b.score == b.score ? b.score : -HUGE_VAL;
    if (x != y) return x < y;
    if (a.move != b.move) return a.move > b.move;
    return a.rank > b.rank;
}

// The moves into a state and their scores. General form: tuples k = s + m*H
// (m = 0 .. L-1) from state k / L, scored row[k]; first-order form: pairs
// e = p*L + s from label p, scored pair e and node s. The closing step
// (position n) has one state, reached from every state p by move p.
struct moves_of {
    const crf_engine& w;
    bool general;
    int n, L, H, states;

    int count(int i) const { return i < n ? L : states; }
    void move(int i, int s, int m, int& move, int& from) const {
        if (i == n) {
            move = from = m;
        } else if (general) {
            move = s + m * H;
            from = move / L;
        } else {
            move = m * L + s;
            from = m;
        }
    }
    // The score of `move` into state s at position i from a previous score.
    double score(int i, int s, int move, double prev) const {
        if (i == n) return prev + w.zero_row[move];
        if (general) return prev + w.lattice[(size_t)i * w.view.tuple_num + move];
        const size_t o = w.block_of(i);
        double v = prev;
        if (i > 0) v += w.lattice[o + w.view.tag_num + move];
        return v + w.lattice[o + s];
    }
};

class lazy_lists {
public:
    lazy_lists(crf_engine& w, const moves_of& mv) : w(w), mv(mv) {}

    // Every list's first entry, position by position.
    void start() {
        const size_t nodes = (size_t)mv.n * mv.states + 1;
        if (w.nbest_lists.size() < nodes) w.nbest_lists.resize(nodes);
        if (w.nbest_heaps.size() < nodes) w.nbest_heaps.resize(nodes);
        w.nbest_pending.assign(nodes, 0);
        for (int i = 0; i <= mv.n; ++i)
            for (int s = 0; s < (i < mv.n ? mv.states : 1); ++s) {
                const size_t at = node(i, s);
                std::vector<nbest_candidate>& heap = w.nbest_heaps[at];
                w.nbest_lists[at].clear();
                heap.clear();
                for (int m = 0; m < mv.count(i); ++m) {
                    int move, from;
                    mv.move(i, s, m, move, from);
                    double prev;
                    if (previous(i, from, 0, prev)) heap.push_back(nbest_candidate{mv.score(i, s, move, prev), move, from, 0});
                }
                std::make_heap(heap.begin(), heap.end(), comes_later);
                take(i, s);
            }
    }

    // Derives entries of the final list until it holds `count` or no more.
    // An entry needs the successor of the list's previous entry in the heap
    // first, which may need an entry of the previous position, and so on: a
    // work stack of those requests instead of recursion, so sentence length
    // does not limit it.
    void fill_final(size_t count) {
        std::vector<nbest_request>& work = w.nbest_work;
        work.clear();
        work.push_back(nbest_request{mv.n, 0, count});
        while (!work.empty()) {
            const nbest_request r = work.back();
            const size_t at = node(r.position, r.state);
            if (w.nbest_lists[at].size() >= r.count || exhausted(at)) {
                work.pop_back();
                continue;
            }
            if (w.nbest_pending[at]) {
                // The successor of the last entry: the same move from the
                // next rank of its previous state.
                const nbest_candidate& last = w.nbest_lists[at].back();
                const int i = r.position;
                if (i > 0) {
                    const size_t before = node(i - 1, last.from);
                    if (w.nbest_lists[before].size() < (size_t)last.rank + 2 && !exhausted(before)) {
                        work.push_back(nbest_request{i - 1, last.from, (size_t)last.rank + 2});
                        continue;
                    }
                }
                w.nbest_pending[at] = 0;
                double prev;
                if (previous(i, last.from, last.rank + 1, prev)) {
                    std::vector<nbest_candidate>& heap = w.nbest_heaps[at];
                    heap.push_back(nbest_candidate{mv.score(i, r.state, last.move, prev), last.move, last.from,
                                                   last.rank + 1});
                    std::push_heap(heap.begin(), heap.end(), comes_later);
                }
            }
            take(r.position, r.state);
        }
    }

private:
    crf_engine& w;
    const moves_of& mv;

    size_t node(int i, int s) const { return (size_t)i * mv.states + s; }
    bool exhausted(size_t at) const { return !w.nbest_pending[at] && w.nbest_heaps[at].empty(); }

    // Entry `rank` of state p before position i, when the list holds it:
    // before position 0 only history 0, with score 0.
    bool previous(int i, int p, int rank, double& score) const {
        if (i == 0) {
            score = 0.0;
            return p == 0 && rank == 0;
        }
        const std::vector<nbest_candidate>& list = w.nbest_lists[node(i - 1, p)];
        if ((size_t)rank >= list.size()) return false;
        score = list[(size_t)rank].score;
        return true;
    }

    // Moves the best candidate of the heap to the end of the list.
    void take(int i, int s) {
        const size_t at = node(i, s);
        std::vector<nbest_candidate>& heap = w.nbest_heaps[at];
        if (heap.empty()) return;
        std::pop_heap(heap.begin(), heap.end(), comes_later);
        w.nbest_lists[at].push_back(heap.back());
        heap.pop_back();
        w.nbest_pending[at] = 1;
    }
};

}  // namespace

void crf_engine::viterbi_nbest(bool general, int n, int states) {
    const int L = view.tag_num;
    if (zero_row.size() < (size_t)states) zero_row.resize(states);
    std::fill(zero_row.begin(), zero_row.end(), 0.0);
    const moves_of mv{*this, general, n, L, view.state_num, states};
    lazy_lists lists(*this, mv);
    lists.start();
    lists.fill_final((size_t)std::max(nbest, 0));

    // The sequences, best first, from the final list back to position 0.
    const std::vector<nbest_candidate>& finals = nbest_lists[(size_t)n * states];
    const size_t count = std::min(finals.size(), (size_t)std::max(nbest, 0));
    path.assign(n, 0);
    best_paths.resize(count);
    if (cur_lists.empty()) cur_lists.resize(1);
    cur_lists[0].clear();
    for (size_t q = 0; q < count; ++q) {
        nbest_candidate e = finals[q];
        cur_lists[0].push_back(e.score);
        for (int t = n - 1; t >= 0; --t) {
            e = nbest_lists[(size_t)t * states + e.from][(size_t)e.rank];
            path[t] = e.move % L;
        }
        best_paths[q].assign(path.begin(), path.end());
    }
}
