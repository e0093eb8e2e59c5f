#ifndef BRISKO_TRAINING_LBFGS_HISTORY_H
#define BRISKO_TRAINING_LBFGS_HISTORY_H

#include <cstddef>
#include <memory>
#include <vector>

#include "training/lbfgs_two_loop.h"

class parallel_team;
class job_folder;

// A trial point of the line search made in the pass that builds the
// direction d: start = x, then x = start + step d (orthant-wise: stopping
// at zero, see vloop::trial_block).
struct trial_move {
    double* start = nullptr;  // [n] receives the start point
    bool orthant = false;
    double step = 0.0;
};

// The history of LBFGS: the last m correction pairs (s, y), the tables of
// their products and the coefficients of the two-loop recursion on them
// (lbfgs_two_loop), and where the vectors live. In memory one owned block holds w and the pairs;
// in the low-memory mode they are scratch files "__s_i" and "__y_i" (in the
// job's folder), read into the vectors the caller lends.
//
// Every vector pass takes the thread team (or null: the calling thread) and
// sums in fixed blocks (parallel::dot), so the bits do not depend on the
// team or the memory mode.
class lbfgs_history {
public:
    int k = 0;  // accepted steps; the pair of step i is in slot i % m
    // Views of the vectors (into the block in memory; in the low-memory mode
    // the caller's lent vectors while they hold one).
    std::vector<double*> s;  // [m] -> [n] steps; slot k % m holds the current direction
    std::vector<double*> y;  // [m] -> [n] gradient differences
    double* w = nullptr;     // [n] the gradient at the start of the line search

    lbfgs_history() = default;
    ~lbfgs_history();  // removes the scratch files of the low-memory mode
    lbfgs_history(const lbfgs_history&) = delete;
    lbfgs_history& operator=(const lbfgs_history&) = delete;

    // n variables, m pairs, in memory (disk 0) or in scratch files in
    // `folder` (null: the working directory); false when m < 1 or the
    // memory cannot be had.
    bool init(int n, int m, int disk, const job_folder* folder);
    bool ready() const { return m >= 1 && (int)s.size() == m; }
    int size() const { return n; }
    int slots() const { return m; }
    bool on_disk() const { return disk != 0; }
    const double* block_start() const { return block.get(); }  // null in the low-memory mode
    // A scratch file could not be written or read (and a message said so);
    // a reference, so that LBFGS can show the flag itself.
    const bool& failed() const { return scratch_failed; }
    // Frees the vectors and tables: not ready() until the next init.
    void release();

    // n raw doubles to / from the file `name` (i < 0) or "name_i"; false,
    // with a message, when the file cannot be written or read completely.
    bool save(const double* v, const char* name, int i);
    bool load(double* v, const char* name, int i);

    // Dot product of two [n] vectors, summed in fixed blocks.
    double dot(parallel_team* team, const double* a, const double* b);
    // s[0] = -g; returns g.g.
    double steepest_descent(parallel_team* team, const double* g);
    // w = g (and to "__q" in the low-memory mode), the start of the first
    // search; false when the file cannot be written.
    bool keep_start_gradient(parallel_team* team, const double* g);

    // The direction of iteration k into s[k % m], and w = g; its slope g.d
    // into *slope; with `move` (in memory only) x moves to the trial point
    // in the same pass. In the low-memory mode the newest pair comes in buf0
    // (s) and x (y), x is parked in "__x". -1 on failure.
    int direction(parallel_team* team, double* x, const double* g, double* buf0, double* slope,
                  const trial_move* move = nullptr);
    // Turns the direction in slot k % m into the accepted step (scaled by
    // `step`) and stores the gradient difference beside it, with |g| and
    // |x| into gnorm and xnorm; in memory the same pass takes the products
    // for the next direction. In the low-memory mode w comes back in buf1
    // (from "__q") and x lends its storage to y, parked in "__x". -1 on
    // failure.
    int take_step(parallel_team* team, double* x, const double* g, double step, double* buf1, double* gnorm,
                  double* xnorm);
    // [dot_blocks(n)] where a trial point pass in memory stores the block
    // sums of x.x (block_dot), which take_step then takes instead of reading
    // x again; null in the low-memory mode. The pass calls trial_norms_made.
    double* trial_norms() { return disk ? nullptr : norm_sums.data() + parallel_blocks(); }
    void trial_norms_made() { trial_norms_ready = true; }
    // The pair of take_step is kept: to the scratch files in the low-memory
    // mode, then k advances. false when a file cannot be written.
    bool keep_pair();
    // The run ended with take_step's pair: its products go unused.
    void drop_products() { products_ready = false; }

private:
    int n = 0;     // number of variables
    int m = 5;     // correction pairs kept
    int disk = 0;  // 1: history in scratch files
    std::unique_ptr<double[]> block;  // [(2m + 1) n] w, s vectors, y vectors (in-memory mode)
    const job_folder* folder = nullptr;  // where the scratch files go, or null: the working directory
    bool scratch_failed = false;  // see failed()
    std::vector<double> block_sums;  // [4m][parallel::dot_blocks(n)] per-block sums of products
    // The two-loop recursion on products: the vectors are read in two
    // passes, one for the products and one for the direction.
    lbfgs_two_loop tables;
    std::vector<const double*> term_vectors;  // [2 bound] y and s of each pair, newest first
    std::vector<double> norm_sums;  // [2][parallel::dot_blocks(n)] g.g and x.x per block, while block_sums takes the products
    bool products_ready = false;    // the accepted pair's pass also summed the products of the next direction
    bool trial_norms_ready = false;  // norm_sums holds x.x of the point take_step accepts
    size_t parallel_blocks() const;  // parallel::dot_blocks(n)

    // The products with the vectors, into the tables.
    int pair_products(parallel_team* team, double* x, const double* g, double* buf0);
    // The products of pass pair_products into block_sums, for the elements
    // [from, to) (in memory).
    void product_chunk(const double* g, size_t from, size_t to);
    // The direction as a sum of g and the pairs, and its slope g.d.
    int combine_direction(parallel_team* team, double* x, const double* g, double* buf0, double* slope,
                          const trial_move* move);
};

#endif
