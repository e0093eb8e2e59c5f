#ifndef BRISKO_TRAINING_SGD_H
#define BRISKO_TRAINING_SGD_H

#include <cstdint>
#include <vector>

#include "training/crf_thread.h"

class CRF;
class training_run;
class parallel_team;

// Stochastic gradient descent on the L2-penalised conditional likelihood
// F(w) = sum_i loss_i(w) + |w|^2 / (2 sigma), N sentences. The step of
// sentence i at step t is
//     w <- (1 - eta_t lambda) w - eta_t grad loss_i(w),
//     lambda = 1 / (sigma N),  eta_t = 1 / (lambda (t0 + t)).
// The decay is one scalar: during training the model's weight array holds
// stored values v and the true weight j is scale * v[j]. The engine scores
// a sentence from v and the lattice is multiplied by scale (every lattice
// entry is linear in the weights), so a step multiplies `scale` and changes
// only the stored entries that the sentence touches.
struct sgd_weights {
    double scale = 1.0;
    double lambda = 0.0;     // 1 / (sigma N)
    long long collect = -1;  // collecting weight of pruned slots (kept at 0), or -1

    // Every stored weight 0 (split over the team when there is one), scale
    // 1, lambda and collect from `m`.
    void reset(CRF& m, parallel_team* team = nullptr);
    // Sum of the true weights squared: in index order on one thread, in the
    // team-independent blocks of parallel::dot on a team of several.
    double norm2(const CRF& m, parallel_team* team = nullptr) const;
    // The true weights into `out` ([parameter_num]), split over the team
    // when there is one.
    void true_weights(const CRF& m, std::vector<double>& out, parallel_team* team = nullptr) const;
};

// The step of one run: v[j] -= gain * g[j] and g[j] = 0 over the run, v and
// g [parameter_num]. A repeat of a run applied before adds zeros.
inline void apply_run(double* v, double* g, slot_run r, double gain) {
    double* vr = v + r.start;
    double* gr = g + r.start;
    for (int u = 0; u < r.count; ++u) {
        vr[u] -= gain * gr[u];
        gr[u] = 0.0;
    }
}

// Sentence i's negative log-likelihood at the true weights scale * v, its
// gradient added into the worker's buffer and the runs of weights the
// gradient writes appended to w.touched (repeats allowed).
double sentence_gradient(crf_thread& w, int i, double scale);

// One step on sentence `i` with learning rate `eta`, on worker w alone.
// Returns the sentence's loss before the step; leaves w's buffer zero.
double sgd_sentence_step(crf_thread& w, sgd_weights& s, int i, double eta);

// The gradients that one part scored in a mini-batch, split by the share
// of the weights that applies them: for each share, runs of weights and
// their values, values[k] the amount of the k-th weight of the runs taken
// in order. Written by its part alone and reused from batch to batch, so
// that its memory stays with that part's core between the batches.
struct owned_runs {
    std::vector<slot_run> runs;
    std::vector<double> values;
    size_t used = 0;  // values in use; the vector only grows
};

struct sgd_outbox {
    std::vector<owned_runs> owned;  // [shares]
    long long batch = -1;           // the batch its contents belong to
};

// Where one sentence's gradient of a mini-batch lies: the part's outbox,
// and for each share the runs [run_begin, run_end) of that outbox's list
// whose values start at value_begin.
struct sgd_span {
    unsigned run_begin = 0, run_end = 0;
    size_t value_begin = 0;
};

struct sgd_sentence_part {
    int part = 0;
    std::vector<sgd_span> spans;  // [shares]
    double loss = 0.0;
};

// batch[0, count) into `out`, the longest sentences first, ties in batch
// order: mini-batches score the long ones first so that the parts finish
// together.
void longest_first(const CRF& m, const int* batch, int count, std::vector<int>& out);

// One pass over the sentences in `order`, steps numbered from `steps` on
// (advanced by the pass) with the rate 1 / (lambda (t0 + t)); t0 infinite
// makes the rate 0. On one worker a step per sentence; on T workers steps
// over mini-batches of 2T sentences, all scored at the batch's weights by
// whichever part is free, their gradients added to each weight in the
// order of longest_first, the whole pass one round of the team; at rate 0
// the losses alone.
// Returns the sum of the sentences' losses; `eta` gets the last rate used.
double sgd_pass(training_run& run, sgd_weights& s, const std::vector<int>& order, double t0, double& steps,
                double& eta);

// Sentence order of the epochs: a deterministic generator (splitmix64) and
// a Fisher-Yates shuffle from it.
struct sgd_order {
    uint64_t state;
    explicit sgd_order(int seed);
    uint64_t next();
    // `order` ([count]) shuffled in place.
    void shuffle(std::vector<int>& order);
};

// The offset t0 of the learning rate: tries rates eta on a sample of
// sgd_sample sentences (one pass each from zero weights, eta growing by 2
// from 0.1 while the sample objective falls, else shrinking), keeps the
// best and returns t0 = 1 / (lambda eta). Prints each trial. Leaves the
// weights zero.
double calibrate_t0(training_run& run, sgd_weights& s, sgd_order& order);

#endif
