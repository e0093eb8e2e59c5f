#ifndef BRISKO_TRAINING_PENALTY_TERMS_H
#define BRISKO_TRAINING_PENALTY_TERMS_H

#include <cstddef>

// The penalty's objective terms added to `sum` one by one in index order
// over w[0 .. n): w_j^2 / (2 sigma) for L2, |w_j| / sigma for L1. The terms
// are computed four at a time where the processor has AVX (each as the plain
// formula rounds it); only the additions stay in sequence, so the result has
// the bits of the plain loop.
double add_penalty_terms(double sum, const double* w, size_t n, double sigma, bool l1);

#endif
