#ifndef BRISKO_TRAINING_CRF_THREAD_H
#define BRISKO_TRAINING_CRF_THREAD_H

#include <vector>

#include "inference/crf_engine.h"
#include "model/training_algorithm.h"
#include "training/weight_runs.h"

class CRF;

// One difference collected by a passive-aggressive update: the weight index,
// the order in which it was collected, and the amount.
struct weight_change {
    int index;
    int order;
    double amount;
};

// Consecutive weight indices [start, start + count) that a sentence reads
// and its gradient writes in stochastic gradient training: the label slots
// of one feature.
struct slot_run {
    int start;
    int count;
};

// A training worker: an inference engine with a private gradient buffer,
// its share of a training pass and the online updates.
class crf_thread : public crf_engine {
public:
    CRF* owner = nullptr;  // model being trained: sentences, sizes, writable weights
    training_algorithm algorithm = training_algorithm::crf_l2;  // what run() does
    int index = 0;         // position in the worker list
    double obj = 0.0;      // pass result: partial objective or error count
    int countdown = 0;     // online training: sentence updates still to come
    // Likelihood training on several workers: the sorted runs of the weight
    // indices this worker's sentences write (owned by the training run);
    // every pass clears only these. Null: every pass clears the whole
    // buffer.
    const std::vector<weight_run>* runs = nullptr;
    // True while the combining of the last pass left +0.0 on every run of
    // this worker's buffer (workers 1 and up), so that the next pass need
    // not clear it again.
    bool runs_zero = false;

    // Passive-aggressive differences of the current sentence: [collected]
    // while collecting, then one entry per weight index in increasing index
    // order. Reused from sentence to sentence.
    std::vector<weight_change> changes;

    // Stochastic gradient training: [features of the sentence] the runs of
    // weights the current sentence reads and its gradient writes, repeats
    // allowed; two runs are the same or disjoint. Reused from sentence to
    // sentence.
    std::vector<slot_run> touched;

    // One pass of this worker's share, chosen by `algorithm`.
    void run();

    // Online updates (after build_lattice and viterbi on the same sentence).
    void ap_update(sequence& seq);
    void ap_update(sequence1& seq);
    void pa_update(sequence& seq);
    void pa_update(sequence1& seq);
};

#endif
