#ifndef BRISKO_TRAINING_SGD_H
#define BRISKO_TRAINING_SGD_H

#include <cstdint>
#include <vector>

class CRF;
class crf_thread;

// Stochastic gradient descent on the L2-penalised conditional likelihood
// F(w) = sum_i loss_i(w) + |w|^2 / (2 sigma), one sentence at a time: the
// step of sentence i with learning rate eta is
//     w <- (1 - eta lambda) w - eta grad loss_i(w),   lambda = 1 / (sigma N),
// N sentences. The decay is kept as one scalar: weight j is scale * stored[j],
// so a step multiplies `scale` and changes only the stored entries that the
// sentence touches.
struct sgd_weights {
    std::vector<double> stored;  // [parameter_num] weights divided by scale
    double scale = 1.0;
    double lambda = 0.0;         // 1 / (sigma N)
    long long collect = -1;      // collecting weight of pruned slots (kept at 0), or -1

    // Sized for `m`, all weights zero.
    void reset(const CRF& m);
    // model weights[j] = scale * stored[j] for every j: [parameter_num].
    void materialise(CRF& m) const;
    // sum of the true weights squared.
    double norm2() const;
};

// The weight indices sentence `i` reads and writes, into w.touched.
void collect_touched(crf_thread& w, int i);

// One step on sentence `i` with learning rate `eta`: brings the touched
// model weights up to date, adds the sentence's gradient into the worker's
// buffer, moves the stored weights and clears the buffer entries again.
// Returns the sentence's negative log-likelihood before the step.
double sgd_sentence_step(crf_thread& w, sgd_weights& s, int i, double eta);

// Sentence order of one epoch: a deterministic generator (splitmix64) and a
// Fisher-Yates shuffle from it.
struct sgd_order {
    uint64_t state;
    explicit sgd_order(int seed);
    uint64_t next();
    // `order` ([count]) shuffled in place.
    void shuffle(std::vector<int>& order);
};

// The offset t0 of the learning rate eta_t = 1 / (lambda (t0 + t)): tries
// rates eta on a sample of sgd_sample sentences (one epoch each from zero
// weights, eta growing then shrinking by 2), keeps the one with the lowest
// sample objective and returns t0 = 1 / (lambda eta). Prints each trial.
// Leaves the weights zero.
double calibrate_t0(crf_thread& w, sgd_weights& s, sgd_order& order);

#endif
