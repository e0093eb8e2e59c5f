#ifndef BRISKO_TRAINING_CRF_H
#define BRISKO_TRAINING_CRF_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "features/training_corpus.h"
#include "model/crf_model.h"
#include "model/memory_shortage.h"
#include "model/settings.h"
#include "platform/job_folder.h"
#include "platform/progress.h"

struct rank_group;
struct lattice_view;

// The training job's state: the model it makes (crf_model, the part a
// model file holds), its settings (training_settings, the training rows of
// the settings table) and the corpus with its feature space
// (training_corpus), with the run state that training needs besides. The
// steps that fill it are functions over these records (training/job_steps.h,
// features/corpus_reader.h, modelfile/model_writer.h), run in order by
// training_job (training/training_job.h).
class CRF : public crf_model, public training_settings, public training_corpus {
public:
    // Training state
    // [parameter_num], allocated with the weights after packing and released
    // by the final model write. One buffer, three uses in turn:
    // likelihood training: the summed gradient (worker 0 adds into it, the
    // other workers' buffers are added to it); online training: the running
    // sums of the weights for the average; adjust_data: scratch for the
    // compacted weights.
    std::vector<double> gradient;

    // Warm start: a loaded model to take the first weights from (not owned),
    // and those weights once the features are known ([parameter_num]).
    const crf_model* init_model = nullptr;
    std::string init_model_path;  // the file it was loaded from, or empty
    std::vector<double> start_weights;

    // Held-out scores while training: the file (empty: none); how often and
    // what is kept are training settings.
    std::string holdout_path;

    progress_hook progress;                // per-iteration report to the host, or none
    const rank_group* ranks = nullptr;     // the process group training together, or null: this process alone
    job_folder work;                       // this job's private folder for work and scratch files
    memory_shortage short_of = memory_shortage::none;  // set where a job fails for want of memory

    CRF();
    ~CRF();
    CRF(const CRF&) = delete;
    CRF& operator=(const CRF&) = delete;

    // Settings (one table: model/settings.h).
    bool set_para(const char* name, const char* value);

    // What the inference engines read: sizes, label structure, weights,
    // transition table and hooks, pointing into this object. Taken after
    // the weights exist; the likelihood flag follows `algorithm`.
    lattice_view view() const;

    // False, with a message, when the host has asked to abandon the job
    // (progress.cancel_flag): the training then ends without a model.
    bool still_wanted() const { return ::still_wanted(progress); }
};

// Low-memory likelihood training parks the packed data in scratch files
// while the optimiser runs (from unload to load) and lends the optimiser
// two [parameter_num] work vectors inside data_buffer meanwhile; compress
// (training/job_steps.h) makes data_buffer large enough.
// lend_work_vectors gives their addresses, or two nulls when the run does
// not lend.
bool lends_work_vectors(const CRF& m);
void lend_work_vectors(CRF& m, double*& first, double*& second);

// Low-memory parking of data_buffer in the job's folder. False (with a
// message) when a scratch file cannot be written or read back.
bool unload(CRF& m);
bool load(CRF& m);

// The same choice of record form for the job's own corpus and chain kind.
template <class Job, class Visit>
decltype(auto) visit_sentence(Job& m, int i, Visit&& visit) {
    return visit_sentence(m.chain_type, m, i, visit);
}

#endif
