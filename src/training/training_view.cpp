// The inference view of the training job: the model's, with the transition
// table of chain kind 0 and the likelihood flag of the algorithm.
#include "inference/model_view.h"
#include "training/crf.h"
#include "model/training_algorithm.h"

lattice_view CRF::view() const {
    lattice_view v = view_of(*this);
    v.trans_fid = trans_fid;
    v.trans_table = trans_table.get();
    v.max_len = max_len;
    v.likelihood = is_likelihood(training_algorithm_of(algorithm));
    return v;
}
