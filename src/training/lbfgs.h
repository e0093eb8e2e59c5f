#ifndef BRISKO_TRAINING_LBFGS_H
#define BRISKO_TRAINING_LBFGS_H

#include <memory>

#include "training/lbfgs_history.h"
#include "training/line_search.h"

class parallel_team;
class job_folder;

// Limited-memory BFGS with a More-Thuente line search, driven by reverse
// communication: the caller evaluates f and g at x and calls optimize()
// while it returns 1. The history of correction pairs builds each direction
// (lbfgs_history), the line search picks the steps along it (line_search).
class LBFGS {
    // The parts, first: scratch_failed refers into the history.
    lbfgs_history history_;
    line_search line_;

public:
    // Set by the caller before init / the first optimize().
    const job_folder* folder = nullptr;  // where the scratch files go, or null: the working directory
    parallel_team* team = nullptr;       // threads for the vector loops, or null: the calling thread only
    // [n] the gradient of the smooth part of the objective at x, beside the
    // pseudo-gradient g of optimize(), or null. With it (orthant-wise, in
    // memory) the steps follow Andrew and Gao's orthant-wise L-BFGS: the
    // pairs are the steps actually taken and the smooth gradient's
    // differences, and the direction keeps only the components that descend
    // along the pseudo-gradient. Set by the caller before init.
    const double* smooth_gradient = nullptr;
    // The state of the reverse communication.
    int iflag = 0;           // 0: next call starts a minimisation; 1: inside a line search
    bool converged = false;  // the last accepted point passed the gradient test
    // A scratch file of the low-memory mode could not be written or read:
    // optimize() gave -1 for it.
    const bool& scratch_failed;

    LBFGS();
    LBFGS(const LBFGS&) = delete;
    LBFGS& operator=(const LBFGS&) = delete;

    // n variables, m correction pairs, disk 1: the history in scratch
    // files (the low-memory mode). false when m < 1 or out of memory.
    bool init(int n, int m, int disk);
    // 1: evaluate at x and call again; 0: converged; -1: failure (also when a
    // scratch file of the low-memory mode cannot be written or read).
    // buf0 and buf1 are [n] vectors lent for the low-memory mode (unused in
    // memory); the caller may use them between calls.
    int optimize(double* x, double* f, double* g, int orthant, double* buf0, double* buf1);

    // Builds the search direction of iteration k into s[k % m] and copies g
    // into w; with `move` (in memory, k > 0) the same pass also makes the
    // first trial point of the search along it, from start point x into
    // move->start, at the search's first step. 0 when done, -1 on failure.
    // (A step of optimize(), open for the tests of the recursion.)
    int next_direction(double* x, const double* g, double* buf0, const trial_move* move = nullptr);

    // The parts, for the tests.
    lbfgs_history& history() { return history_; }
    const line_search& line() const { return line_; }
    // [n] the start point of the line search, in memory (null in the
    // low-memory mode, where buf1 holds it).
    const double* start_point() const { return xold_.get(); }
    // g.d of the direction next_direction built, while no search has taken it.
    bool slope_ready() const { return slope_ready_; }
    double next_slope() const { return slope_next_; }

private:
    std::unique_ptr<double[]> xold_;  // [n] start point of the line search (in-memory mode)
    double stp1_ = 0;                 // the first trial step of a minimisation: 1 / |g|
    bool slope_ready_ = false;        // slope_next_ holds g.d of the new direction
    double slope_next_ = 0.0;
    bool trial_made_ = false;         // next_direction also made the first trial point
    std::unique_ptr<double[]> smooth_start_;  // [n] smooth_gradient at the start point (with smooth_gradient only)

    // Orthant-wise with a smooth gradient, in memory: the corrections of
    // smooth_gradient apply.
    bool smooth_pairs(int orthant) const { return orthant && smooth_gradient && xold_; }
    // The direction in slot k % m without the components whose sign does not
    // descend along the pseudo-gradient g; its slope into slope_next_.
    void align_direction(const double* g);
    // The accepted pair as the step taken, x - xold, and the smooth
    // gradient's difference; smooth_start_ = smooth_gradient after.
    void smooth_pair(const double* x);

    // Starts or continues the line search along d from the start point
    // (buf1): 1 when x holds a new trial point, 2 when the current point is
    // accepted, -1 on failure.
    int search(double* x, double f, const double* g, int orthant, const double* d, double* buf0, double* buf1);
    // Stores the accepted pair; 0 when converged, 1 to go on, -1 on failure.
    int accept(double* x, const double* g, double* buf1, int orthant);
    // Writes start + step d (orthant-wise when asked) to x; with copy_start,
    // start = x first (the start of a search).
    void trial_point(double* x, const double* g, const double* d, double* start, int orthant, bool copy_start,
                     double step);
};

#endif
