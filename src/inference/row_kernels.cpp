// Four-lane row kernels of forward-backward (see row_kernels.h).
#include "inference/row_kernels.h"

#include "inference/vector_math.h"

namespace rows {

namespace {

// Cells are processed in blocks of at most this many vectors, whose
// accumulators stay in registers while the terms are folded in.
const int block_vectors = 6;

// Masks of a block of `count` cells: every vector full except the last.
struct block_mask {
    __m256i last;
    BRISKO_AVX2 explicit block_mask(int count) : last(vmath::lanes(count - 4 * ((count - 1) / 4))) {}
};

// Folds the chains of cells [first, first + count) of one block, count <=
// 4 * NV. term(m, c, mask, full) gives the four lanes of term m for cells c
// .. c + 3; lanes beyond count are never stored.
template <int NV, class Term>
BRISKO_AVX2 inline void fold_block(double* cells, int first, int count, int terms, const Term& term,
                                   const double* post) {
    block_mask bm(count);
    __m256i all = _mm256_set1_epi64x(-1);
    __m256d acc[NV];
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) acc[v] = term(0, first + 4 * v, v + 1 < NV ? all : bm.last, v + 1 < NV);
    for (int m = 1; m < terms; ++m) {
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v)
            acc[v] = vmath::log_add(acc[v], term(m, first + 4 * v, v + 1 < NV ? all : bm.last, v + 1 < NV));
    }
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) {
        int c = first + 4 * v;
        if (v + 1 < NV) {
            __m256d x = acc[v];
            if (post) x = _mm256_add_pd(x, _mm256_loadu_pd(post + c));
            _mm256_storeu_pd(cells + c, x);
        } else {
            __m256d x = acc[v];
            if (post) x = _mm256_add_pd(x, _mm256_maskload_pd(post + c, bm.last));
            _mm256_maskstore_pd(cells + c, bm.last, x);
        }
    }
}

// Runs fold_block over every block of `count` cells.
template <class Term>
BRISKO_AVX2 inline void fold_all(double* cells, int count, int terms, const Term& term, const double* post) {
    for (int first = 0; first < count; first += 4 * block_vectors) {
        int n = count - first < 4 * block_vectors ? count - first : 4 * block_vectors;
        switch ((n + 3) / 4) {
            case 1: fold_block<1>(cells, first, n, terms, term, post); break;
            case 2: fold_block<2>(cells, first, n, terms, term, post); break;
            case 3: fold_block<3>(cells, first, n, terms, term, post); break;
            case 4: fold_block<4>(cells, first, n, terms, term, post); break;
            case 5: fold_block<5>(cells, first, n, terms, term, post); break;
            default: fold_block<6>(cells, first, n, terms, term, post); break;
        }
    }
}

BRISKO_AVX2 inline __m256d load(const double* p, __m256i mask, bool full) {
    return full ? _mm256_loadu_pd(p) : _mm256_maskload_pd(p, mask);
}

// Four entries p[idx[0..3]] (masked lanes read nothing and give 0.0).
BRISKO_AVX2 inline __m256d gather(const double* p, __m256i idx, __m256i mask, bool full) {
    if (full) return _mm256_i64gather_pd(p, idx, 8);
    return _mm256_mask_i64gather_pd(_mm256_setzero_pd(), p, idx, _mm256_castsi256_pd(mask), 8);
}

struct broadcast_term {
    const double* b;
    int b_step;
    const double* v;
    int v_step;
    BRISKO_AVX2 __m256d operator()(int m, int c, __m256i mask, bool full) const {
        return _mm256_add_pd(_mm256_set1_pd(b[(long)m * b_step]), load(v + (long)m * v_step + c, mask, full));
    }
};

struct pairs_backward_term {
    int L;
    const double* next;   // [L] beta row of the next position
    const double* trans;  // [L][L] pair scores into the next position, entry j*L + i for pair (i, j)
    const double* nodes;  // [L] node scores of the next position, or null
    BRISKO_AVX2 __m256d operator()(int m, int c, __m256i mask, bool full) const {
        __m256d x = _mm256_add_pd(_mm256_set1_pd(next[m]), load(trans + (long)m * L + c, mask, full));
        if (nodes) x = _mm256_add_pd(x, _mm256_set1_pd(nodes[m]));
        return x;
    }
};

