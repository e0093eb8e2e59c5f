#include "training/lbfgs.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "training/block_dot.h"
#include "training/vector_loops.h"

namespace {

const double eps = 1e-7;  // convergence threshold of |g| / max(|x|, 1)

}  // namespace

LBFGS::LBFGS() : scratch_failed(history_.failed()) {}

bool LBFGS::init(int n, int m, int disk) {
    xold_.reset();
    smooth_start_.reset();
    slope_ready_ = false;
    if (!history_.init(n, m, disk, folder)) return false;
    if (disk) return true;
    xold_.reset(new (std::nothrow) double[(size_t)n]);
    if (xold_ && smooth_gradient) smooth_start_.reset(new (std::nothrow) double[(size_t)n]);
    if (xold_ && (!smooth_gradient || smooth_start_)) return true;
    xold_.reset();
    history_.release();
    return false;
}

int LBFGS::optimize(double* x, double* f, double* g, int orthant, double* buf0,
                    double* buf1) {
    if (!history_.ready()) return -1;  // init did not succeed
    const bool disk = history_.on_disk();
    if (!disk)
        buf1 = xold_.get();
    else if (!buf0 || !buf1)
        return -1;

    if (iflag != 0) {
        // Back from evaluating a trial point: restore the lent vectors.
        if (disk) {
            if (!history_.load(buf0, "__w0", -1) || !history_.load(buf1, "__w1", -1)) return -1;
            history_.s[history_.k % history_.slots()] = buf0;
        }
    } else {
        // New minimisation: the first direction is steepest descent, the
        // first step has length 1.
        if (disk) {
            history_.s[0] = buf0;
            history_.w = buf1;
        }
        stp1_ = 1.0 / std::sqrt(history_.steepest_descent(team, g));
        if (smooth_pairs(orthant))
            std::copy(smooth_gradient, smooth_gradient + history_.size(), smooth_start_.get());
        if (next_direction(x, g, buf0) < 0) return -1;
    }

    for (;;) {
        int r = search(x, *f, g, orthant, history_.s[history_.k % history_.slots()], buf0, buf1);
        if (r != 2) return r;
        r = accept(x, g, buf1, orthant);
        if (r <= 0) return r;
        // In memory the direction's pass also makes the first trial point,
        // unless the direction is aligned with the pseudo-gradient after it.
        const bool aligned = smooth_pairs(orthant) && history_.k > 0;
        const trial_move move{buf1, orthant != 0};
        if (next_direction(x, g, buf0, disk || aligned ? nullptr : &move) < 0) return -1;
        if (aligned) align_direction(g);
    }
}

int LBFGS::next_direction(double* x, const double* g, double* buf0, const trial_move* move) {
    line_.clear();
    trial_made_ = false;
    if (history_.k == 0) {
        line_.set_first_step(stp1_);
        // w keeps the gradient at the start point (see accept).
        return history_.keep_start_gradient(team, g) ? 0 : -1;
    }
    line_.set_first_step(1.0);
    trial_move trial;
    if (move) {
        trial = *move;
        trial.step = line_.first_trial_step();
    }
    if (history_.direction(team, x, g, buf0, &slope_next_, move ? &trial : nullptr) < 0) return -1;
    slope_ready_ = true;
    trial_made_ = move != nullptr;
    return 0;
}

int LBFGS::search(double* x, double f, const double* g, int orthant, const double* d,
                  double* buf0, double* buf1) {
    double* start = buf1;  // [n] xold, the start point of the search
    const bool starting = line_.info != -1;  // x is the start point: xold = x comes with the trial point
    const bool made = trial_made_;           // the direction's pass already moved x to the first trial point
    trial_made_ = false;
    if (starting) {
        const double dginit = slope_ready_ ? slope_next_ : history_.dot(team, g, d);
        slope_ready_ = false;
        if (history_.size() < 1 || line_.stp <= 0 || !line_.start(f, dginit)) {
            // Not a descent direction: x goes back to the start point.
            if (made) parallel::for_ranges(team, (size_t)history_.size(), [=](size_t lo, size_t hi) {
                std::copy(start + lo, start + hi, x + lo);
            });
            return -1;
        }
    } else {
        const int r = line_.next(f, history_.dot(team, g, d));
        if (r != 0) return r;
    }

    const double step = line_.trial_step();
    if (!made) trial_point(x, g, d, start, orthant, starting, step);
    if (history_.on_disk() && (!history_.save(buf0, "__w0", -1) || !history_.save(buf1, "__w1", -1))) return -1;
    iflag = 1;
    return 1;
}

void LBFGS::trial_point(double* x, const double* g, const double* d, double* start, int orthant,
                        bool copy_start, double step) {
    // Block by block, so that the copy, the step and x.x for the accepting
    // pass read x from memory once.
    double* xx = history_.trial_norms();  // [blocks] or null in the low-memory mode
    parallel::for_blocks(team, (size_t)history_.size(), [=](size_t b, size_t lo, size_t hi) {
        vloop::trial_block(x, start, g, d, step, orthant != 0, copy_start, lo, hi);
        if (xx) xx[b] = parallel::block_dot(x, x, lo, hi);
    });
    if (xx) history_.trial_norms_made();
}

void LBFGS::align_direction(const double* g) {
    double* d = history_.s[history_.k % history_.slots()];  // [n]
    parallel::for_ranges(team, (size_t)history_.size(), [=](size_t lo, size_t hi) {
        for (size_t i = lo; i < hi; ++i)
            if (!(d[i] * g[i] < 0)) d[i] = 0;
    });
    slope_next_ = history_.dot(team, g, d);
}

void LBFGS::smooth_pair(const double* x) {
    const int point = history_.k % history_.slots();
    double* sp = history_.s[point];  // [n]
    double* yp = history_.y[point];  // [n]
    double* start = smooth_start_.get();
    const double* xo = xold_.get();
    const double* sg = smooth_gradient;
    parallel::for_ranges(team, (size_t)history_.size(), [=](size_t lo, size_t hi) {
        for (size_t i = lo; i < hi; ++i) {
            sp[i] = x[i] - xo[i];
            yp[i] = sg[i] - start[i];
            start[i] = sg[i];
        }
    });
    // The products take_step summed were of the pair before the correction.
    history_.drop_products();
}

int LBFGS::accept(double* x, const double* g, double* buf1, int orthant) {
    double gnorm, xnorm;
    if (history_.take_step(team, x, g, line_.stp, buf1, &gnorm, &xnorm) < 0) return -1;
    if (smooth_pairs(orthant)) smooth_pair(x);
    if (gnorm / std::max(xnorm, 1.0) <= eps) converged = true;
    else if (!converged) return history_.keep_pair() ? 1 : -1;
    history_.drop_products();
    iflag = 0;
    if (history_.on_disk() && !history_.load(x, "__x", -1)) return -1;
    return 0;
}
