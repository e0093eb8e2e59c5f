#ifndef BRISKO_TRAINING_RANK_SHARE_H
#define BRISKO_TRAINING_RANK_SHARE_H

#include <cstddef>

class CRF;

// Training across a group of processes: every process builds the same
// feature space from the same corpus, keeps its own share of the sentences
// and adds its objective and gradient to the others'. With no group, or a
// group of one, every function here is the identity.

// The group as training sees it; the C API fills one from the host's
// brisko_ranks, field for field.
struct rank_group {
    int rank;  // 0 .. size - 1
    int size;  // processes, at least 1
    // Replaces values[0 .. count) by their sum over the processes, with
    // identical bits on every process; nonzero on success.
    int (*sum)(void* data, double* values, size_t count);
    // Nonzero when every process passed the same value.
    int (*same)(void* data, unsigned long long value);
    void* data;
};

// Processes in the model's group (1 without one).
int rank_count(const CRF& m);

// True on the process that prints and writes files: rank 0, or alone.
bool leads_ranks(const CRF& m);

// False, with a message, when the model's algorithm can not run across
// its processes: only likelihood training sums over sentences.
bool algorithm_spans_ranks(const CRF& m);

// False, with a message, when the processes do not hold the same feature
// space: a digest of the feature dictionary, the pruning map, the labels
// and the settings (all but the thread count) is compared. Call before the
// dictionary is released.
bool same_feature_space(const CRF& m);

// Keeps sentence k of the built sentences only on rank k mod size, before
// they are packed.
void keep_rank_share(CRF& m);

// values[0 .. count) summed over the processes, identical bits on every
// one; false, with a message, when the group fails.
bool sum_over_ranks(const CRF& m, double* values, size_t count);

// After adjust_data (training/job_steps.h): a feature dropped (map entries -2) on any rank,
// seen in that rank's sentences, is dropped on every rank, as one process
// that holds every sentence drops it. False, with a message, when the group
// fails.
bool share_dropped_features(CRF& m);

// Sentences of the whole corpus: this process's share summed over the
// group; -1, with a message, when the group fails.
int corpus_sequence_count(const CRF& m);

#endif
