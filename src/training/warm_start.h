#ifndef BRISKO_TRAINING_WARM_START_H
#define BRISKO_TRAINING_WARM_START_H

#include <vector>

class CRF;
struct crf_model;

// The first weights of training `m` (after its features are built and
// pruned, before the dictionary is released) from the loaded model `init`:
// out [m.parameter_num]. A slot whose feature string and labels both exist
// in init gets init's weight; every other slot starts at 0. False, with a
// message, when the two template sets differ.
bool warm_start_weights(const CRF& m, const crf_model& init, std::vector<double>& out);

// Sets the weights [parameter_num] to the start weights when a warm start
// found them (and releases them), else to 0.
void set_start_weights(CRF& m);

#endif
