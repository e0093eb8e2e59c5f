// Likelihood training by L-BFGS over the worker threads: algorithm 0 with an
// L2 penalty, algorithm 3 with an L1 penalty (and, with l2_sigma, the
// elastic net's L2 term beside it) and orthant-wise steps.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "training/job_steps.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "training/lbfgs.h"
#include "training/block_dot.h"
#include "training/penalty_finish.h"
#include "training/penalty_terms.h"
#include "training/rank_share.h"
#include "training/training_run.h"
#include "training/warm_start.h"

namespace {

// The penalty on its own, after the gradient is summed over processes: its
// ranges over the team, cut at multiples of finish_block, then the block
// sums of its objective on the calling thread.
void add_penalty(parallel_team* team, penalty_finish& penalty) {
    parallel::for_ranges(
        team, penalty.p, [&](size_t begin, size_t end) { penalty.range(begin, end); }, finish_block);
    penalty.serial();
}

// Sentence evaluations whose scaled recursions degenerated and were computed
// again in the log domain, summed over the workers (printed only when any).
void report_rescued(const std::vector<crf_thread>& workers) {
    long long rescued = 0;
    for (const crf_thread& w : workers) rescued += w.rescued;
    if (rescued > 0) say("%lld sentence evaluations computed again in the log domain\n", rescued);
}

}  // namespace

bool training_run::train_likelihood() {
    const bool l1 = algorithm == training_algorithm::crf_l1;
    const long long P = m.parameter_num;
    const int corpus_sequences = corpus_sequence_count(m);
    if (corpus_sequences < 0) return false;
    if (m.prior == 1 && !unload(m)) return false;
    if (l1 && m.l2_sigma > 0.0)
        say("algorithm: crf\nsequence number: %d\nparameter number: %d\nl1: %g\nl2: %g\n"
            "feature frequence threshold: %d\n",
            corpus_sequences, (int)P, m.sigma, m.l2_sigma, m.freq_thresh);
    else if (l1)
        say("algorithm: crf\nsequence number: %d\nparameter number: %d\nl1: %g\nfeature frequence threshold: %d\n",
               corpus_sequences, (int)P, m.sigma, m.freq_thresh);
    else
        say("algorithm: crf\nsequence number: %d\nparameter number: %d\nsigma: %g\nfeature frequence threshold: %d\n",
               corpus_sequences, (int)P, m.sigma, m.freq_thresh);
    add_worker_gradients();
    const long long start = platform::clock_ms();

    LBFGS opt;
    opt.folder = &m.work;
    // The elastic net in memory: the optimiser's pairs come from the smooth
    // part's gradient, kept beside the pseudo-gradient.
    std::vector<double> smooth;  // [parameter_num] or empty
    if (l1 && m.l2_sigma > 0.0 && m.prior == 0) {
        try {
            smooth.assign((size_t)P, 0.0);
        } catch (const std::bad_alloc&) {
            m.short_of = memory_shortage::optimiser;
            say("can not allocate enough memory, use option -m 1 to reduce memory requirement\n");
            return false;
        }
        opt.smooth_gradient = smooth.data();
    }
    if (!opt.init((int)P, m.depth, m.prior)) {
        m.short_of = memory_shortage::optimiser;
        if (m.depth >= 1 && m.prior == 0)
            say("can not allocate %zu bytes for the optimiser\n", sizeof(double) * (size_t)P * (2 * (size_t)m.depth + 2));
        if (m.prior == 0)
            say("can not allocate enough memory, use option -m 1 to reduce memory requirement\n");
        else
            say("can not allocate enough memory, use option -f to remove less frequent features\n");
        return false;
    }
    set_start_weights(m);

    // thread_num threads, the caller included, for the combining of the
    // workers' gradients, the penalty and the optimiser's vector loops.
    team.start(m.thread_num);
    opt.team = &team;

    // Low-memory mode: two [parameter_num] work vectors inside the parked
    // training data.
    double* lent0;
    double* lent1;
    lend_work_vectors(m, lent0, lent1);

    const bool alone = rank_count(m) < 2;  // no other process adds to the gradient
    int below = 0;  // consecutive iterations whose relative change is below eta
    double prev = 0.0;
    for (int k = 0; k < m.max_iter; ++k) {
        obj = 0.0;
        if (m.chain_type == chain_kind::shared_transitions) fill_trans_table();
        penalty_finish penalty(m, l1, obj);
        if (!smooth.empty()) penalty.smooth = smooth.data();
        if (alone) {
            // The penalty applied to each range of the gradient as soon as
            // its sum is complete, its objective terms beside the combining.
            run_likelihood_pass(&penalty);
        } else {
            // Across processes: the sums of every rank's share, in the same
            // bits everywhere, so the optimiser takes the same steps on
            // each; then the penalty.
            run_likelihood_pass(nullptr);
            if (!sum_over_ranks(m, &obj, 1) || !sum_over_ranks(m, m.gradient.data(), (size_t)P)) {
                team.stop();
                return false;
            }
            add_penalty(&team, penalty);
        }

        // The optimiser can do nothing useful with numbers that are not
        // finite.
        if (!std::isfinite(obj) || penalty.not_finite.load()) {
            say("training failed: the objective or its gradient is not a finite number at iteration %d\n", k);
            team.stop();
            return false;
        }
        const double diff = relative_change(k, prev, obj);
        const long long active = l1 ? penalty.active.load() : P;
        if (l1)
            say("iter: %d act: %d diff: %lf obj: %lf\n", k, (int)active, diff, obj);
        else
            say("iter: %d diff: %lf obj: %lf\n", k, diff, obj);
        prev = obj;
        below = m.eta > diff ? below + 1 : 0;
        // The host sees every iteration, the converged one included.
        const next_step next = after_iteration(iteration_report{k, obj, diff, active});
        if (next == next_step::cancel) {
            team.stop();
            return false;
        }
        if (next == next_step::stop || below == 3) break;

        int r = opt.optimize(m.weights.data(), &obj, m.gradient.data(), l1 ? 1 : 0, lent0, lent1);
        if (m.prior == 1 && !load(m)) {
            team.stop();
            return false;
        }
        // A scratch file of the low-memory mode that could not be written or
        // read leaves the optimiser without its history: a failed training.
        if (opt.scratch_failed) {
            team.stop();
            return false;
        }
        // Every other result <= 0 is a normal end of the minimisation, and
        // prints "lbfgs error" even so: 0 is the optimiser's own convergence
        // test, -1 a line search that can make no more progress (the weights
        // then hold the best point reached). The training log keeps the
        // message for both, as the original tool printed it.
        if (r <= 0) {
            say("lbfgs error\n");
            break;
        }
    }

    team.stop();
    report_rescued(workers);
    adjust_data(m);
    if (!share_dropped_features(m)) return false;
    double seconds = (platform::clock_ms() - start) / 1000.0;
    if (l1)
        say("crf feature selection elapse: %g s, %d features selected\n", seconds, (int)m.parameter_num);
    else
        say("crf optimization elapse: %g s\n", seconds);
    return true;
}
