#ifndef BRISKO_TRAINING_BLOCK_DOT_H
#define BRISKO_TRAINING_BLOCK_DOT_H

#include <cstddef>

#include "platform/parallel_team.h"

// Dot products and vector loops over fixed blocks of a vector, dealt to the
// parts of a team: the block sums, and so the results, do not depend on the
// team's size.
namespace parallel {

// Fixed blocks of the blocked dot product, in elements.
const size_t dot_block = 2048;

// Number of dot_block blocks over n elements.
inline size_t dot_blocks(size_t n) { return (n + dot_block - 1) / dot_block; }

// Sum of a[i] * b[i] over [begin, end) with four accumulators: accumulator l
// adds the products of elements begin + l, begin + l + 4, ... in order, and
// the result is (acc0 + acc1) + (acc2 + acc3).
double block_dot(const double* a, const double* b, size_t begin, size_t end);

// out[0 .. 3] = block_dot of (a, c), (b, c), (a, e) and (b, e) over [begin,
// end), the same bits, in one pass.
void block_dot4(const double* a, const double* b, const double* c, const double* e, size_t begin, size_t end,
                double* out);

// Calls body(block, begin, end) for every dot_block block of [0, n), the
// blocks dealt to the parts of the team. A body typically updates elements
// of its block and then stores the block's partial sums; several vector
// loops done block by block read each vector from memory once.
template <class F>
void for_blocks(parallel_team* team, size_t n, F body) {
    for_ranges(
        team, n,
        [&](size_t begin, size_t end) {
            for (size_t b = begin; b < end; b += dot_block)
                body(b / dot_block, b, b + dot_block < end ? b + dot_block : end);
        },
        dot_block);
}

// sums[0] + sums[1] + ... + sums[count - 1], added in order from 0.0.
inline double add_in_order(const double* sums, size_t count) {
    double total = 0.0;
    for (size_t b = 0; b < count; ++b) total += sums[b];
    return total;
}

// Dot product of a and b ([n] each) in a fixed order that does not depend on
// the team: block_dot of every dot_block block into sums[block], then the
// block sums added in block order. `sums` has dot_blocks(n) entries.
inline double dot(parallel_team* team, const double* a, const double* b, size_t n, double* sums) {
    for_blocks(team, n, [=](size_t block, size_t begin, size_t end) {
        sums[block] = block_dot(a, b, begin, end);
    });
    return add_in_order(sums, dot_blocks(n));
}

}  // namespace parallel

#endif
