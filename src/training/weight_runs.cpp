// The weight indices a worker's sentences write in likelihood training,
// found once before the iterations so that every pass clears and combines
// only those.
#include "training/weight_runs.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "training/crf.h"

namespace {

// Weight indices [0, size) marked in a bitmap; an index outside them is
// noted and makes the marks useless.
class index_marks {
public:
    explicit index_marks(size_t size) : bits((size + 63) / 64, 0), size(size) {}

    // Slots [slot, slot + count) of a feature through the model's map, or
    // directly without one.
    void mark_block(const CRF& m, long long slot, long long count) {
        if (slot < 0 || count < 0) {
            outside = true;
            return;
        }
        if (!m.feature_map) {
            mark_range((size_t)slot, (size_t)(slot + count));
            return;
        }
        for (long long s = slot; s < slot + count; ++s) {
            if (s >= m.feature_map_size) {
                outside = true;
                return;
            }
            mark_index(m.feature_map[s]);
        }
    }

    void mark_index(long long j) {
        if (j < 0 || (size_t)j >= size) {
            outside = true;
            return;
        }
        bits[(size_t)j / 64] |= 1ull << ((size_t)j % 64);
    }

    void mark_range(size_t begin, size_t end) {
        if (end > size) {
            outside = true;
            return;
        }
        for (size_t j = begin; j < end;) {
            const size_t w = j / 64, lo = j % 64;
            const size_t hi = end - w * 64 < 64 ? end - w * 64 : 64;  // bits [lo, hi) of word w
            const uint64_t ones = hi - lo == 64 ? ~0ull : ((1ull << (hi - lo)) - 1) << lo;
            bits[w] |= ones;
            j = w * 64 + hi;
        }
    }

    // The marked indices as sorted disjoint runs, gaps under run_gap closed.
    std::vector<weight_run> runs() const {
        std::vector<weight_run> out;
        if (outside) {
            if (size > 0) out.push_back(weight_run{0, size});
            return out;
        }
        for (size_t j = next(0, 0); j < size;) {
            const size_t e = next(j, ~0ull);
            if (!out.empty() && j - out.back().end < run_gap)
                out.back().end = e;
            else
                out.push_back(weight_run{j, e});
            j = next(e, 0);
        }
        return out;
    }

private:
    std::vector<uint64_t> bits;  // [(size + 63) / 64] bit j % 64 of word j / 64 marks index j
    size_t size;
    bool outside = false;

    // First index >= j whose bit differs from the bits of `flip` (0: the
    // first marked index, ~0: the first unmarked one), or size.
    size_t next(size_t j, uint64_t flip) const {
        if (j >= size) return size;
        size_t w = j / 64;
        uint64_t word = (bits[w] ^ flip) & (~0ull << (j % 64));
        while (word == 0) {
            if (++w >= bits.size()) return size;
            word = bits[w] ^ flip;
        }
        const size_t found = w * 64 + (size_t)__builtin_ctzll(word);
        return found < size ? found : size;
    }
};

// First-order records: node slots [fid, fid + L), edge or transition slots
// [fid, fid + E) into every position after the first.
void mark_sentence(const CRF& m, const sequence1& s, index_marks& marks) {
    const long long L = m.tag_num, E = m.tuple_num;
    const bool edges = m.chain_type == chain_kind::first_order && s.edges;
    const bool trans = m.chain_type == chain_kind::shared_transitions && m.trans_fid >= 0;
    for (int t = 0; t < s.node_num; ++t) {
        const node1& r = s.nodes[t];
        for (int f = 0; f < r.fid_num; ++f) marks.mark_block(m, r.fids[f], L);
        if (t == 0) continue;
        if (edges) {
            const edge1& q = s.edges[t - 1];
            for (int f = 0; f < q.fid_num; ++f) marks.mark_block(m, q.fids[f], E);
        } else if (trans) {
            marks.mark_block(m, m.trans_fid, E);
        }
    }
}

// General form: slots [fid, fid + U) of every feature of every clique, U
// the sub-tuples of its group.
void mark_sentence(const CRF& m, const sequence& s, index_marks& marks) {
    for (int t = 0; t < s.node_num; ++t) {
        const node& nd = s.nodes[t];
        for (int c = 0; c < nd.clique_num; ++c) {
            const clique* cl = nd.cliques[c];
            if (!cl) continue;
            long long subs = (long long)m.group_table[(size_t)cl->group].size();
            if (cl->label >= subs) subs = cl->label + 1LL;
            for (int f = 0; f < cl->fid_num; ++f) marks.mark_block(m, cl->fids[f], subs);
        }
    }
}

}  // namespace

std::vector<weight_run> gradient_runs(const CRF& m, int first, int step) {
    index_marks marks((size_t)(m.parameter_num > 0 ? m.parameter_num : 0));
    for (int i = first; i < m.sequence_num; i += step)
        visit_sentence(m, i, [&](const auto& s) { mark_sentence(m, s, marks); });
    if (m.feature_map && m.parameter_num > 0) marks.mark_index(m.parameter_num - 1);
    return marks.runs();
}

std::vector<size_t> balanced_cuts(const std::vector<std::vector<weight_run> >& runs, size_t size, int pieces) {
    std::vector<std::pair<size_t, int> > steps;  // (index, +1 where a run begins, -1 where it ends)
    double total = (double)size;
    for (size_t w = 1; w < runs.size(); ++w)
        for (const weight_run& r : runs[w]) {
            steps.emplace_back(r.begin, 1);
            steps.emplace_back(r.end, -1);
            total += (double)(r.end - r.begin);
        }
    std::sort(steps.begin(), steps.end());
    std::vector<size_t> cuts((size_t)pieces + 1, size);
    cuts[0] = 0;
    size_t at = 0;      // start of the current stretch
    int depth = 0;      // runs holding the entries of the stretch
    double done = 0.0;  // work of [0, at)
    size_t next_step = 0;
    for (int k = 1; k < pieces; ++k) {
        const double goal = total * k / pieces;
        for (;;) {
            const size_t stop = next_step < steps.size() ? steps[next_step].first : size;
            const double rate = 1.0 + depth;  // work per entry of the stretch
            if (done + rate * (double)(stop - at) >= goal) {
                const size_t cut = at + (size_t)((goal - done) / rate);
                cuts[(size_t)k] = std::min(std::max(cut, cuts[(size_t)k - 1]), size);
                break;
            }
            done += rate * (double)(stop - at);
            at = stop;
            if (next_step >= steps.size()) {
                cuts[(size_t)k] = size;
                break;
            }
            depth += steps[next_step++].second;
        }
    }
    return cuts;
}
