// Plain and four-lane forms of the optimiser's element loops (see
// vector_loops.h). The four-lane forms are built for AVX without FMA, so the
// compiler cannot fuse a product into the following sum.
#include "training/vector_loops.h"

#include <immintrin.h>

#include <algorithm>

#include "inference/math_mode.h"
#include "training/block_dot.h"

// Lets one function use AVX instructions while the rest of the file keeps the build's baseline
// target. A processor without AVX would fault on them, so the public functions below call the _avx
// forms only after vector_math_usable() has said yes.
#define BRISKO_AVX __attribute__((target("avx")))

namespace vloop {

namespace {

// d may be the same array as w, as add_scaled passes it: each group of four is loaded before it is
// stored at the same indices. The unaligned loads and stores allow any lo.
BRISKO_AVX void sum_scaled_avx(double* d, const double* w, const double* s, double a, size_t lo, size_t hi) {
    const __m256d f = _mm256_set1_pd(a);
    size_t i = lo;
    for (; i + 4 <= hi; i += 4)
        _mm256_storeu_pd(d + i, _mm256_add_pd(_mm256_loadu_pd(w + i), _mm256_mul_pd(f, _mm256_loadu_pd(s + i))));
    // The last zero to three elements, by the same product and sum. With lo = 0 and hi = 10 the
    // vector loop covers 0 to 7 and this one 8 and 9.
    for (; i < hi; ++i) d[i] = w[i] + a * s[i];
}

BRISKO_AVX void scaled_copy_avx(double* d, const double* a, double f, size_t lo, size_t hi) {
    const __m256d v = _mm256_set1_pd(f);
    size_t i = lo;
    for (; i + 4 <= hi; i += 4) _mm256_storeu_pd(d + i, _mm256_mul_pd(v, _mm256_loadu_pd(a + i)));
    for (; i < hi; ++i) d[i] = f * a[i];
}

BRISKO_AVX void scaled_sum_avx(double* d, double* w, const double* a, double f, const double* const* v,
                               const double* c, int count, size_t lo, size_t hi) {
    const __m256d fv = _mm256_set1_pd(f);
    size_t i = lo;
    for (; i + 4 <= hi; i += 4) {
        const __m256d av = _mm256_loadu_pd(a + i);
        // The sum stays in a register until every v[k] has been read, so storing d cannot disturb
        // a v[k] that is the same array. Terms are added in order of k, as in the plain loop;
        // another order could round differently.
        __m256d acc = _mm256_mul_pd(fv, av);
        for (int k = 0; k < count; ++k)
            acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_set1_pd(c[k]), _mm256_loadu_pd(v[k] + i)));
        _mm256_storeu_pd(d + i, acc);
        _mm256_storeu_pd(w + i, av);
    }
    for (; i < hi; ++i) {
        double x = f * a[i];
        for (int k = 0; k < count; ++k) x += c[k] * v[k][i];
        d[i] = x;
        w[i] = a[i];
    }
}

// trial_block with copy_start, without orthant: x is read once and the
// start point is not read back.
BRISKO_AVX void trial_from_x_avx(double* x, double* start, const double* d, double step, size_t lo, size_t hi) {
    const __m256d f = _mm256_set1_pd(step);
    size_t i = lo;
    for (; i + 4 <= hi; i += 4) {
        const __m256d xo = _mm256_loadu_pd(x + i);
        _mm256_storeu_pd(start + i, xo);
        _mm256_storeu_pd(x + i, _mm256_add_pd(xo, _mm256_mul_pd(f, _mm256_loadu_pd(d + i))));
    }
    for (; i < hi; ++i) {
        const double xo = x[i];
        start[i] = xo;
        x[i] = xo + step * d[i];
    }
}

