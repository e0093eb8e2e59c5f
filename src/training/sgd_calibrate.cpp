// Calibration of the learning rate's offset t0 on a sample of the corpus,
// before the first epoch: Bottou's and CRFsuite's search over eta.
#include <cmath>
#include <numeric>

#include "training/crf.h"
#include "platform/messages.h"
#include "training/sgd.h"
#include "training/training_run.h"

namespace {

const double first_eta = 0.1;   // first rate tried
const double eta_factor = 2.0;  // rates grow, or shrink, by this factor
const int most_trials = 20;     // rates tried in one direction at most

// The sample objective after one pass over `sample` from zero weights with
// eta_t = 1 / (lambda (t0 + t)), t0 = 1 / (lambda eta), or of the zero
// weights when eta is 0: the sentences' losses at the weights the pass left
// (a second pass at rate 0) plus the sample's share of the penalty.
double sample_objective(training_run& run, sgd_weights& s, const std::vector<int>& sample, double eta) {
    s.reset(run.m, &run.team);
    double steps = 0.0, last = 0.0;
    if (eta > 0.0) sgd_pass(run, s, sample, 1.0 / (s.lambda * eta), steps, last);
    const double loss = sgd_pass(run, s, sample, INFINITY, steps, last);
    return loss + 0.5 * s.lambda * (double)sample.size() * s.norm2(run.m, &run.team);
}

// Tries eta, eta * factor, eta * factor^2, ... up to `largest`, keeping the
// lowest sample objective in best and best_eta. Stops at the first trial
// that does not beat `best`; a patient search, while no rate has beaten it
// yet, goes on as long as the objective falls from trial to trial.
void search(training_run& run, sgd_weights& s, const std::vector<int>& sample, double eta, double factor,
            double largest, bool patient, double& best, double& best_eta) {
    double previous = INFINITY;
    for (int trial = 0; trial < most_trials && eta <= largest; ++trial, eta *= factor) {
        const double obj = sample_objective(run, s, sample, eta);
        const bool better = std::isfinite(obj) && obj < best;
        say("sgd calibration eta: %g obj: %lf%s\n", eta, obj, better ? "" : " (worse)");
        if (better) {
            best = obj;
            best_eta = eta;
        }
        if (!better && (!patient || (best_eta > 0.0 || !(obj < previous)))) return;
        previous = obj;
    }
}

}  // namespace

double calibrate_t0(training_run& run, sgd_weights& s, sgd_order& order) {
    CRF& m = run.m;
    std::vector<int> sample((size_t)m.sequence_num);  // [sequence_num], cut to the sample
    std::iota(sample.begin(), sample.end(), 0);
    order.shuffle(sample);
    if ((int)sample.size() > m.sgd_sample) sample.resize((size_t)m.sgd_sample);

    const double initial = sample_objective(run, s, sample, 0.0);
    say("sgd calibration sample: %d sentences, initial obj: %lf\n", (int)sample.size(), initial);
    // The decay factor 1 - eta_t lambda must stay at or above 1/2.
    const double largest = 0.5 / s.lambda;
    double best = initial, best_eta = 0.0;
    const double eta = first_eta < largest ? first_eta : largest;
    search(run, s, sample, eta, eta_factor, largest, false, best, best_eta);
    // Nothing above the first rate did better: smaller rates.
    if (best_eta == 0.0 || best_eta == eta)
        search(run, s, sample, eta / eta_factor, 1.0 / eta_factor, largest, best_eta == 0.0, best, best_eta);
    // No rate lowered the objective: the smallest one tried.
    if (best_eta == 0.0) best_eta = eta * pow(eta_factor, -most_trials);
    s.reset(m, &run.team);
    const double t0 = 1.0 / (s.lambda * best_eta);
    say("sgd calibration eta: %g t0: %g\n", best_eta, t0);
    return t0;
}
