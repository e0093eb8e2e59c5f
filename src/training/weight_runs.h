#ifndef BRISKO_TRAINING_WEIGHT_RUNS_H
#define BRISKO_TRAINING_WEIGHT_RUNS_H

#include <cstddef>
#include <vector>

class CRF;

// A run of consecutive weight indices [begin, end).
struct weight_run {
    size_t begin;
    size_t end;
};

// The weight indices that the likelihood gradient of sentences first,
// first + step, first + 2 step, ... of the packed model can write (the
// collecting weight of a feature map included), as sorted disjoint runs.
// Gaps of fewer than `run_gap` indices between two runs are taken into the
// runs: an index inside a run that no sentence writes keeps +0.0 after the
// clearing, which the combining adds exactly. When a mapped index lies
// outside the weights, one run of every weight.
std::vector<weight_run> gradient_runs(const CRF& m, int first, int step);

const size_t run_gap = 8;

// Cuts 0 = c_0 <= c_1 <= ... <= c_pieces = size of [0, size) into `pieces`
// ranges of about equal combining work, an entry's work being 1 (its sum)
// plus the number of runs of runs[1], runs[2], ... that hold it. The
// features seen first in the corpus, which have the lowest indices, are in
// the runs of nearly every worker, so equal entry counts would leave the
// first ranges with many times the work of the last.
std::vector<size_t> balanced_cuts(const std::vector<std::vector<weight_run> >& runs, size_t size, int pieces);

#endif
