#include "training/block_dot.h"

#include <immintrin.h>

#include "inference/math_mode.h"

namespace {

// block_dot on four lanes, lane k holding s_k: a product, then a sum (AVX
// without FMA, so the compiler cannot fuse them), in the same order.
__attribute__((target("avx"))) double block_dot_avx(const double* a, const double* b, size_t begin, size_t end) {
    __m256d acc = _mm256_setzero_pd();
    size_t i = begin;
    for (; i + 4 <= end; i += 4) acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    double s[4];  // s0 .. s3
    _mm256_storeu_pd(s, acc);
    for (int k = 0; i + k < end; ++k) s[k] += a[i + k] * b[i + k];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// block_dot of four pairs at once, (a, c), (b, c), (a, e), (b, e), each on
// its own four lanes in block_dot's order: the four chains of additions run
// side by side instead of one after another.
__attribute__((target("avx"))) void block_dot4_avx(const double* a, const double* b, const double* c,
                                                   const double* e, size_t begin, size_t end, double* out) {
    __m256d ac = _mm256_setzero_pd(), bc = _mm256_setzero_pd(), ae = _mm256_setzero_pd(), be = _mm256_setzero_pd();
    size_t i = begin;
    for (; i + 4 <= end; i += 4) {
        const __m256d va = _mm256_loadu_pd(a + i), vb = _mm256_loadu_pd(b + i);
        const __m256d vc = _mm256_loadu_pd(c + i), ve = _mm256_loadu_pd(e + i);
        ac = _mm256_add_pd(ac, _mm256_mul_pd(va, vc));
        bc = _mm256_add_pd(bc, _mm256_mul_pd(vb, vc));
        ae = _mm256_add_pd(ae, _mm256_mul_pd(va, ve));
        be = _mm256_add_pd(be, _mm256_mul_pd(vb, ve));
    }
    double s[4][4];  // [pair][lane]
    _mm256_storeu_pd(s[0], ac);
    _mm256_storeu_pd(s[1], bc);
    _mm256_storeu_pd(s[2], ae);
    _mm256_storeu_pd(s[3], be);
    for (int k = 0; i + k < end; ++k) {
        s[0][k] += a[i + k] * c[i + k];
        s[1][k] += b[i + k] * c[i + k];
        s[2][k] += a[i + k] * e[i + k];
        s[3][k] += b[i + k] * e[i + k];
    }
    for (int p = 0; p < 4; ++p) out[p] = (s[p][0] + s[p][1]) + (s[p][2] + s[p][3]);
}

}  // namespace

namespace parallel {

void block_dot4(const double* a, const double* b, const double* c, const double* e, size_t begin, size_t end,
                double* out) {
    if (vector_math_usable()) return block_dot4_avx(a, b, c, e, begin, end, out);
    out[0] = block_dot(a, c, begin, end);
    out[1] = block_dot(b, c, begin, end);
    out[2] = block_dot(a, e, begin, end);
    out[3] = block_dot(b, e, begin, end);
}

double block_dot(const double* a, const double* b, size_t begin, size_t end) {
    if (vector_math_usable()) return block_dot_avx(a, b, begin, end);
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    size_t i = begin;
    for (; i + 4 <= end; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    // The last block may end within a group of four.
    if (i < end) s0 += a[i] * b[i];
    if (i + 1 < end) s1 += a[i + 1] * b[i + 1];
    if (i + 2 < end) s2 += a[i + 2] * b[i + 2];
    return (s0 + s1) + (s2 + s3);
}

}  // namespace parallel
