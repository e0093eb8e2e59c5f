// Plain and four-lane forms of the scaled-domain row kernels (see
// scaled_kernels.h).
#include "inference/scaled_kernels.h"

#include <algorithm>
#include <cmath>

#include "inference/vector_math.h"

namespace scaled {

namespace {

double exp_shifted_plain(const double* x, int n, double* out) {
    double m = x[0];
    for (int i = 1; i < n; ++i) m = x[i] > m ? x[i] : m;
    for (int i = 0; i < n; ++i) out[i] = std::exp(x[i] - m);
    return m;
}

void forward_pairs_plain(double* cur, int L, const double* prev, const double* pairs, const double* nodes) {
    for (int j = 0; j < L; ++j) cur[j] = 0.0;
    for (int i = 0; i < L; ++i) {
        const double p = prev[i];
        const double* row = pairs + (size_t)i * L;  // [L] pairs (i, j)
        for (int j = 0; j < L; ++j) cur[j] += p * row[j];
    }
    for (int j = 0; j < L; ++j) cur[j] *= nodes[j];
}

void backward_pairs_plain(double* cur, int L, const double* next, const double* pairs) {
    for (int i = 0; i < L; ++i) {
        const double* row = pairs + (size_t)i * L;  // [L] pairs (i, j)
        double s = 0.0;
        for (int j = 0; j < L; ++j) s += row[j] * next[j];
        cur[i] = s;
    }
}

// Rows from the last to the first, so that row 0, which holds the column
// factors, is overwritten last (element by element, each read before it is
// written).
void pair_products_plain(double* out, int L, const double* prev, const double* pairs) {
    for (int i = L - 1; i >= 0; --i) {
        const double p = prev[i];
        const double* row = pairs + (size_t)i * L;  // [L] pairs (i, j)
        double* o = out + (size_t)i * L;
        for (int j = 0; j < L; ++j) o[j] = p * row[j] * out[j];
    }
}

void add_pair_products_plain(double* dst, int L, const double* prev, const double* pairs, const double* col) {
    for (int i = 0; i < L; ++i) {
        const double p = prev[i];
        const double* row = pairs + (size_t)i * L;  // [L] pairs (i, j)
        double* d = dst + (size_t)i * L;
        for (int j = 0; j < L; ++j) d[j] += p * row[j] * col[j];
    }
}

// x, hidden from the optimiser: GCC fuses a product and a following sum into
// one multiply-add inside functions built for FMA, which would round once
// where the plain loop rounds twice.
BRISKO_AVX2 inline __m256d opaque(__m256d x) {
    __asm__("" : "+x"(x));
    return x;
}

BRISKO_AVX2 inline __m256d load(const double* p, int left) {
    return left >= 4 ? _mm256_loadu_pd(p) : _mm256_maskload_pd(p, vmath::lanes(left));
}

// The first min(left, 4) lanes of x to p. The tail goes out as one two-lane
// and one one-lane store: the masked store is microcoded, and slow, on some
// processors (AMD Zen).
BRISKO_AVX2 inline void store(double* p, int left, __m256d x) {
    if (left >= 4) return _mm256_storeu_pd(p, x);
    __m128d low = _mm256_castpd256_pd128(x);
    if (left == 1) return _mm_store_sd(p, low);
    _mm_storeu_pd(p, low);
    if (left == 3) _mm_store_sd(p + 2, _mm256_extractf128_pd(x, 1));
}

BRISKO_AVX2 inline double horizontal_sum(__m256d x) {
    __m128d h = _mm_add_pd(_mm256_castpd256_pd128(x), _mm256_extractf128_pd(x, 1));
    return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
}

BRISKO_AVX2 double exp_shifted_vector(const double* x, int n, double* out) {
    double m = x[0];
    for (int i = 1; i < n; ++i) m = x[i] > m ? x[i] : m;
    __m256d shift = _mm256_set1_pd(m);
    for (int i = 0; i < n; i += 4) store(out + i, n - i, vmath::exp(_mm256_sub_pd(load(x + i, n - i), shift)));
    return m;
}

BRISKO_AVX2 double sum_vector(const double* x, int n) {
    __m256d acc = _mm256_setzero_pd();
    for (int i = 0; i < n; i += 4) acc = _mm256_add_pd(acc, load(x + i, n - i));
    return horizontal_sum(acc);
}

BRISKO_AVX2 void multiply_vector(double* x, int n, double f) {
    __m256d v = _mm256_set1_pd(f);
    for (int i = 0; i < n; i += 4) store(x + i, n - i, _mm256_mul_pd(load(x + i, n - i), v));
}

// Cells [first, first + 4 * NV) of the forward step, accumulators in registers.
template <int NV>
struct forward_block {
    BRISKO_AVX2 static void run(int first, double* cur, int L, const double* prev, const double* pairs,
                                const double* nodes) {
        __m256d acc[NV];
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) acc[v] = _mm256_setzero_pd();
        for (int i = 0; i < L; ++i) {
            __m256d p = _mm256_set1_pd(prev[i]);
            const double* row = pairs + (size_t)i * L + first;  // pairs (i, first ..)
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v) acc[v] = _mm256_fmadd_pd(p, load(row + 4 * v, L - first - 4 * v), acc[v]);
        }
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            int c = first + 4 * v;
            store(cur + c, L - c, _mm256_mul_pd(acc[v], load(nodes + c, L - c)));
        }
    }
};

