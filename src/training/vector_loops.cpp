// Plain and four-lane forms of the optimiser's element loops (see
// vector_loops.h). The four-lane forms are built for AVX without FMA, so the
// compiler cannot fuse a product into the following sum.
#include "training/vector_loops.h"

#include <immintrin.h>

#include "inference/math_mode.h"

#define BRISKO_AVX __attribute__((target("avx")))

namespace vloop {

namespace {

BRISKO_AVX void sum_scaled_avx(double* d, const double* w, const double* s, double a, size_t lo, size_t hi) {
    const __m256d f = _mm256_set1_pd(a);
    size_t i = lo;
    for (; i + 4 <= hi; i += 4)
        _mm256_storeu_pd(d + i, _mm256_add_pd(_mm256_loadu_pd(w + i), _mm256_mul_pd(f, _mm256_loadu_pd(s + i))));
    for (; i < hi; ++i) d[i] = w[i] + a * s[i];
}

BRISKO_AVX void scale_avx(double* x, double f, size_t lo, size_t hi) {
    const __m256d v = _mm256_set1_pd(f);
    size_t i = lo;
    for (; i + 4 <= hi; i += 4) _mm256_storeu_pd(x + i, _mm256_mul_pd(_mm256_loadu_pd(x + i), v));
    for (; i < hi; ++i) x[i] *= f;
}

BRISKO_AVX void scaled_copy_avx(double* d, const double* a, double f, size_t lo, size_t hi) {
    const __m256d v = _mm256_set1_pd(f);
    size_t i = lo;
    for (; i + 4 <= hi; i += 4) _mm256_storeu_pd(d + i, _mm256_mul_pd(v, _mm256_loadu_pd(a + i)));
    for (; i < hi; ++i) d[i] = f * a[i];
}

BRISKO_AVX void difference_avx(double* d, const double* a, const double* b, size_t lo, size_t hi) {
    size_t i = lo;
    for (; i + 4 <= hi; i += 4) _mm256_storeu_pd(d + i, _mm256_sub_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    for (; i < hi; ++i) d[i] = a[i] - b[i];
}

}  // namespace

void scale(double* x, double f, size_t lo, size_t hi) {
    if (vector_math_usable()) return scale_avx(x, f, lo, hi);
    for (size_t i = lo; i < hi; ++i) x[i] *= f;
}

void scaled_copy(double* d, const double* a, double f, size_t lo, size_t hi) {
    if (vector_math_usable()) return scaled_copy_avx(d, a, f, lo, hi);
    for (size_t i = lo; i < hi; ++i) d[i] = f * a[i];
}

void difference(double* d, const double* a, const double* b, size_t lo, size_t hi) {
    if (vector_math_usable()) return difference_avx(d, a, b, lo, hi);
    for (size_t i = lo; i < hi; ++i) d[i] = a[i] - b[i];
}

void add_scaled(double* w, const double* s, double a, size_t lo, size_t hi) { sum_scaled(w, w, s, a, lo, hi); }

void sum_scaled(double* d, const double* w, const double* s, double a, size_t lo, size_t hi) {
    if (vector_math_usable()) return sum_scaled_avx(d, w, s, a, lo, hi);
    for (size_t i = lo; i < hi; ++i) d[i] = w[i] + a * s[i];
}

}  // namespace vloop
