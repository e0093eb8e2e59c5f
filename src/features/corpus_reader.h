#ifndef BRISKO_FEATURES_CORPUS_READER_H
#define BRISKO_FEATURES_CORPUS_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "features/sentence_scan.h"
#include "features/training_corpus.h"
#include "model/crf_model.h"
#include "model/settings.h"
#include "platform/progress.h"

class line_source;
class parallel_team;

// Reads a training corpus: the checking pass gives the model its labels,
// column count and value mode; the sentence pass fills the corpus's feature
// space and sentences and the model's slot count (parameter_num). It reads
// the model's templates and label structure, the settings thread_num,
// freq_thresh and algorithm, and the host's request to abandon the job.
// Holds references only: the records outlive it.
class corpus_reader {
public:
    corpus_reader(crf_model& model, training_corpus& corpus, const training_settings& settings,
                  const progress_hook& progress)
        : model(model), corpus(corpus), settings(settings), progress(progress) {}

    bool check_training(char* path);
    bool generate_features(char* path);
    bool check_training(line_source& lines);
    bool generate_features(line_source& lines);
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
    // Enters `label` into the model's sorted labels, once (the first pass).
    void add_label(const char* label);
    // After the second pass: says how many feature strings were too long to
    // keep, and lays out the lattice table of chain type 0 trainers.
    void finish_features();
    void index_features();  // feature_index anew from feature_dict, before reading
    // feature_dict anew from feature_index, after reading (add_x fills the
    // index); the sorting runs on the team's threads when there is one.
    void sort_features(parallel_team* team = nullptr);

private:
    crf_model& model;
    training_corpus& corpus;
    const training_settings& settings;
    const progress_hook& progress;
};

#endif
