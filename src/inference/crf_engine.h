#ifndef BRISKO_INFERENCE_CRF_ENGINE_H
#define BRISKO_INFERENCE_CRF_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "inference/first_order_layout.h"
#include "inference/lattice_view.h"
#include "inference/math_mode.h"
#include "inference/records.h"

// A candidate of n-best decoding: the move `move` (tuple or pair id) from
// rank `rank` of state `from` of the previous step, and its score.
struct nbest_candidate {
    double score;
    int move, from, rank;
};

// A request of n-best decoding: the list of `state` at `position` should
// hold `count` entries.
struct nbest_request {
    int position, state;
    size_t count;
};

// The inference routines of one thread and their private working storage:
// lattice, forward-backward, marginals, gradient, Viterbi and n-best. The
// engine reads the model only through `view`; it writes only its own
// storage, the sentence records (assign_tag) and, in calculate_gradient,
// the buffer at `gradient`. Storage grows to the largest sentence seen and
// is reused from sentence to sentence.
class crf_engine {
public:
    lattice_view view;  // model read by every routine
    int nbest = 1;      // paths viterbi keeps (a per-request choice)
    math_mode math;     // implementation of the recursions and exponentials
    double* gradient = nullptr;  // [weights] calculate_gradient adds here (not owned), or null

    std::vector<double> alpha;         // [n][R] forward scores, row t at t*R (R = H or L): log or scaled, see rows_scaled
    std::vector<double> beta;          // [n][R] backward scores, same layout and domain
    std::vector<double> lattice;       // general: [n][K]; first order: node and transition blocks
    size_t lattice_used = 0;           // leading entries of lattice that may be non-zero
    bool transitions_shared = false;   // chain type 0: transition blocks of positions >= 2 not written
    std::vector<int> pending;          // [n][R] 1 until a cell received its first term
    std::vector<double> tuple_margin;  // [K] tuple marginals of one position
    std::vector<double> sub_sums;      // general: [K] per-sub-tuple sums of one clique; first order: [L] node marginals
    std::vector<double> pair_scratch;  // [L][L] one position's pair scores transposed, entry j*L + i (backward pass)
    std::vector<double> trans_sums;    // [L][L] pruned chain type 0: the transition weights' gradient entries by pair
    std::vector<char> tail_groups;     // [groups] 1 when the sub-tuple of tuple k is k mod U (general lattice)
    const void* tail_groups_of = nullptr;  // the group table tail_groups was found for

    // Scaled probability domain (inference/scaled_forward_backward.cpp).
    bool rows_scaled = false;        // alpha and beta of the last forward_backward are scaled probabilities
    std::vector<double> expo;        // lattice layout: exp(score - maximum of its position's block)
    std::vector<double> scale;       // [n] sum s_t of alpha row t before it was normalised
    std::vector<double> scaled_row;  // [R] one beta row divided by its scale; pair column factors
    long long rescued = 0;           // sentences whose scaling degenerated, computed again in the log domain

    std::vector<std::vector<int> > best_paths;  // [<= nbest][n] decoded label ids, best first
    std::vector<int> path;                      // [n] last backtracked label sequence
    std::vector<std::vector<double> > prev_lists;  // [states][<= 1] kept scores (nbest 1)
    std::vector<std::vector<double> > cur_lists;   // [states][<= 1] scores being collected; after any
                                                   // decoding cur_lists[0] holds the sequences' scores
    std::vector<std::vector<std::vector<std::pair<int, int> > > > back_links;  // [n+1][states][rank] (prev state, prev rank)
    std::vector<std::vector<std::vector<int> > > back_tuples;  // [n+1][states][rank] tuple or pair id taken
    std::vector<double> zero_row;  // [states] zeros for the closing step
    // n-best decoding (nbest > 1, inference/viterbi_nbest.cpp), node (i, s)
    // at i * states + s for positions i < n, the final node at n * states.
    std::vector<std::vector<nbest_candidate> > nbest_lists;  // [nodes][entries derived] best first
    std::vector<std::vector<nbest_candidate> > nbest_heaps;  // [nodes][<= moves] candidates not taken yet
    std::vector<char> nbest_pending;  // [nodes] 1 while the successor of the last entry is not in the heap
    std::vector<nbest_request> nbest_work;  // requests for entries, the next one on top
    std::vector<double> best_score;    // [2][H] nbest 1, general form: best score into each state, steps i-1 and i
    std::vector<uint64_t> best_taken;  // [2][H] all ones when the state has a score
    std::vector<int64_t> best_move;    // [n][H] tuple id of the best move into each state at each step

    // Hooks, one call at a time (the hot loops use inference/weight_hooks.h).
    int weight_index(int slot) const { return view.feature_map ? view.feature_map[slot] : slot; }
    double cost(double weight, const double* values, int k) const {
        return view.real_valued ? values[k] * weight : weight;
    }

    // Lattice (must come first on a sentence).
    void build_lattice(sequence& seq);
    // spread false (training evaluations): with chain type 0 and the
    // prepared transition table, only the transition block into position 1
    // is written (the scaled recursions and path_cost read that one);
    // forward_backward writes the others when it needs the log domain.
    void build_lattice(sequence1& seq, bool spread = true);
    // Copies the transition block into position 1 to positions 2 .. n-1
    // when build_lattice left them out (transitions_shared).
    void spread_transitions(int n);
    double path_cost(sequence& seq);
    double path_cost(sequence1& seq);

    // Forward-backward, marginals, gradient.
    void forward_backward(sequence& seq, double& log_z);
    void forward_backward(sequence1& seq, double& log_z);
    void calculate_gradient(sequence& seq, double& log_z);
    void calculate_gradient(sequence1& seq, double& log_z);
    double seq_fx_gx(sequence& seq);
    double seq_fx_gx(sequence1& seq);
    void node_margin(sequence& seq, std::vector<std::vector<double> >& out, double& log_z);

    // Scaled domain, first-order form: exponentiated pair block into
    // position t >= 1 ([L][L]; chain type 0 shares the one of position 1).
    const double* pairs_of(int t) const {
        return expo.data() + (view.chain_type == chain_kind::shared_transitions ? block_of(1) : block_of(t)) + view.tag_num;
    }
    // First entry of the node block of position t in the first-order
    // lattice layout (inference/first_order_layout.h).
    size_t block_of(int t) const { return ::block_of(t, view.tag_num, view.tuple_num); }
    // Marginals of position t from alpha and beta in either domain: node
    // marginals out[j] ([L]); first-order pair marginals into t >= 1,
    // out[i*L + j] ([L][L]); general-form tuple marginals out[k] ([K]).
    void node_margins(int t, double log_z, double* out) const;
    void pair_margins(int t, double log_z, double* out) const;
    void tuple_margins(int t, double log_z, double* out) const;
    // Scaled rows only: dst[e] += pair marginal e into t >= 1 ([L][L]), the
    // same bits as pair_margins followed by the addition of its row.
    void add_pair_margins(int t, double* dst);

    // Viterbi and n-best.
    void viterbi(sequence& seq);
    void viterbi(sequence1& seq);
    void viterbi_best(sequence& seq);  // viterbi with nbest 1 (inference/viterbi_best.cpp)
    // viterbi with nbest other than 1 over n positions of `states` states
    // (inference/viterbi_nbest.cpp); below 1 no sequence.
    void viterbi_nbest(bool general, int n, int states);
    void assign_tag(sequence& seq, std::vector<int>& labels);
};

#endif
