#ifndef BRISKO_TRAINING_ELASTIC_NET_H
#define BRISKO_TRAINING_ELASTIC_NET_H

#include <cstddef>

// The elastic net of crf-l1: beside the L1 term |w| / sigma an L2 term
// w^2 / (2 l2_sigma), on crf-l2's scale, in the smooth part of the
// objective that the orthant-wise L-BFGS sees.

// g[j] += w[j] / l2_sigma for j in begin .. end (g and w [parameter_num]);
// with crf-l2's sigma, that penalty's gradient too.
void add_l2_gradient(double* g, const double* w, size_t begin, size_t end, double l2_sigma);

#endif
