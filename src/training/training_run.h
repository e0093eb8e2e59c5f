#ifndef BRISKO_TRAINING_TRAINING_RUN_H
#define BRISKO_TRAINING_TRAINING_RUN_H

#include <cstdlib>
#include <memory>
#include <vector>

#include "inference/kept_slots.h"
#include "training/crf_thread.h"
#include "training/block_dot.h"
#include "platform/progress.h"
#include "model/training_algorithm.h"

class CRF;

// Relative change of the objective at iteration k: 1 at the first, |now|
// after a previous objective of 0, else |(previous - now) / previous|.
double relative_change(int k, double previous, double now);

// Ranges given to a gradient_finish start at multiples of finish_block
// entries, so that a finish may sum per block whatever the team's size.
const size_t finish_block = 2048;

// What a likelihood pass can finish of an evaluation on the summed
// gradient: range(begin, end) on every range of it once the range's sums
// are complete (ranges split over the team, each starting at a multiple of
// finish_block and ending at one or at the end), and serial() once on the
// calling thread after every range, when the pass's objective is summed.
struct gradient_finish {
    virtual void serial() = 0;
    virtual void range(size_t begin, size_t end) = 0;

protected:
    ~gradient_finish() = default;
};

// One training of a model: the workers, their gradient buffers, the thread
// team and the steps of the chosen algorithm. Reads the model's settings and
// packed sentences; writes its weights, its gradient (worker 0's buffer, or
// the online averaging sums) and, at the end, its compaction. training_job
// makes one after the intermediate model file and ends it before the final
// one, which releases the workers' buffers.
class training_run {
public:
    CRF& m;
    training_algorithm algorithm;  // from the model's setting
    std::vector<crf_thread> workers;  // [thread_num] likelihood and sgd training, [1] online
    // Releases a buffer taken from calloc.
    struct free_buffer {
        void operator()(double* p) const { free(p); }
    };
    // [workers - 1][parameter_num] gradient buffers of workers 1 and up
    // (worker 0 adds into the model's gradient), +0.0 when allocated. Taken
    // from calloc, so that pages no worker writes are never faulted in and
    // the others are faulted in by the worker's own thread.
    std::vector<std::unique_ptr<double[], free_buffer> > gradients;
    // Likelihood training on several workers: [workers][...] the weight
    // runs of each worker's sentences (gradient_runs), found at the first
    // pass; empty before it and on one worker.
    std::vector<std::vector<weight_run> > runs;
    // [parts + 1] cuts of the weight indices into ranges of equal combining
    // work for the team (balanced_cuts, or equal lengths on one worker), at
    // multiples of finish_block, made at the first pass that needs them.
    std::vector<size_t> combine_cuts;
    // With frequency pruning: the slots that keep a weight, which the
    // workers' lattices and gradients visit (training/kept_slots_of.cpp);
    // empty otherwise.
    kept_slots kept;
    double obj = 0.0;                // last pass: objective (penalised after the penalty) or error count
    // Likelihood training: thread_num threads, the caller included, started
    // once per training, for the workers' passes, the combining of their
    // gradients, the penalty and the optimiser's vector loops. Unstarted
    // (the calling thread alone) otherwise.
    parallel_team team;

    // Takes the algorithm from the model's setting and sizes the workers.
    explicit training_run(CRF& model);
    training_run(const training_run&) = delete;
    training_run& operator=(const training_run&) = delete;

    void size_workers();          // worker list by algorithm; adjusts the model's thread_num
    void prepare_workers();       // after packing, weights allocated: views, gradients
    void add_worker_gradients();  // own gradient buffers for workers 1 and up
    void find_gradient_runs();    // every worker's weight runs, on the team
    // Every worker's share on the team, then obj and gradient combined and,
    // when given, `finish` applied to them.
    void run_likelihood_pass(gradient_finish* finish = nullptr);
    struct combine_task;          // the combining of a pass on the team (training/workers.cpp)
    // Cuts of the combining for `pieces` parts (training/workers.cpp).
    std::vector<size_t> make_combine_cuts(size_t size, int pieces) const;
    void run_online_pass();       // worker 0, one pass over every sentence on the calling thread
    void fill_trans_table();      // chain type 0 transition table from the weights
    bool train_likelihood();      // crf_l2 and crf_l1
    bool train_online();          // ap and pa
    bool train_sgd();             // crf_sgd (training/train_sgd.cpp)
    bool run_sgd_epochs();        // crf_sgd's epochs; leaves the best epoch's weights (false: cancelled)
    bool train();                 // the chosen algorithm
    bool weights_fit() const;     // false, with a message, past 2^31 - 1 weights

    // What every trainer does after printing an iteration's line: flushes
    // it, gives the host its report and reads its requests. stop: end here
    // and keep the weights as they are; cancel: end without a model (the
    // message is printed); go_on otherwise.
    enum class next_step { go_on, stop, cancel };
    next_step after_iteration(const iteration_report& report);
};

#endif
