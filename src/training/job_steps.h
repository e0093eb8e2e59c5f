#ifndef BRISKO_TRAINING_JOB_STEPS_H
#define BRISKO_TRAINING_JOB_STEPS_H

#include "features/corpus_reader.h"
#include "training/crf.h"

// The steps of a training job over its state record, each handing the
// records it reads to the function of the features or modelfile layer that
// does the work.

// The corpus reader over the job's model, corpus, settings and progress
// hook (features/corpus_reader.h).
corpus_reader corpus_reader_of(CRF& m);

// Frequency pruning (freq_thresh) of the features read.
void shrink_feature(CRF& m);

// Packs the sentences into data_buffer, with room for the work vectors the
// low-memory mode lends the optimiser.
bool compress(CRF& m);

// Compaction of the trained weights; the gradient buffer is its scratch.
void adjust_data(CRF& m);

// The model file: the intermediate write after reading (structure and
// whole dictionary), or the finishing write after training
// (modelfile/model_writer.h).
bool write_model(CRF& m, char* path, bool intermediate);

#endif
