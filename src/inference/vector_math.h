#ifndef BRISKO_INFERENCE_VECTOR_MATH_H
#define BRISKO_INFERENCE_VECTOR_MATH_H

// Four-lane exp, log and log_add for the inference hot paths (AVX2 and FMA).
// The library is built for baseline x86-64, so every function here carries
// its own target attribute and is only reached after vector_math_usable()
// has confirmed the processor supports both extensions.
//
// Accuracy: exp and log are within about one unit in the last place of the
// true value; vmath::log_add computes the same formula as log_add (same
// guard, same hi/lo choice, hi + log(exp(lo - hi) + 1.0)) with these two in
// place of the standard library's.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "inference/math_mode.h"

#define BRISKO_AVX2 __attribute__((target("avx2,fma")))


namespace vmath {

BRISKO_AVX2 inline __m256d set(double v) { return _mm256_set1_pd(v); }

// exp(x) for x in [-708, 709] (lanes outside give unspecified values; NaN
// stays NaN). x = k ln2 + r with |r| <= ln2/2, exp(r) by its Taylor series
// to degree 13, scaled by 2^k built in the exponent bits.
BRISKO_AVX2 inline __m256d exp_core(__m256d x) {
    const __m256d shifter = set(0x1.8p52);
    __m256d t = _mm256_fmadd_pd(x, set(0x1.71547652b82fep0), shifter);  // k + shifter
    __m256d k = _mm256_sub_pd(t, shifter);
    __m256d r = _mm256_fmadd_pd(k, set(-0x1.62e42fefa39efp-1), x);
    r = _mm256_fmadd_pd(k, set(-0x1.abc9e3b39803fp-56), r);
    // Taylor coefficients 1/n!, evaluated in two halves (Estrin on r^7) to
    // shorten the dependency chain.
    __m256d r2 = _mm256_mul_pd(r, r);
    __m256d r4 = _mm256_mul_pd(r2, r2);
    __m256d lo01 = _mm256_fmadd_pd(r, set(1.0), set(1.0));
    __m256d lo23 = _mm256_fmadd_pd(r, set(1.0 / 6), set(1.0 / 2));
    __m256d lo45 = _mm256_fmadd_pd(r, set(1.0 / 120), set(1.0 / 24));
    __m256d lo67 = _mm256_fmadd_pd(r, set(1.0 / 5040), set(1.0 / 720));
    __m256d hi89 = _mm256_fmadd_pd(r, set(1.0 / 362880), set(1.0 / 40320));
    __m256d hi1011 = _mm256_fmadd_pd(r, set(1.0 / 39916800), set(1.0 / 3628800));
    __m256d hi1213 = _mm256_fmadd_pd(r, set(1.0 / 6227020800.0), set(1.0 / 479001600));
    __m256d lo = _mm256_fmadd_pd(r2, lo67, lo45);          // terms 4..7 / r^4
    lo = _mm256_fmadd_pd(r4, lo, _mm256_fmadd_pd(r2, lo23, lo01));  // terms 0..7
    __m256d hi = _mm256_fmadd_pd(r2, hi1213, hi1011);      // terms 10..13 / r^10
    hi = _mm256_fmadd_pd(r2, hi, hi89);                    // terms 8..13 / r^8
    __m256d r8 = _mm256_mul_pd(r4, r4);
    __m256d p = _mm256_fmadd_pd(r8, hi, lo);
    __m256i bits = _mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_castpd_si256(shifter));  // k
    bits = _mm256_slli_epi64(_mm256_add_epi64(bits, _mm256_set1_epi64x(1023)), 52);   // 2^k
    return _mm256_mul_pd(p, _mm256_castsi256_pd(bits));
}

