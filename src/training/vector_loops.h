#ifndef BRISKO_TRAINING_VECTOR_LOOPS_H
#define BRISKO_TRAINING_VECTOR_LOOPS_H

#include <cstddef>

// Element loops of the optimiser over [lo, hi) of [n] vectors. Each element
// is a product, then a sum (never fused into one rounding), so the four-lane
// form (AVX, where the processor has it) and the plain loop give the same
// bits.
namespace vloop {

// w[i] += a * s[i]
void add_scaled(double* w, const double* s, double a, size_t lo, size_t hi);

// d[i] = w[i] + a * s[i]
void sum_scaled(double* d, const double* w, const double* s, double a, size_t lo, size_t hi);

// d[i] = f * a[i]
void scaled_copy(double* d, const double* a, double f, size_t lo, size_t hi);

// x[i] *= f
void scale(double* x, double f, size_t lo, size_t hi);

// d[i] = a[i] - b[i]
void difference(double* d, const double* a, const double* b, size_t lo, size_t hi);

}  // namespace vloop

#endif
