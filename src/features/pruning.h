#ifndef BRISKO_FEATURES_PRUNING_H
#define BRISKO_FEATURES_PRUNING_H

#include <vector>

#include "features/training_corpus.h"

struct crf_model;

// Frequency pruning before training: with freq_thresh > 0, a weight slot
// stays only when its feature met the slot's labels at least freq_thresh
// times; every pruned slot points to one collecting weight, the last.
// all_transitions spares the slots of the label transitions (templates
// with label offsets but no cells), as a dense space would have them.
// Renumbers the features and the sentences' ids, and sets the model's
// parameter_num.
void shrink_features(crf_model& model, training_corpus& corpus, int freq_thresh, bool all_transitions = false);

// Compaction after training: the weights that ended at zero leave the model
// (the map points them at -1, features whose slots all went leave the
// packed sentences) and the kept weights move to the front of `weights`.
// gradient: [parameter_num] scratch.
void compact_weights(crf_model& model, training_corpus& corpus, std::vector<double>& gradient);

#endif