// Cells [first, first + 4 * NV) of add_rows: the running sums stay in
// registers from the first row to the last (add_row after add_row would
// store and load them again for every row).
template <int NV>
struct add_rows_block {
    BRISKO_AVX2 static void run(int first, double* dst, int n, const double* base, const int* fids,
                                const double* values, int count) {
        __m256d acc[NV];
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) acc[v] = load(dst + first + 4 * v, n - first - 4 * v);
        for (int k = 0; k < count; ++k) {
            const __m256d f = _mm256_set1_pd(values ? values[k] : 1.0);
            const double* row = base + fids[k] + first;  // [n - first] row k from cell first
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v) acc[v] = _mm256_fmadd_pd(f, load(row + 4 * v, n - first - 4 * v), acc[v]);
        }
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) store(dst + first + 4 * v, n - first - 4 * v, acc[v]);
    }
};

// Cells [first, first + 4 * NV) of scatter_row: the source cells stay in
// registers while they are added into every destination row.
template <int NV>
struct scatter_block {
    BRISKO_AVX2 static void run(int first, double* base, int n, const int* fids, const double* values, int count,
                                const double* src) {
        __m256d x[NV];
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) x[v] = load(src + first + 4 * v, n - first - 4 * v);
        for (int k = 0; k < count; ++k) {
            const __m256d f = _mm256_set1_pd(values ? values[k] : 1.0);
            double* dst = base + fids[k] + first;  // [n - first] row k from cell first
#pragma GCC unroll 8
            for (int v = 0; v < NV; ++v) {
                const int left = n - first - 4 * v;
                store(dst + 4 * v, left, _mm256_fmadd_pd(f, x[v], load(dst + 4 * v, left)));
            }
        }
    }
};

// Block<NV>::run(first, args...) over [0, n) in blocks of up to six vectors
// (24 cells), NV the vectors of each block.
template <template <int> class Block, class... Args>
BRISKO_AVX2 inline void by_six_vectors(int n, Args... args) {
    const int block = 4 * 6;
    for (int first = 0; first < n; first += block) {
        switch ((std::min(n - first, block) + 3) / 4) {
            case 1: Block<1>::run(first, args...); break;
            case 2: Block<2>::run(first, args...); break;
            case 3: Block<3>::run(first, args...); break;
            case 4: Block<4>::run(first, args...); break;
            case 5: Block<5>::run(first, args...); break;
            default: Block<6>::run(first, args...); break;
        }
    }
}

BRISKO_AVX2 void forward_pairs_vector(double* cur, int L, const double* prev, const double* pairs,
                                      const double* nodes) {
    by_six_vectors<forward_block>(L, cur, L, prev, pairs, nodes);
}

BRISKO_AVX2 void scatter_row_vector(double* base, int n, const int* fids, const double* values, int count,
                                    const double* src) {
    by_six_vectors<scatter_block>(n, base, n, fids, values, count, src);
}

BRISKO_AVX2 void add_rows_vector(double* dst, int n, const double* base, const int* fids, const double* values,
                                 int count) {
    by_six_vectors<add_rows_block>(n, dst, n, base, fids, values, count);
}

// Rows four at a time, each vector of `next` loaded once for the four, then
// row by row. Both give every row the same sum: each lane adds its products
// in column order, and the lanes are added as horizontal_sum adds them,
// (l0 + l2) + (l1 + l3).
BRISKO_AVX2 void backward_pairs_vector(double* cur, int L, const double* next, const double* pairs) {
    int i = 0;
    for (; i + 4 <= L; i += 4) {
        const double* r0 = pairs + (size_t)i * L;  // [4][L] pairs (i .. i+3, j)
        const double* r1 = r0 + L;
        const double* r2 = r1 + L;
        const double* r3 = r2 + L;
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int j = 0; j < L; j += 4) {
            const __m256d x = load(next + j, L - j);
            a0 = _mm256_fmadd_pd(load(r0 + j, L - j), x, a0);
            a1 = _mm256_fmadd_pd(load(r1 + j, L - j), x, a1);
            a2 = _mm256_fmadd_pd(load(r2 + j, L - j), x, a2);
            a3 = _mm256_fmadd_pd(load(r3 + j, L - j), x, a3);
        }
        // (l0 + l2, l1 + l3) of rows i and i+2, then of rows i+1 and i+3.
        __m256d s02 = _mm256_add_pd(_mm256_permute2f128_pd(a0, a2, 0x20), _mm256_permute2f128_pd(a0, a2, 0x31));
        __m256d s13 = _mm256_add_pd(_mm256_permute2f128_pd(a1, a3, 0x20), _mm256_permute2f128_pd(a1, a3, 0x31));
        _mm256_storeu_pd(cur + i, _mm256_hadd_pd(s02, s13));
    }
    for (; i < L; ++i) {
        const double* row = pairs + (size_t)i * L;  // [L] pairs (i, j)
        __m256d acc = _mm256_setzero_pd();
        for (int j = 0; j < L; j += 4) acc = _mm256_fmadd_pd(load(row + j, L - j), load(next + j, L - j), acc);
        cur[i] = horizontal_sum(acc);
    }
}

