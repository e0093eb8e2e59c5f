#ifndef BRISKO_TRAINING_CRF_THREAD_H
#define BRISKO_TRAINING_CRF_THREAD_H

#include <utility>
#include <vector>

#include "inference/records.h"
#include "platform/platform.h"

class CRF;

// One difference collected by a passive-aggressive update: the weight index,
// the order in which it was collected, and the amount.
struct weight_change {
    int index;
    int order;
    double amount;
};

// An object that runs on its own thread.
class thread {
public:
    virtual void run() {}
    virtual ~thread() {}
    // Thread start routine: calls run() of the object at `p`.
    static unsigned wrapper(void* p);
};

// A training or tagging worker: private working storage for the inference
// routines and a private gradient buffer.
class crf_thread : public thread {
public:
    platform::thread_handle handle;  // thread running this worker, valid from start to close
    CRF* owner;                      // model whose data the worker reads
    int index;                       // position in owner->workers
    double obj;                      // pass result: partial objective or error count
    double* gradient;                // [parameter_num] gradient buffer (not owned)

    std::vector<double> alpha;         // [n][R] forward log scores, row t at t*R (R = H or L)
    std::vector<double> beta;          // [n][R] backward log scores, same layout
    std::vector<double> lattice;       // general: [n][K]; first order: node and transition blocks
    size_t lattice_used;               // leading entries of lattice that may be non-zero
    std::vector<int> pending;          // [n][R] 1 until a cell received its first term
    std::vector<double> tuple_margin;  // [K] tuple marginals of one position
    std::vector<double> sub_sums;      // general: [K] per-sub-tuple sums of one clique; first order: [L] node marginals
    std::vector<double> pair_scratch;  // [L][L] one position's pair scores transposed, entry j*L + i (backward pass)

    int* feature_map;  // slot -> weight index, or null (not owned)
    int countdown;     // online training: sentence updates still to come
    int nbest;         // label sequences Viterbi keeps (at least 1)

    std::vector<std::vector<int> > best_paths;  // [<= nbest][n] decoded label ids, best first
    std::vector<int> path;                      // [n] last backtracked label sequence
    std::vector<std::vector<double> > prev_lists;  // [states][<= nbest] kept scores, descending
    std::vector<std::vector<double> > cur_lists;   // [states][<= nbest + 1] scores being collected
    std::vector<std::vector<std::vector<std::pair<int, int> > > > back_links;  // [n+1][states][rank] (prev state, prev rank)
    std::vector<std::vector<std::vector<int> > > back_tuples;  // [n+1][states][rank] tuple or pair id taken
    std::vector<double> zero_row;  // [states] zeros for the closing step

    // Passive-aggressive differences of the current sentence: [collected]
    // while collecting, then one entry per weight index in increasing index
    // order. Reused from sentence to sentence.
    std::vector<weight_change> changes;

    double (crf_thread::*cost)(double weight, double* values, int k);
    int (crf_thread::*findex)(int slot);

    crf_thread()
        : handle(nullptr), owner(nullptr), index(0), obj(0.0), gradient(nullptr),
          lattice_used(0), feature_map(nullptr), countdown(0), nbest(1), cost(nullptr), findex(nullptr) {}
    ~crf_thread() override {}

    // One pass of this worker's share, chosen by owner->algorithm.
    void run() override;

    // Hooks.
    double bool_cost(double weight, double*, int) { return weight; }
    double real_cost(double weight, double* values, int k) { return values[k] * weight; }
    int dir_findex(int slot) { return slot; }
    int map_findex(int slot) { return feature_map[slot]; }

    // Lattice (must come first on a sentence).
    void build_lattice(sequence& seq);
    void build_lattice(sequence1& seq);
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

    // Viterbi and n-best.
    void viterbi(sequence& seq);
    void viterbi(sequence1& seq);
    void assign_tag(sequence& seq, std::vector<int>& labels);

    // Online updates (after build_lattice and viterbi on the same sentence).
    void ap_update(sequence& seq);
    void ap_update(sequence1& seq);
    void pa_update(sequence& seq);
    void pa_update(sequence1& seq);
};

#endif
