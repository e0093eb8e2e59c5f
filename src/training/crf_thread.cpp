// The worker's share of one training pass.
#include <algorithm>

#include "training/crf.h"
#include "training/crf_thread.h"

// Likelihood training (crf_l2, crf_l1): clears this worker's gradient
// buffer (within its runs when it has them, unless the last combining left
// them cleared), then adds the negative log-likelihood and gradient of sentences
// index, index + T, index + 2T, ... (T = thread_num). Online training
// (ap, pa): decodes and updates every sentence in order.
void crf_thread::run() {
    CRF& m = *owner;
    const long long last = m.parameter_num - 1;  // the collecting weight when a map exists
    if (is_likelihood(algorithm)) {
        if (runs) {
            if (!runs_zero)
                for (const weight_run& r : *runs) std::fill(gradient + r.begin, gradient + r.end, 0.0);
            runs_zero = false;
        } else {
            std::fill(gradient, gradient + m.parameter_num, 0.0);
        }
        obj = 0.0;
        // Summed locally and stored once: neighbouring workers' objects may
        // share a cache line, so nothing here is written per sentence.
        double sum = 0.0;
        for (int i = index; i < m.sequence_num; i += m.thread_num)
            sum += visit_sentence(m, i, [this](auto& s) { return seq_fx_gx(s); });
        obj = sum;
        if (view.feature_map && last >= 0) gradient[last] = 0.0;
    } else {
        obj = 0.0;
        const bool ap = algorithm == training_algorithm::ap;
        for (int i = 0; i < m.sequence_num; ++i) {
            visit_sentence(m, i, [this, ap](auto& s) {
                build_lattice(s);
                viterbi(s);
                if (ap) ap_update(s); else pa_update(s);
            });
            --countdown;
            if (view.feature_map && last >= 0) {
                m.weights[last] = 0.0;
                gradient[last] = 0.0;
            }
        }
    }
}
