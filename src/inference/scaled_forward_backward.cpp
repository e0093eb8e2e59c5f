// Forward-backward in the scaled probability domain: every position's scores
// are exponentiated once after subtracting their maximum, the recursions are
// multiply-adds, and every alpha row is normalised by its sum. With
//   c_t = log s_t + shift_t  (s_t the sum of alpha row t before normalising,
//                             shift_t the maxima subtracted at t),
// log Z = sum of c_t, the true log alpha of row t is log(alpha) + c_0 + ... + c_t
// and the true log beta is log(beta) + c_{t+1} + ... + c_{n-1}, so a node
// marginal is alpha * beta and a pair or tuple marginal is
// alpha(t-1) * exp-score * beta(t) / s_t.
#include <algorithm>
#include <cmath>

#include "inference/crf_engine.h"
#include "inference/prefetch.h"
#include "inference/scaled_kernels.h"

namespace {

// A scale that makes the sentence unusable in this domain: zero, subnormal,
// infinite or NaN.
inline bool degenerate(double s) { return !std::isnormal(s); }

void size_scaled(crf_engine& w, size_t rows, size_t expo_cells, int width) {
    if (w.alpha.size() < rows * width) {
        w.alpha.resize(rows * width, 0.0);
        w.beta.resize(rows * width, 0.0);
        w.pending.resize(rows * width, 0);
    }
    if (w.expo.size() < expo_cells) w.expo.resize(expo_cells, 0.0);
    if (w.scale.size() < rows) w.scale.resize(rows, 0.0);
    if (w.scaled_row.size() < (size_t)width) w.scaled_row.resize(width, 0.0);
}

// Divides row[0 .. n-1] by its sum s (returned); leaves it as is when s
// degenerates.
inline double normalise(double* row, int n, bool vec) {
    double s = scaled::sum(row, n, vec);
    if (degenerate(s)) return s;
    scaled::multiply(row, n, 1.0 / s, vec);
    return s;
}

}  // namespace

bool scaled_forward_backward(crf_engine& w, sequence1& seq, double& log_z, bool vec) {
    const lattice_view& v = w.view;
    const int n = seq.node_num, L = v.tag_num, E = v.tuple_num;
    size_scaled(w, n, w.lattice_used, L);
    const double* lat = w.lattice.data();  // node and transition blocks, see block_of
    double* ex = w.expo.data();            // same layout, exponentiated and shifted
    double* a = w.alpha.data();            // [n][L] scaled alpha, row t at t*L
    double* b = w.beta.data();             // [n][L] scaled beta, row t at t*L
    double* s = w.scale.data();            // [n] sums s_t of the alpha rows
    double* tmp = w.scaled_row.data();     // [L] next beta row times its node factors / s

    // Chain type 0: every transition block is the same; it is exponentiated once.
    const bool shared = v.chain_type == chain_kind::shared_transitions;
    double trans_shift = 0.0;
    const size_t first_pairs = pair_block_of(1, L, E);
    if (shared && n > 1) trans_shift = scaled::exp_shifted(lat + first_pairs, E, ex + first_pairs, vec);
    // The gradient rows of every position's node features, asked for (to be
    // written) while the recursions run, so that the gradient pass after
    // finds them in cache (direct slots only: with a map they lie elsewhere).
    double* warm = v.feature_map ? nullptr : w.gradient;  // [weights] or null
    double z = 0.0;
    for (int t = 0; t < n; ++t) {
        if (warm) prefetch_position<true>(warm, seq, t, L);
        size_t o = block_of(t, L, E);
        double shift = scaled::exp_shifted(lat + o, L, ex + o, vec);
        if (t > 0) shift += shared ? trans_shift : scaled::exp_shifted(lat + o + L, E, ex + o + L, vec);
        double* cur = a + (size_t)t * L;
        if (t == 0) std::copy(ex, ex + L, cur);
        else scaled::forward_pairs(cur, L, cur - L, w.pairs_of(t), ex + o, vec);
        s[t] = normalise(cur, L, vec);
        if (degenerate(s[t])) return false;
        z += std::log(s[t]) + shift;
    }
    log_z = z;

    std::fill(b + (size_t)(n - 1) * L, b + (size_t)n * L, 1.0);
    for (int t = n - 2; t >= 0; --t) {
        const double* next = b + (size_t)(t + 1) * L;
        const double* nodes = ex + block_of(t + 1, L, E);
        for (int j = 0; j < L; ++j) tmp[j] = nodes[j] * next[j] / s[t + 1];
        double* cur = b + (size_t)t * L;
        scaled::backward_pairs(cur, L, tmp, w.pairs_of(t + 1), vec);
        if (degenerate(scaled::sum(cur, L, vec))) return false;
    }
    return true;
}

bool scaled_forward_backward(crf_engine& w, sequence& seq, double& log_z, bool vec) {
    const lattice_view& v = w.view;
    const int n = seq.node_num, K = v.tuple_num, H = v.state_num, L = v.tag_num;
    size_scaled(w, n, (size_t)n * K, H);
    const double* lat = w.lattice.data();  // [n][K] row t at t*K
    double* ex = w.expo.data();            // [n][K] exponentiated and shifted rows
    double* a = w.alpha.data();            // [n][H] scaled alpha, row t at t*H
    double* b = w.beta.data();             // [n][H] scaled beta, row t at t*H
    double* s = w.scale.data();            // [n] sums s_t of the alpha rows
    double* tmp = w.scaled_row.data();     // [H] next beta row / s

    double z = v.init_log_prob;
    for (int t = 0; t < n; ++t) {
        const double* row = ex + (size_t)t * K;
        double shift = scaled::exp_shifted(lat + (size_t)t * K, K, ex + (size_t)t * K, vec);
        double* cur = a + (size_t)t * H;
        std::fill(cur, cur + H, 0.0);
        if (t == 0) {
            for (int k = 0, c = 0; k < K; ++k, c = c + 1 == H ? 0 : c + 1) cur[c] += row[k];
        } else {
            const double* prev = cur - H;
            for (int k = 0, c = 0; k < K; ++k, c = c + 1 == H ? 0 : c + 1) cur[c] += prev[k / L] * row[k];
        }
        s[t] = normalise(cur, H, vec);
        if (degenerate(s[t])) return false;
        z += std::log(s[t]) + shift;
    }
    log_z = z;

    std::fill(b + (size_t)(n - 1) * H, b + (size_t)n * H, 1.0);
    for (int t = n - 2; t >= 0; --t) {
        const double* next = b + (size_t)(t + 1) * H;
        const double* row = ex + (size_t)(t + 1) * K;
        for (int c = 0; c < H; ++c) tmp[c] = next[c] / s[t + 1];
        double* cur = b + (size_t)t * H;
        std::fill(cur, cur + H, 0.0);
        for (int k = 0, c = 0; k < K; ++k, c = c + 1 == H ? 0 : c + 1) cur[k / L] += row[k] * tmp[c];
        if (degenerate(scaled::sum(cur, H, vec))) return false;
    }
    return true;
}
