#ifndef BRISKO_INFERENCE_FIRST_ORDER_LAYOUT_H
#define BRISKO_INFERENCE_FIRST_ORDER_LAYOUT_H

#include <cstddef>

// The first-order lattice of n positions, L labels and E = L*L label pairs:
// node block 0 ([L] scores), then for every t >= 1 node block t followed by
// the pair block into t ([E] scores, pair e = previous*L + current).
// Entries: n*L + (n-1)*E. Every offset into it comes from these functions.

// First entry of node block t: 0 for t = 0, (E + L) * t - E after.
inline size_t block_of(long long t, long long L, long long E) {
    return t == 0 ? 0 : (size_t)((E + L) * t - E);
}

// First entry of the pair block into position t >= 1.
inline size_t pair_block_of(long long t, long long L, long long E) { return block_of(t, L, E) + (size_t)L; }

// Entries of the lattice of n positions.
inline size_t first_order_lattice_size(long long n, long long L, long long E) {
    return n > 0 ? (size_t)(n * L + (n - 1) * E) : 0;
}

#endif
