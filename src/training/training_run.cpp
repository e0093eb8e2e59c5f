// The training run object: algorithm choice, the weight-count check and the
// chain type 0 transition table.
#include "training/training_run.h"

#include <climits>
#include <cmath>

#include "inference/first_order_layout.h"
#include "training/crf.h"
#include "platform/messages.h"

training_run::training_run(CRF& model) : m(model), algorithm(training_algorithm_of(model.algorithm)) {
    size_workers();
}

bool training_run::train() {
    if (algorithm == training_algorithm::crf_sgd) return train_sgd();
    return is_likelihood(algorithm) ? train_likelihood() : train_online();
}

double relative_change(int k, double previous, double now) {
    if (k == 0) return 1.0;
    return previous != 0.0 ? fabs((previous - now) / previous) : fabs(now);
}

training_run::next_step training_run::after_iteration(const iteration_report& report) {
    say_flush();
    if (m.progress.stop_requested(report)) return next_step::stop;
    if (!m.still_wanted()) return next_step::cancel;
    return next_step::go_on;
}

// The optimiser and the model file count weights in 32 bits.
bool training_run::weights_fit() const {
    if (m.parameter_num <= INT_MAX) return true;
    say("too many parameters: %lld\n", m.parameter_num);
    return false;
}

// Chain type 0: the first-order lattice of a max_len sentence with zeros in
// every node block and the transition weights in every transition block.
// trans_table: [first_order_lattice_size(max_len, L, E)] in the first-order
// layout (inference/first_order_layout.h).
void training_run::fill_trans_table() {
    if (!m.trans_table || m.max_len < 1) return;
    const long long L = m.tag_num, T = m.max_len, E = m.tuple_num;
    const long long size = (long long)first_order_lattice_size(T, L, E);
    double* table = m.trans_table.get();
    for (long long i = 0; i < size; ++i) table[i] = 0.0;
    if (T < 2 || m.trans_fid < 0) return;
    for (long long e = 0; e < E; ++e) {
        double v = m.feature_map ? m.weights[m.feature_map[m.trans_fid + e]] : m.weights[m.trans_fid + e];
        for (long long t = 1; t < T; ++t) table[pair_block_of(t, L, E) + e] = v;
    }
}
