// The penalty's objective terms in index order (see penalty_terms.h).
#include "training/penalty_terms.h"

#include <immintrin.h>

#include <cmath>

#include "inference/math_mode.h"

namespace {

// The additions are the sequential part: four terms of one vector each go
// into the sum in order while the next vector's divisions are under way.
__attribute__((target("avx"))) double add_terms_avx(double sum, const double* w, size_t n, double sigma, bool l1) {
    const __m256d divisor = _mm256_set1_pd(l1 ? sigma : 2.0 * sigma);
    const __m256d sign = _mm256_set1_pd(-0.0);
    size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d v = _mm256_loadu_pd(w + j);
        const __m256d top = l1 ? _mm256_andnot_pd(sign, v) : _mm256_mul_pd(v, v);
        double t[4];
        _mm256_storeu_pd(t, _mm256_div_pd(top, divisor));
        sum += t[0];
        sum += t[1];
        sum += t[2];
        sum += t[3];
    }
    for (; j < n; ++j) sum += l1 ? fabs(w[j]) / sigma : w[j] * w[j] / (2.0 * sigma);
    return sum;
}

}  // namespace

double add_penalty_terms(double sum, const double* w, size_t n, double sigma, bool l1) {
    if (vector_math_usable()) return add_terms_avx(sum, w, n, sigma, l1);
    if (l1)
        for (size_t j = 0; j < n; ++j) sum += fabs(w[j]) / sigma;
    else
        for (size_t j = 0; j < n; ++j) sum += w[j] * w[j] / (2.0 * sigma);
    return sum;
}
