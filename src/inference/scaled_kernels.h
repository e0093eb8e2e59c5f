#ifndef BRISKO_INFERENCE_SCALED_KERNELS_H
#define BRISKO_INFERENCE_SCALED_KERNELS_H

// Row kernels of the scaled probability-domain recursions. Each takes `vec`:
// true runs the four-lane AVX2/FMA form (only when vector_math_usable()),
// false the plain loops. The two forms may differ in the last bits (another
// order of the additions, the four-lane exp).

namespace scaled {

// out[i] = exp(x[i] - m) for i < n, m = the largest x[i]; returns m.
double exp_shifted(const double* x, int n, double* out, bool vec);

// Sum of x[0 .. n-1].
double sum(const double* x, int n, bool vec);

// x[i] *= f for i < n.
void multiply(double* x, int n, double f, bool vec);

// Forward step over the pairs into a position:
// cur[j] = nodes[j] * sum over i of prev[i] * pairs[i * L + j], j < L.
void forward_pairs(double* cur, int L, const double* prev, const double* pairs, const double* nodes, bool vec);

// Backward step: cur[i] = sum over j of pairs[i * L + j] * next[j], i < L.
void backward_pairs(double* cur, int L, const double* next, const double* pairs, bool vec);

// Pair marginals into a position, in place: on entry out[0 .. L-1] holds the
// column factors c[j]; on return out[i * L + j] = prev[i] * pairs[i * L + j]
// * c[j] (the two products in that order), i, j < L. Both forms give the
// same bits.
void pair_products(double* out, int L, const double* prev, const double* pairs, bool vec);

// The same pair marginals added into dst instead:
// dst[i * L + j] += prev[i] * pairs[i * L + j] * col[j], i, j < L, each
// product rounded before the sum. Both forms give the same bits.
void add_pair_products(double* dst, int L, const double* prev, const double* pairs, const double* col, bool vec);

// dst[i] += f * src[i] for i < n: the plain form rounds the product, then
// the sum; the four-lane form rounds once (a fused multiply-add). With
// f = 1.0 both are the plain addition.
void add_row(double* dst, const double* src, int n, double f, bool vec);

// add_row(dst, base + fids[k], n, f_k, vec) for k = 0 .. count - 1 in that
// order, f_k = values[k], or 1.0 when values is null: the same sums, the
// four-lane form keeping them in registers over the rows.
void add_rows(double* dst, int n, const double* base, const int* fids, const double* values, int count, bool vec);

// add_row(base + fids[k], src, n, f_k, vec) for k = 0 .. count - 1, f_k as
// in add_rows: one row added into several (the rows must not overlap).
void scatter_row(double* base, int n, const int* fids, const double* values, int count, const double* src,
                 bool vec);

}  // namespace scaled

#endif
