#ifndef BRISKO_FEATURES_PACKING_H
#define BRISKO_FEATURES_PACKING_H

#include <cstddef>

#include "features/training_corpus.h"
#include "model/memory_shortage.h"

struct crf_model;

// Moves the corpus's sentences out of its pools into one packed buffer (the
// record form of the model's chain kind), followed by the slot -> weight
// map, which becomes the model's feature_map. The buffer holds at least
// `lent` bytes (the optimiser's work vectors in the low-memory mode). False,
// with a message, when it cannot be allocated (short_of then says so) or
// the corpus is too large to pack.
bool pack_corpus(crf_model& model, training_corpus& corpus, size_t lent, memory_shortage& short_of);

#endif
