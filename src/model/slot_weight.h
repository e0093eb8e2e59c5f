#ifndef BRISKO_MODEL_SLOT_WEIGHT_H
#define BRISKO_MODEL_SLOT_WEIGHT_H

struct crf_model;

// The weight of weight slot `slot` of a loaded model, through its index map
// when it has one; 0 for a slot outside the model.
double slot_weight(const crf_model& m, long long slot);

#endif
