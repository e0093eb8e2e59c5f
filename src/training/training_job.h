#ifndef BRISKO_TRAINING_TRAINING_JOB_H
#define BRISKO_TRAINING_TRAINING_JOB_H

#include "training/crf.h"

class holdout_scorer;
class line_source;

// One training run over the job's state record: checks the settings, reads
// the templates and the corpus, prunes, writes the intermediate model file,
// packs, trains with the chosen algorithm, compacts and writes the model
// file. The state record holds everything the run makes; this object only
// runs the steps (training/job_steps.h) in order.
class training_job {
public:
    explicit training_job(CRF& state) : m(state) {}

    bool learn(char* templet_path, char* training_path, char* model_path);
    // The same from any template and corpus lines (files or memory).
    bool learn(line_source& templates, line_source& corpus, const char* model_path);

private:
    CRF& m;

    // Templates, corpus, features and pruning; the same feature space on
    // every process of a group.
    bool read(line_source& templates, line_source& corpus);
    // The warm start weights, the intermediate model file and held-out
    // scoring, before the dictionary is released.
    bool prepare(char* model_path, holdout_scorer& holdout);
    // Frees what training does not need, before the optimiser allocates.
    void release_reading();
    // Packs the corpus and runs the chosen algorithm.
    bool train();
};

#endif
