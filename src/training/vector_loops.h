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

// d[i] = f * a[i], then d[i] += c[k] * v[k][i] for k = 0 .. count - 1, in
// that order; w[i] = a[i]. Element by element, so that d may be one of the
// v[k] and every vector is read once, as one stream.
void scaled_sum(double* d, double* w, const double* a, double f, const double* const* v, const double* c, int count,
                size_t lo, size_t hi);

// The accepted step over one dot block [lo, hi): s[i] *= f and
// y[i] = g[i] - w[i], element by element over all five vectors at once, and
// sums[0] = g.g, sums[1] = x.x over the block with the bits of
// parallel::block_dot. With x null, sums[1] is left as it is. With f = 1,
// s is not written (s * 1 is s).
void accept_block(double* s, double f, double* y, const double* g, const double* w, const double* x, size_t lo,
                  size_t hi, double* sums);

// A trial point of the line search over [lo, hi): with copy_start,
// start[i] = x[i] first; then x[i] = start[i] + step * d[i]. Orthant-wise,
// a variable stops at zero instead of changing sign, and one with zero
// value and zero gradient g is left alone (a NaN counts as nonzero).
void trial_block(double* x, double* start, const double* g, const double* d, double step, bool orthant,
                 bool copy_start, size_t lo, size_t hi);

}  // namespace vloop

#endif
