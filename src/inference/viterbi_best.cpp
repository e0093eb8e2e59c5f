// Viterbi for the single best label sequence of the general form: flat
// per-state scores instead of ranked lists, and the candidates of L states
// compared at once.
//
// The outcome is that of the ranked-list decoder with nbest 1: for every
// state the candidates are met in increasing tuple id, and the first
// strictly highest score is kept (the first candidate is kept whatever its
// score); the closing step picks the first strictly highest state.
#include <cstdint>

#include "inference/crf_engine.h"
#include "inference/vector_math.h"

namespace {

const uint64_t all_ones = ~(uint64_t)0;

// The scores, flags and moves of one step.
struct best_step {
    const double* prev_score;     // [H] previous step
    const uint64_t* prev_taken;   // [H] all ones when the previous state has a score
    double* score;                // [H] current step
    uint64_t* taken;              // [H]
    int64_t* move;                // [H] tuple id of the kept candidate
};

// Offers candidate tuple k (score v) to state s.
inline void offer_one(const best_step& b, int s, int k, double v) {
    if (b.taken[s] && !(v > b.score[s])) return;
    b.score[s] = v;
    b.taken[s] = all_ones;
    b.move[s] = k;
}

// Any order: the tuples in increasing id, tuple k into state k mod H from k / L.
void step_plain(const best_step& b, const double* row, int K, int L, int H) {
    for (int k = 0, s = 0; k < K; ++k, s = s + 1 == H ? 0 : s + 1) {
        const int p = k / L;
        if (b.prev_taken[p]) offer_one(b, s, k, b.prev_score[p] + row[k]);
    }
}

// Order 1 and up (H a multiple of L): the tuples from state p are
// p*L .. p*L + L - 1 into the L consecutive states from (p*L) mod H. Each
// state still meets its candidates in increasing tuple id.
void step_blocks(const best_step& b, const double* row, int K, int L, int H) {
    for (int p = 0, k0 = 0; k0 < K; ++p, k0 += L) {
        if (!b.prev_taken[p]) continue;
        const double from = b.prev_score[p];
        const int s0 = k0 % H;
        for (int j = 0; j < L; ++j) offer_one(b, s0 + j, k0 + j, from + row[k0 + j]);
    }
}

// offer_one for the four states s .. s + 3 and tuples k .. k + 3 from a
// previous score `from`: the candidates' scores, the kept mask (not taken
// yet, or strictly higher: false for NaN) and the blends.
BRISKO_AVX2 inline void offer_four(const best_step& b, int s, int k, __m256d from, const double* row) {
    const __m256d ones = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d v = _mm256_add_pd(from, _mm256_loadu_pd(row + k));
    const __m256d score = _mm256_loadu_pd(b.score + s);
    const __m256d taken = _mm256_loadu_pd((const double*)(b.taken + s));
    const __m256d better = _mm256_or_pd(_mm256_andnot_pd(taken, ones), _mm256_cmp_pd(v, score, _CMP_GT_OQ));
    _mm256_storeu_pd(b.score + s, _mm256_blendv_pd(score, v, better));
    _mm256_storeu_pd((double*)(b.taken + s), _mm256_or_pd(taken, better));
    const __m256d move = _mm256_loadu_pd((const double*)(b.move + s));
    const __m256d ks = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_set1_epi64x(k), _mm256_set_epi64x(3, 2, 1, 0)));
    _mm256_storeu_pd((double*)(b.move + s), _mm256_blendv_pd(move, ks, better));
}

// step_blocks on four states at a time. A block of L >= 4 that is not a
// multiple of four ends with the four-state group of its last four states:
// the states offered twice meet the same candidate twice in a row, and a
// candidate equal to the kept one changes nothing.
BRISKO_AVX2 void step_blocks_vector(const best_step& b, const double* row, int K, int L, int H) {
    if (L < 4) return step_blocks(b, row, K, L, H);
    for (int p = 0, k0 = 0; k0 < K; ++p, k0 += L) {
        if (!b.prev_taken[p]) continue;
        const __m256d from = _mm256_set1_pd(b.prev_score[p]);
        const int s0 = k0 % H;
        int j = 0;
        for (; j + 4 <= L; j += 4) offer_four(b, s0 + j, k0 + j, from, row);
        if (j < L) offer_four(b, s0 + L - 4, k0 + L - 4, from, row);
    }
}

}  // namespace

void crf_engine::viterbi_best(sequence& seq) {
    const int n = seq.node_num, L = view.tag_num, K = view.tuple_num, H = view.state_num;
    best_score.assign(2 * (size_t)H, 0.0);
    best_taken.assign(2 * (size_t)H, 0);
    if (best_move.size() < (size_t)n * H) best_move.resize((size_t)n * H);
    best_taken[0] = all_ones;  // decoding starts from history 0 with score 0
    const bool blocks = H % L == 0, vec = math.vector_kernels();
    for (int i = 0; i < n; ++i) {
        const size_t prev = (size_t)(i % 2) * H, cur = (size_t)((i + 1) % 2) * H;
        std::fill(best_taken.begin() + cur, best_taken.begin() + cur + H, 0);
        const best_step b{&best_score[prev], &best_taken[prev], &best_score[cur], &best_taken[cur],
                          &best_move[(size_t)i * H]};
        const double* row = &lattice[(size_t)i * K];  // [K] tuple scores of position i
        if (!blocks) step_plain(b, row, K, L, H);
        else if (vec) step_blocks_vector(b, row, K, L, H);
        else step_blocks(b, row, K, L, H);
    }
    // Closing step: the first strictly highest final state.
    const size_t last = (size_t)(n % 2) * H;
    int state = -1;
    for (int p = 0; p < H; ++p)
        if (best_taken[last + p] && (state < 0 || best_score[last + p] > best_score[last + state]))
            state = p;
    path.assign(n, 0);
    best_paths.resize(state < 0 ? 0 : 1);
    // As the list decoder leaves them: the kept final scores in cur_lists[0].
    if (cur_lists.empty()) cur_lists.resize(1);
    cur_lists[0].clear();
    if (state < 0) return;
    cur_lists[0].push_back(best_score[last + state]);
    for (int t = n - 1; t >= 0; --t) {
        const int64_t k = best_move[(size_t)t * H + state];
        path[t] = (int)(k % L);
        state = (int)(k / L);
    }
    best_paths[0].assign(path.begin(), path.end());
}