// with_x is fixed at compile time, so the false form never reads x, which may then be null, and
// leaves sums[1] alone.
template <bool with_x>
BRISKO_AVX void accept_block_avx(double* s, double f, double* y, const double* g, const double* w, const double* x,
                                 size_t lo, size_t hi, double* sums) {
    const __m256d fv = _mm256_set1_pd(f);
    const bool scale = f != 1.0;  // a unit step leaves s as it is: its lines are not written back
    // Four running sums per dot product, one per lane: element lo + m is added to lane m % 4.
    __m256d gg = _mm256_setzero_pd(), xx = _mm256_setzero_pd();
    size_t i = lo;
    for (; i + 4 <= hi; i += 4) {
        const __m256d gv = _mm256_loadu_pd(g + i);
        gg = _mm256_add_pd(gg, _mm256_mul_pd(gv, gv));
        if (with_x) {
            const __m256d xv = _mm256_loadu_pd(x + i);
            xx = _mm256_add_pd(xx, _mm256_mul_pd(xv, xv));
        }
        if (scale) _mm256_storeu_pd(s + i, _mm256_mul_pd(_mm256_loadu_pd(s + i), fv));
        _mm256_storeu_pd(y + i, _mm256_sub_pd(gv, _mm256_loadu_pd(w + i)));
    }
    double lanes[2][4];  // [g.g, x.x][lane]
    _mm256_storeu_pd(lanes[0], gg);
    _mm256_storeu_pd(lanes[1], xx);
    // At most three elements are left, so k stays within the lanes and carries on the same
    // assignment. With lo = 0 and hi = 7, elements 4, 5 and 6 go to lanes 0, 1 and 2.
    for (int k = 0; i + k < hi; ++k) {
        lanes[0][k] += g[i + k] * g[i + k];
        if (with_x) lanes[1][k] += x[i + k] * x[i + k];
        if (scale) s[i + k] *= f;
        y[i + k] = g[i + k] - w[i + k];
    }
    // The pairing of the lanes is part of the result: adding them in another order can change the
    // last bits, which have to agree with parallel::block_dot.
    sums[0] = (lanes[0][0] + lanes[0][1]) + (lanes[0][2] + lanes[0][3]);
    if (with_x) sums[1] = (lanes[1][0] + lanes[1][1]) + (lanes[1][2] + lanes[1][3]);
}

}  // namespace

void scaled_copy(double* d, const double* a, double f, size_t lo, size_t hi) {
    if (vector_math_usable()) return scaled_copy_avx(d, a, f, lo, hi);
    for (size_t i = lo; i < hi; ++i) d[i] = f * a[i];
}

void scaled_sum(double* d, double* w, const double* a, double f, const double* const* v, const double* c, int count,
                size_t lo, size_t hi) {
    if (vector_math_usable()) return scaled_sum_avx(d, w, a, f, v, c, count, lo, hi);
    for (size_t i = lo; i < hi; ++i) {
        double x = f * a[i];
        for (int k = 0; k < count; ++k) x += c[k] * v[k][i];
        d[i] = x;
        w[i] = a[i];
    }
}

void accept_block(double* s, double f, double* y, const double* g, const double* w, const double* x, size_t lo,
                  size_t hi, double* sums) {
    if (vector_math_usable()) {
        if (x)
            accept_block_avx<true>(s, f, y, g, w, x, lo, hi, sums);
        else
            accept_block_avx<false>(s, f, y, g, w, x, lo, hi, sums);
        return;
    }
    // Both dot products are taken over exactly [lo, hi), so the caller's choice of blocks decides
    // how the partial sums are rounded.
    sums[0] = parallel::block_dot(g, g, lo, hi);
    if (x) sums[1] = parallel::block_dot(x, x, lo, hi);
    const bool scale = f != 1.0;
    for (size_t i = lo; i < hi; ++i) {
        if (scale) s[i] *= f;
        y[i] = g[i] - w[i];
    }
}

void trial_block(double* x, double* start, const double* g, const double* d, double step, bool orthant,
                 bool copy_start, size_t lo, size_t hi) {
    if (!orthant) {
        // On a further trial from the same start point, x holds the previous trial and is simply
        // overwritten from start.
        if (!copy_start) return sum_scaled(x, start, d, step, lo, hi);
        if (vector_math_usable()) return trial_from_x_avx(x, start, d, step, lo, hi);
        for (size_t i = lo; i < hi; ++i) {
            const double xo = x[i];
            start[i] = xo;
            x[i] = xo + step * d[i];
        }
        return;
    }
    // The orthant-wise case has only this plain loop, whatever the processor.
    for (size_t i = lo; i < hi; ++i) {
        // The base of the step is the start point in both cases; with copy_start, x still holds it
        // and it is saved before x changes.
        const double xo = copy_start ? x[i] : start[i];
        if (copy_start) start[i] = xo;
        if (g[i] != 0 || x[i] != 0) {
            x[i] = xo + step * d[i];
            // A negative product means that the step crossed zero: from xo = 0.5 with step 1 and d
            // = -2, x becomes -1.5 and is set to 0. From xo = 0 the product is zero, so a variable
            // may leave zero in either direction.
            if (x[i] * xo < 0) x[i] = 0;
        }
    }
}

void add_scaled(double* w, const double* s, double a, size_t lo, size_t hi) { sum_scaled(w, w, s, a, lo, hi); }

void sum_scaled(double* d, const double* w, const double* s, double a, size_t lo, size_t hi) {
    if (vector_math_usable()) return sum_scaled_avx(d, w, s, a, lo, hi);
    for (size_t i = lo; i < hi; ++i) d[i] = w[i] + a * s[i];
}

}  // namespace vloop
