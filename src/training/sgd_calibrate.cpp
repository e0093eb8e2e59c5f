// Calibration of the learning rate's offset t0 on a sample of the corpus,
// before the first epoch: Bottou's and CRFsuite's search over eta.
#include <cmath>
#include <numeric>

#include "model/crf.h"
#include "platform/messages.h"
#include "training/crf_thread.h"
#include "training/sgd.h"

namespace {

const double first_eta = 0.1;   // first rate tried
const double eta_factor = 2.0;  // rates grow, or shrink, by this factor
const int most_trials = 20;     // rates tried in one direction at most

// One epoch over `sample` from zero weights with eta_t = 1 / (lambda (t0 + t)),
// t0 = 1 / (lambda eta), or at rate 0 when eta is 0: the sentences' losses
// during the epoch plus the sample's share of the penalty at its end.
double sample_objective(crf_thread& w, sgd_weights& s, const std::vector<int>& sample, double eta) {
    s.reset(*w.owner);
    const double t0 = eta > 0.0 ? 1.0 / (s.lambda * eta) : 0.0;
    double loss = 0.0;
    for (size_t t = 0; t < sample.size(); ++t)
        loss += sgd_sentence_step(w, s, sample[t], eta > 0.0 ? 1.0 / (s.lambda * (t0 + (double)t)) : 0.0);
    return loss + 0.5 * s.lambda * (double)sample.size() * s.norm2();
}

// Tries eta, eta * factor, eta * factor^2, ... while the sample objective
// keeps falling below `best`; rates above `largest` are not tried.
void search(crf_thread& w, sgd_weights& s, const std::vector<int>& sample, double eta, double factor,
            double largest, double& best, double& best_eta) {
    for (int trial = 0; trial < most_trials && eta <= largest; ++trial, eta *= factor) {
        const double obj = sample_objective(w, s, sample, eta);
        const bool better = std::isfinite(obj) && obj < best;
        say("sgd calibration eta: %g obj: %lf%s\n", eta, obj, better ? "" : " (worse)");
        if (!better) return;
        best = obj;
        best_eta = eta;
    }
}

}  // namespace

double calibrate_t0(crf_thread& w, sgd_weights& s, sgd_order& order) {
    CRF& m = *w.owner;
    std::vector<int> sample((size_t)m.sequence_num);  // [sequence_num], cut to the sample
    std::iota(sample.begin(), sample.end(), 0);
    order.shuffle(sample);
    if ((int)sample.size() > m.sgd_sample) sample.resize((size_t)m.sgd_sample);

    const double initial = sample_objective(w, s, sample, 0.0);
    say("sgd calibration sample: %d sentences, initial obj: %lf\n", (int)sample.size(), initial);
    // The decay factor 1 - eta_t lambda must stay at or above 1/2.
    const double largest = 0.5 / s.lambda;
    double best = initial, best_eta = 0.0;
    const double eta = first_eta < largest ? first_eta : largest;
    search(w, s, sample, eta, eta_factor, largest, best, best_eta);
    if (best_eta == 0.0) search(w, s, sample, eta / eta_factor, 1.0 / eta_factor, largest, best, best_eta);
    // No rate lowered the objective: the smallest one tried.
    if (best_eta == 0.0) best_eta = eta * pow(eta_factor, -most_trials);
    s.reset(m);
    const double t0 = 1.0 / (s.lambda * best_eta);
    say("sgd calibration eta: %g t0: %g\n", best_eta, t0);
    return t0;
}
