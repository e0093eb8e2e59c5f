// Out-of-line parts of the four-lane exp and log_add, and the test forms.
#include "inference/vector_math.h"

#include "inference/math_mode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vmath {

// Bit l of `outside` stands for lane l: with outside = 5, lanes 0 and 2 are recomputed from x
// while lanes 1 and 3 keep their values from `fast`.
BRISKO_AVX2 __m256d exp_outside(__m256d x, __m256d fast, int outside) {
    // The aligned store and load below fault on addresses that are not multiples of 32.
    alignas(32) double in[4], out[4];
    _mm256_store_pd(in, x);
    _mm256_store_pd(out, fast);
    for (int l = 0; l < 4; ++l)
        if (outside & (1 << l)) out[l] = std::exp(in[l]);
    return _mm256_load_pd(out);
}

BRISKO_AVX2 static void exp_array_avx2(const double* x, double* out, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, exp(_mm256_loadu_pd(x + i)));
    if (i < n) {
        // One to three elements remain: n = 6 leaves i = 4 and selects two lanes. The masked load
        // reads nothing past x[n-1] and gives 0.0 in the other lanes, which stays inside exp's
        // fast range; the masked store leaves out[n] onwards untouched.
        __m256i m = lanes((int)(n - i));
        _mm256_maskstore_pd(out + i, m, exp(_mm256_maskload_pd(x + i, m)));
    }
}

BRISKO_AVX2 static void log_add_array_avx2(const double* a, const double* b, double* out, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, log_add(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    if (i < n) {
        __m256i m = lanes((int)(n - i));
        _mm256_maskstore_pd(out + i, m, log_add(_mm256_maskload_pd(a + i, m), _mm256_maskload_pd(b + i, m)));
    }
}

// Does not check the processor itself, so call it only after vector_math_usable() has returned
// true.
void exp_array(const double* x, double* out, size_t n) { exp_array_avx2(x, out, n); }

void log_add_array(const double* a, const double* b, double* out, size_t n) { log_add_array_avx2(a, b, out, n); }

}  // namespace vmath

// The math the process is held to: "reference", "plain", or "" for what the
// processor supports. The environment wins over the build's default.
static const char* forced_math() {
    const char* text = getenv("BRISKO_MATH");
    // A variable that is set but empty counts as unset.
    if (text && *text) return text;
#ifdef BRISKO_DEFAULT_MATH
    return BRISKO_DEFAULT_MATH;
#else
    return "";
#endif
}

bool reference_math_forced() {
    // Evaluated once, on the first call; later changes to the environment have no effect.
    static const bool forced = strcmp(forced_math(), "reference") == 0;
    return forced;
}

bool vector_math_usable() {
    // Both "reference" and "plain" turn the vector forms off, but only "reference" also makes
    // reference_math_forced() true. Other text leaves the choice to the processor check.
    static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                               strcmp(forced_math(), "reference") != 0 && strcmp(forced_math(), "plain") != 0;
    return usable;
}