BRISKO_AVX2 void pair_products_vector(double* out, int L, const double* prev, const double* pairs) {
    for (int i = L - 1; i >= 0; --i) {
        const __m256d p = _mm256_set1_pd(prev[i]);
        const double* row = pairs + (size_t)i * L;  // [L] pairs (i, j)
        double* o = out + (size_t)i * L;
        for (int j = 0; j < L; j += 4)
            store(o + j, L - j, _mm256_mul_pd(_mm256_mul_pd(p, load(row + j, L - j)), load(out + j, L - j)));
    }
}

BRISKO_AVX2 void add_pair_products_vector(double* dst, int L, const double* prev, const double* pairs,
                                          const double* col) {
    for (int i = 0; i < L; ++i) {
        const __m256d p = _mm256_set1_pd(prev[i]);
        const double* row = pairs + (size_t)i * L;  // [L] pairs (i, j)
        double* d = dst + (size_t)i * L;
        for (int j = 0; j < L; j += 4) {
            __m256d m = opaque(_mm256_mul_pd(_mm256_mul_pd(p, load(row + j, L - j)), load(col + j, L - j)));
            store(d + j, L - j, _mm256_add_pd(load(d + j, L - j), m));
        }
    }
}

BRISKO_AVX2 void add_row_vector(double* dst, const double* src, int n, double f) {
    __m256d v = _mm256_set1_pd(f);
    for (int i = 0; i < n; i += 4)
        store(dst + i, n - i, _mm256_fmadd_pd(v, load(src + i, n - i), load(dst + i, n - i)));
}

}  // namespace

double exp_shifted(const double* x, int n, double* out, bool vec) {
    return vec ? exp_shifted_vector(x, n, out) : exp_shifted_plain(x, n, out);
}

double sum(const double* x, int n, bool vec) {
    if (vec) return sum_vector(x, n);
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += x[i];
    return s;
}

void multiply(double* x, int n, double f, bool vec) {
    if (vec) return multiply_vector(x, n, f);
    for (int i = 0; i < n; ++i) x[i] *= f;
}

void add_row(double* dst, const double* src, int n, double f, bool vec) {
    if (vec) return add_row_vector(dst, src, n, f);
    for (int i = 0; i < n; ++i) dst[i] += f * src[i];
}

void pair_products(double* out, int L, const double* prev, const double* pairs, bool vec) {
    if (vec) pair_products_vector(out, L, prev, pairs);
    else pair_products_plain(out, L, prev, pairs);
}

void add_pair_products(double* dst, int L, const double* prev, const double* pairs, const double* col, bool vec) {
    if (vec) add_pair_products_vector(dst, L, prev, pairs, col);
    else add_pair_products_plain(dst, L, prev, pairs, col);
}

void add_rows(double* dst, int n, const double* base, const int* fids, const double* values, int count, bool vec) {
    if (vec) return add_rows_vector(dst, n, base, fids, values, count);
    for (int k = 0; k < count; ++k) add_row(dst, base + fids[k], n, values ? values[k] : 1.0, false);
}

void scatter_row(double* base, int n, const int* fids, const double* values, int count, const double* src,
                 bool vec) {
    if (vec) return scatter_row_vector(base, n, fids, values, count, src);
    for (int k = 0; k < count; ++k) add_row(base + fids[k], src, n, values ? values[k] : 1.0, false);
}

void forward_pairs(double* cur, int L, const double* prev, const double* pairs, const double* nodes, bool vec) {
    if (vec) forward_pairs_vector(cur, L, prev, pairs, nodes);
    else forward_pairs_plain(cur, L, prev, pairs, nodes);
}

void backward_pairs(double* cur, int L, const double* next, const double* pairs, bool vec) {
    if (vec) backward_pairs_vector(cur, L, next, pairs);
    else backward_pairs_plain(cur, L, next, pairs);
}

}  // namespace scaled