// log(y) for y in [1, 2] (NaN stays NaN). With m = y or y/2, whichever
// lies in [sqrt(1/2), sqrt(2)], and f = m - 1 (exact):
//   log(m) = log1p(f) = f - hfsq + s (hfsq + R(s^2)),  s = f / (2 + f),
// hfsq = f^2 / 2 and R(z) = sum of 2 z^k / (2k + 1), k = 1 .. 10 (the series
// of 2 atanh(s) - 2s; |s| <= 0.172 makes the omitted terms < 1e-19).
// log(1) is exactly 0 and log(2) exactly the rounded ln 2, as with std::log.
BRISKO_AVX2 inline __m256d log_1_2(__m256d y) {
    __m256d upper = _mm256_cmp_pd(y, set(0x1.6a09e667f3bcdp0), _CMP_GT_OQ);  // y > sqrt(2)
    __m256d m = _mm256_blendv_pd(y, _mm256_mul_pd(y, set(0.5)), upper);
    __m256d e = _mm256_and_pd(upper, set(1.0));
    __m256d f = _mm256_sub_pd(m, set(1.0));
    __m256d s = _mm256_div_pd(f, _mm256_add_pd(f, set(2.0)));
    __m256d hfsq = _mm256_mul_pd(_mm256_mul_pd(f, f), set(0.5));
    __m256d z = _mm256_mul_pd(s, s);
    __m256d z2 = _mm256_mul_pd(z, z);
    __m256d z4 = _mm256_mul_pd(z2, z2);
    // R(z) / z = c1 + c2 z + ... + c10 z^9, ck = 2 / (2k + 1), by Estrin.
    __m256d p12 = _mm256_fmadd_pd(z, set(2.0 / 5), set(2.0 / 3));
    __m256d p34 = _mm256_fmadd_pd(z, set(2.0 / 9), set(2.0 / 7));
    __m256d p56 = _mm256_fmadd_pd(z, set(2.0 / 13), set(2.0 / 11));
    __m256d p78 = _mm256_fmadd_pd(z, set(2.0 / 17), set(2.0 / 15));
    __m256d p910 = _mm256_fmadd_pd(z, set(2.0 / 21), set(2.0 / 19));
    __m256d p14 = _mm256_fmadd_pd(z2, p34, p12);
    __m256d p58 = _mm256_fmadd_pd(z2, p78, p56);
    __m256d p18 = _mm256_fmadd_pd(z4, p58, p14);
    __m256d r = _mm256_mul_pd(z, _mm256_fmadd_pd(_mm256_mul_pd(z4, z4), p910, p18));
    // e ln2_hi - ((hfsq - (s (hfsq + R) + e ln2_lo)) - f)
    __m256d t = _mm256_fmadd_pd(s, _mm256_add_pd(hfsq, r), _mm256_mul_pd(e, set(0x1.abc9e3b39803fp-56)));
    __m256d low = _mm256_sub_pd(_mm256_sub_pd(hfsq, t), f);
    return _mm256_fmsub_pd(e, set(0x1.62e42fefa39efp-1), low);
}

// log_add on four lanes: hi and lo chosen as log_add chooses them, the
// larger one exactly when hi > lo + 50.0, else hi + log(exp(lo - hi) + 1.0).
BRISKO_AVX2 inline __m256d log_add(__m256d a, __m256d b) {
    __m256d gt = _mm256_cmp_pd(a, b, _CMP_GT_OQ);
    __m256d hi = _mm256_blendv_pd(b, a, gt);
    __m256d lo = _mm256_blendv_pd(a, b, gt);
    __m256d far = _mm256_cmp_pd(hi, _mm256_add_pd(lo, set(50.0)), _CMP_GT_OQ);
    // Lanes that take hi may have any gap; clamp them into the range the
    // exp kernel serves (max keeps a NaN of the second operand).
    __m256d d = _mm256_max_pd(set(-60.0), _mm256_sub_pd(lo, hi));
    __m256d sum = _mm256_add_pd(hi, log_1_2(_mm256_add_pd(exp_core(d), set(1.0))));
    return _mm256_blendv_pd(sum, hi, far);
}

// exp on four lanes for any input: lanes outside [-708, 709] (and NaN) are
// recomputed with the standard library, so underflow, overflow and
// subnormal results are those of std::exp.
BRISKO_AVX2 __m256d exp_outside(__m256d x, __m256d fast, int outside);
BRISKO_AVX2 inline __m256d exp(__m256d x) {
    __m256d fast = exp_core(x);
    __m256d in = _mm256_and_pd(_mm256_cmp_pd(x, set(-708.0), _CMP_GE_OQ), _mm256_cmp_pd(x, set(709.0), _CMP_LE_OQ));
    int outside = ~_mm256_movemask_pd(in) & 15;
    if (__builtin_expect(outside != 0, 0)) return exp_outside(x, fast, outside);
    return fast;
}

// Lane masks for the first `count` lanes (count 0..4).
BRISKO_AVX2 inline __m256i lanes(int count) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3));
}

// Array forms, for tests: out[i] = exp(x[i]); out[i] = log_add(a[i], b[i]).
void exp_array(const double* x, double* out, size_t n);
void log_add_array(const double* a, const double* b, double* out, size_t n);

}  // namespace vmath

#endif
