#ifndef BRISKO_TRAINING_LBFGS_TWO_LOOP_H
#define BRISKO_TRAINING_LBFGS_TWO_LOOP_H

#include <cstddef>
#include <vector>

// The two-loop recursion of L-BFGS on the products of the vectors alone:
// the tables of s.g, y.g, s.y and y.y of the m correction pairs (by slot),
// and the coefficients of the direction they give. The vector passes of
// lbfgs_history sum the products and combine the vectors; everything here
// is O(m^2) scalars.
class lbfgs_two_loop {
public:
    // Tables for m slots, cleared; may throw std::bad_alloc.
    void init(int m);
    void release();

    // The pairs in use and their slots, newest first, once `accepted` steps
    // are accepted.
    void order_pairs(int accepted);
    int bound() const { return pairs; }
    int slot(int j) const { return pair_order[(size_t)j]; }  // j = 0: the newest pair

    // The totals of the per-block sums `block_sums` ([4 pairs][blocks]: s.g,
    // y.g, s.y_new and y.y_new of the j-th newest pair) into the tables.
    void store_products(const double* block_sums, size_t blocks);
    // The coefficients of the direction from the tables.
    void coefficients();
    double g_factor() const { return g_coefficient; }
    // [2 bound] the factors of y and s of each pair, newest first.
    const double* term_factors() const { return factors.data(); }

private:
    int m = 0;      // slots
    int pairs = 0;  // pairs in use, min(accepted, m)
    std::vector<int> pair_order;        // [pairs] slots of the pairs, newest first
    std::vector<double> alpha;          // [m] two-loop coefficients
    std::vector<double> rho;            // [m] 1 / (y_i . s_i)
    std::vector<double> s_dot_g;        // [m] s_i . g of the current point, by slot
    std::vector<double> y_dot_g;        // [m] y_i . g
    std::vector<double> s_dot_y;        // [m][m] s_a . y_b, kept for slot a older than or equal to b
    std::vector<double> y_dot_y;        // [m][m] y_a . y_b, symmetric
    std::vector<double> s_coefficient;  // [m] alpha_i - beta_i: the direction's share of s_i
    double g_coefficient = 0.0;         // -gamma: its share of g
    std::vector<double> factors;        // [2m] -gamma alpha_i and alpha_i - beta_i, newest pair first
};

#endif