struct general_backward_term {
    int L, G;
    const double* next;  // [H] beta row of the next position
    const double* row;   // [K] tuple scores of the next position
    BRISKO_AVX2 __m256d operator()(int m, int c, __m256i mask, bool full) const {
        alignas(32) long long ni[4];
        for (int l = 0; l < 4; ++l) ni[l] = (long long)((c + l) % G) * L;
        __m256i p = _mm256_add_epi64(_mm256_set1_epi64x(c), _mm256_setr_epi64x(0, 1, 2, 3));
        __m256i ri = _mm256_mul_epu32(p, _mm256_set1_epi64x(L));
        __m256d x = gather(next + m, _mm256_load_si256((const __m256i*)ni), mask, full);
        return _mm256_add_pd(x, gather(row + m, ri, mask, full));
    }
};

}  // namespace

BRISKO_AVX2 void fold_broadcast(double* cells, int count, int terms, const double* b, int b_step, const double* v,
                                int v_step, const double* post) {
    fold_all(cells, count, terms, broadcast_term{b, b_step, v, v_step}, post);
}

BRISKO_AVX2 void fold_pairs_backward(double* cells, int L, const double* next, const double* pairs,
                                     const double* nodes, double* scratch) {
    for (int i = 0; i < L; ++i)
        for (int j = 0; j < L; ++j) scratch[(long)j * L + i] = pairs[(long)i * L + j];
    fold_all(cells, L, L, pairs_backward_term{L, next, scratch, nodes}, nullptr);
}

BRISKO_AVX2 void fold_general_backward(double* cells, int H, int L, const double* next, const double* row) {
    fold_all(cells, H, L, general_backward_term{L, H / L, next, row}, nullptr);
}

BRISKO_AVX2 double fold_values(const double* x, int n) {
    __m256d acc = _mm256_set1_pd(x[0]);
    for (int s = 1; s < n; ++s) acc = vmath::log_add(acc, _mm256_set1_pd(x[s]));
    return _mm256_cvtsd_f64(acc);
}

BRISKO_AVX2 void exp_node_margins(double* out, int L, const double* a, const double* b, double log_z) {
    __m256d z = _mm256_set1_pd(log_z);
    __m256i all = _mm256_set1_epi64x(-1);
    for (int j = 0; j < L; j += 4) {
        bool full = j + 4 <= L;
        __m256i mask = full ? all : vmath::lanes(L - j);
        __m256d x = _mm256_sub_pd(_mm256_add_pd(load(a + j, mask, full), load(b + j, mask, full)), z);
        _mm256_maskstore_pd(out + j, mask, vmath::exp(x));
    }
}

BRISKO_AVX2 void exp_pair_margins(double* out, int L, const double* pairs, const double* nodes, const double* prev,
                                  const double* b, double log_z) {
    __m256d z = _mm256_set1_pd(log_z);
    __m256i all = _mm256_set1_epi64x(-1);
    for (int i = 0; i < L; ++i) {
        __m256d pi = _mm256_set1_pd(prev[i]);
        const double* row = pairs + (long)i * L;
        for (int j = 0; j < L; j += 4) {
            bool full = j + 4 <= L;
            __m256i mask = full ? all : vmath::lanes(L - j);
            __m256d x = _mm256_add_pd(load(row + j, mask, full), load(nodes + j, mask, full));
            x = _mm256_add_pd(_mm256_add_pd(x, pi), load(b + j, mask, full));
            _mm256_maskstore_pd(out + (long)i * L + j, mask, vmath::exp(_mm256_sub_pd(x, z)));
        }
    }
}

BRISKO_AVX2 void exp_tuple_margins(double* out, int L, int H, const double* row, const double* prev, double init,
                                   const double* back, double log_z) {
    __m256d z = _mm256_set1_pd(log_z);
    __m256i all = _mm256_set1_epi64x(-1);
    const int G = H / L;  // 0 with order 0 (H = 1)
    for (int p = 0; p < H; ++p) {
        __m256d a = _mm256_set1_pd(prev ? prev[p] : init);
        const double* r = row + (long)p * L;
        const double* bk = G > 0 ? back + (long)(p % G) * L : nullptr;
        for (int c = 0; c < L; c += 4) {
            bool full = c + 4 <= L;
            __m256i mask = full ? all : vmath::lanes(L - c);
            __m256d beta = bk ? load(bk + c, mask, full) : _mm256_set1_pd(back[0]);
            __m256d x = _mm256_add_pd(_mm256_add_pd(load(r + c, mask, full), a), beta);
            _mm256_maskstore_pd(out + (long)p * L + c, mask, vmath::exp(_mm256_sub_pd(x, z)));
        }
    }
}

}  // namespace rows
