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

struct brisko_ranks;
struct lattice_view;
class parallel_team;

class line_source;
class model_input;

// The training job: the model it makes (crf_model, the part a model file
// holds), its settings (training_settings, the training rows of the
// settings table) and the corpus with its feature space (training_corpus),
// with the run state that training needs besides.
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
    const brisko_ranks* ranks = nullptr;   // the process group training together, or null: this process alone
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

    // Training driver.
    bool learn(char* templet_path, char* training_path, char* model_path);
    // The same from any template and corpus lines (files or memory).
    bool learn(line_source& templates, line_source& corpus, const char* model_path);

    // False, with a message, when the host has asked to abandon the job
    // (progress.cancel_flag): the training then ends without a model.
    bool still_wanted() const;

    // Corpus and features.
    bool check_training(char* path);
    bool generate_features(char* path);
    bool check_training(line_source& corpus);
    bool generate_features(line_source& corpus);
    // Scans and enters one sentence: cells [tokens][col_num].
    bool add_x(std::vector<char*>& cells);
    // What the scanning threads read (features/sentence_scan.h).
    scan_context scan_settings() const;
    // Builds the records of sentence `index` of a scan, entering the feature
    // strings the table lacked; false, with a message, for an unknown label
    // or too many slots. Sentences must come in corpus order.
    bool add_scanned(const scan_output& scan, size_t index);
    // Id of the string key [len] (hash h), counting one occurrence; true
    // when it was new and got the next slot number as its id.
    bool insert_x(const char* key, size_t len, uint64_t h, int& id);
    void index_features();  // feature_index anew from feature_dict, before reading
    // feature_dict anew from feature_index, after reading (add_x fills the
    // index); the sorting runs on the team's threads when there is one.
    void sort_features(parallel_team* team = nullptr);

    // Pruning, compaction, packing.
    void shrink_feature();
    void adjust_data();
    bool compress();

    // Low-memory likelihood training parks the packed data in scratch files
    // while the optimiser runs (from unload to load) and lends the optimiser
    // two [parameter_num] work vectors inside data_buffer meanwhile;
    // compress() makes data_buffer large enough. lend_work_vectors gives
    // their addresses, or two nulls when the run does not lend.
    bool lends_work_vectors() const;
    void lend_work_vectors(double*& first, double*& second);

    // Low-memory parking of data_buffer. False (with a message) when a
    // scratch file cannot be written or read back.
    bool unload();
    bool load();

    // Model file.
    bool write_model(char* path, bool intermediate);

};

// The same choice of record form for the job's own corpus and chain kind.
template <class Job, class Visit>
decltype(auto) visit_sentence(Job& m, int i, Visit&& visit) {
    return visit_sentence(m.chain_type, m, i, visit);
}

#endif
