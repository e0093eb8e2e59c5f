// Node, pair and tuple marginals of one position from the alpha and beta rows
// of the last forward_backward, in the domain they were computed in.
#include <cmath>

#include "inference/crf_engine.h"
#include "inference/row_kernels.h"
#include "inference/scaled_kernels.h"

void crf_engine::node_margins(int t, double log_z, double* out) const {
    const int L = view.tag_num;
    const double* a = &alpha[(size_t)t * L];  // [L] alpha row t
    const double* b = &beta[(size_t)t * L];   // [L] beta row t
    if (rows_scaled) {
        for (int j = 0; j < L; ++j) out[j] = a[j] * b[j];
    } else if (math.vector_kernels()) {
        rows::exp_node_margins(out, L, a, b, log_z);
    } else {
        for (int j = 0; j < L; ++j) out[j] = std::exp(a[j] + b[j] - log_z);
    }
}

void crf_engine::pair_margins(int t, double log_z, double* out) const {
    const int L = view.tag_num;
    const double* pa = &alpha[(size_t)(t - 1) * L];  // [L] alpha row t-1
    const double* b = &beta[(size_t)t * L];          // [L] beta row t
    if (rows_scaled) {
        const double* pairs = pairs_of(t);               // [L][L] exponentiated pairs into t
        const double* nodes = expo.data() + block_of(t);  // [L] exponentiated node scores of t
        const double inv = 1.0 / scale[t];
        for (int j = 0; j < L; ++j) out[j] = nodes[j] * b[j] * inv;  // row 0 first holds the column factors
        scaled::pair_products(out, L, pa, pairs, math.vector_kernels());
        return;
    }
    const double* nodes = lattice.data() + block_of(t);  // [L] node scores of t
    const double* pairs = nodes + L;                     // [L][L] pair scores into t
    if (math.vector_kernels()) {
        rows::exp_pair_margins(out, L, pairs, nodes, pa, b, log_z);
        return;
    }
    for (int e = 0; e < L * L; ++e) {
        int i = e / L, j = e % L;
        out[e] = std::exp(pairs[e] + nodes[j] + pa[i] + b[j] - log_z);
    }
}

void crf_engine::add_pair_margins(int t, double* dst) {
    const int L = view.tag_num;
    const double* pa = &alpha[(size_t)(t - 1) * L];   // [L] alpha row t-1
    const double* b = &beta[(size_t)t * L];           // [L] beta row t
    const double* nodes = expo.data() + block_of(t);  // [L] exponentiated node scores of t
    double* col = scaled_row.data();                  // [L] column factors
    const double inv = 1.0 / scale[t];
    for (int j = 0; j < L; ++j) col[j] = nodes[j] * b[j] * inv;
    scaled::add_pair_products(dst, L, pa, pairs_of(t), col, math.vector_kernels());
}

void crf_engine::tuple_margins(int t, double log_z, double* out) const {
    const int K = view.tuple_num, H = view.state_num, L = view.tag_num;
    const double* prev = t > 0 ? &alpha[(size_t)(t - 1) * H] : nullptr;  // [H] alpha row t-1
    const double* back = &beta[(size_t)t * H];                          // [H] beta row t
    if (rows_scaled) {
        const double* row = &expo[(size_t)t * K];  // [K] exponentiated tuple scores of t
        const double inv = 1.0 / scale[t];
        for (int k = 0, c = 0; k < K; ++k, c = c + 1 == H ? 0 : c + 1)
            out[k] = row[k] * (prev ? prev[k / L] : 1.0) * back[c] * inv;
        return;
    }
    const double* row = &lattice[(size_t)t * K];  // [K] tuple scores of t
    if (math.vector_kernels()) {
        rows::exp_tuple_margins(out, L, H, row, prev, view.init_log_prob, back, log_z);
        return;
    }
    for (int k = 0; k < K; ++k) {
        double a = t > 0 ? prev[k / L] : view.init_log_prob;
        out[k] = std::exp(row[k] + a + back[k % H] - log_z);
    }
}
