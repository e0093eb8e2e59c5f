#include "training/lbfgs.h"
#include "platform/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/job_folder.h"
#include "platform/platform.h"
#include "training/block_dot.h"
#include "training/vector_loops.h"

namespace {

const double ftol = 0.0001;    // sufficient-decrease factor
const double gtol = 0.9;       // curvature factor
const double xtol = 1e-7;      // relative interval width counted as too small
const double stpmin = 1e-20;   // smallest step
const double stpmax = 1e20;    // largest step
const int maxfev = 20;         // evaluations allowed per line search
const double xtrapf = 4.0;     // extrapolation factor before bracketing
const double eps = 1e-7;       // convergence threshold of |g| / max(|x|, 1)
const double bisection_share = 0.66;     // the bracket must shrink this much per two steps
const double bracket_cap = (double)0.66f;  // single-precision 0.66, as the step cap was tuned

double max3(double a, double b, double c) {
    return std::max(std::max(a, b), c);
}

// The step-selection routine of More and Thuente. (stx, fx, dx) is the best
// step so far with its value and derivative, (sty, fy, dy) the other end of
// the interval, (stp, fp, dp) the trial. Chooses the next step within
// [stmin, stmax], updates the interval and reports its case in infoc
// (0: inconsistent input, nothing changed).
void safeguarded_step(double& stx, double& fx, double& dx, double& sty, double& fy,
                      double& dy, double& stp, double fp, double dp, bool& brackt,
                      double stmin, double stmax, int& infoc) {
    if ((brackt && (stp <= std::min(stx, sty) || stp >= std::max(stx, sty))) ||
        dx * (stp - stx) >= 0 || stmax < stmin) {
        infoc = 0;
        return;
    }
    double sgnd = dp * (dx / std::fabs(dx));
    bool cap;     // keep the step away from the far end of the bracket
    double stpf;  // the new step before clamping
    if (fp > fx) {
        // Higher value: the minimum is bracketed; take the cubic step if it
        // is closer to stx than the quadratic one, else their midpoint.
        infoc = 1;
        cap = true;
        double theta = 3 * (fx - fp) / (stp - stx) + dx + dp;
        double s = max3(std::fabs(theta), std::fabs(dx), std::fabs(dp));
        double gamma = s * std::sqrt((theta / s) * (theta / s) - (dx / s) * (dp / s));
        if (stp < stx) gamma = -gamma;
        double p = (gamma - dx) + theta;
        double q = ((gamma - dx) + gamma) + dp;
        double r = p / q;
        double stpc = stx + r * (stp - stx);
        double stpq = stx + ((dx / ((fx - fp) / (stp - stx) + dx)) / 2) * (stp - stx);
        if (std::fabs(stpc - stx) < std::fabs(stpq - stx))
            stpf = stpc;
        else
            stpf = stpc + (stpq - stpc) / 2;
        brackt = true;
    } else if (sgnd < 0) {
        // Derivatives of opposite sign: bracketed; the cubic step if it is
        // farther from stp than the secant step, else the secant step.
        infoc = 2;
        cap = false;
        double theta = 3 * (fx - fp) / (stp - stx) + dx + dp;
        double s = max3(std::fabs(theta), std::fabs(dx), std::fabs(dp));
        double gamma = s * std::sqrt((theta / s) * (theta / s) - (dx / s) * (dp / s));
        if (stp > stx) gamma = -gamma;
        double p = (gamma - dp) + theta;
        double q = ((gamma - dp) + gamma) + dx;
        double r = p / q;
        double stpc = stp + r * (stx - stp);
        double stpq = stp + (dp / (dp - dx)) * (stx - stp);
        if (std::fabs(stpc - stp) > std::fabs(stpq - stp))
            stpf = stpc;
        else
            stpf = stpq;
        brackt = true;
    } else if (std::fabs(dp) < std::fabs(dx)) {
        // Same sign, decreasing magnitude: the cubic step only when it lies
        // beyond stp in the right direction, otherwise an end of the range.
        infoc = 3;
        cap = true;
        double theta = 3 * (fx - fp) / (stp - stx) + dx + dp;
        double s = max3(std::fabs(theta), std::fabs(dx), std::fabs(dp));
        double gamma =
            s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (dx / s) * (dp / s)));
        if (stp > stx) gamma = -gamma;
        double p = (gamma - dp) + theta;
        double q = (gamma + (dx - dp)) + gamma;
        double r = p / q;
        double stpc;
        if (r < 0 && gamma != 0)
            stpc = stp + r * (stx - stp);
        else if (stp > stx)
            stpc = stpmax;
        else
            stpc = stpmin;
        double stpq = stp + (dp / (dp - dx)) * (stx - stp);
        if (brackt)
            stpf = std::fabs(stp - stpc) < std::fabs(stp - stpq) ? stpc : stpq;
        else
            stpf = std::fabs(stp - stpc) > std::fabs(stp - stpq) ? stpc : stpq;
    } else {
        // Same sign, no decrease in magnitude: the cubic step through stp
        // and sty when bracketed, else an end of the range.
        infoc = 4;
        cap = false;
        if (brackt) {
            double theta = 3 * (fp - fy) / (sty - stp) + dy + dp;
            double s = max3(std::fabs(theta), std::fabs(dy), std::fabs(dp));
            double gamma = s * std::sqrt((theta / s) * (theta / s) - (dy / s) * (dp / s));
            if (stp > sty) gamma = -gamma;
            double p = (gamma - dp) + theta;
            double q = ((gamma - dp) + gamma) + dy;
            double r = p / q;
            stpf = stp + r * (sty - stp);
        } else {
            stpf = stp > stx ? stpmax : stpmin;
        }
    }

    if (fp > fx) {
        sty = stp;
        fy = fp;
        dy = dp;
    } else {
        if (sgnd < 0) {
            sty = stx;
            fy = fx;
            dy = dx;
        }
        stx = stp;
        fx = fp;
        dx = dp;
    }

    stpf = std::min(stmax, stpf);
    stpf = std::max(stmin, stpf);
    stp = stpf;
    if (brackt && cap) {
        double c = stx + bracket_cap * (sty - stx);
        if (sty > stx)
            stp = std::min(c, stp);
        else
            stp = std::max(c, stp);
    }
}

}  // namespace

namespace {

// The scratch file `name` (i < 0) or "name_i", inside the job's folder.
std::string scratch_name(const job_folder* folder, const char* name, int i) {
    std::string file = i < 0 ? std::string(name) : std::string(name) + "_" + std::to_string(i);
    return folder ? folder->file(file) : file;
}

// The file part of a scratch path, for messages.
const char* file_part(const std::string& path) {
    size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

LBFGS::LBFGS()
    : n(0), m(5), iflag(0), k(0), converged(false), w(nullptr), stp1(0), stp(0), info(0),
      bound(0), nfev(0), disk(0), xold(nullptr), block(nullptr), folder(nullptr),
      scratch_failed(false), team(nullptr), stx(0), fx(0), dgx(0),
      sty(0), fy(0), dgy(0), stmin(0), stmax(0), width(0), width1(0), brackt(false),
      stage1(false), infoc(0), finit(0), dginit(0), dgtest(0), dg(0), ftest1(0) {}

LBFGS::~LBFGS() {
    delete[] block;
    delete[] xold;
    if (!disk) return;
    const char* fixed[] = {"__x", "__q", "__w0", "__w1"};
    for (const char* name : fixed) platform::file_remove(scratch_name(folder, name, -1).c_str());
    // Pair slots are written in order 0, 1, ... up to the slot of step k.
    int slots = std::min(k + 1, m);
    for (int i = 0; i < slots; ++i) {
        platform::file_remove(scratch_name(folder, "__s", i).c_str());
        platform::file_remove(scratch_name(folder, "__y", i).c_str());
    }
}

bool LBFGS::init(int n_, int m_, int disk_) {
    delete[] block;
    delete[] xold;
    block = nullptr;
    xold = nullptr;
    w = nullptr;
    s.clear();
    y.clear();
    alpha.clear();
    rho.clear();
    n = n_;
    m = m_;
    disk = disk_;
    if (m < 1 || n < 0) return false;
    try {
        if (!disk) {
            // An oversized count may throw bad_array_new_length even with nothrow.
            size_t len = (2 * (size_t)m + 1) * (size_t)n;
            block = new (std::nothrow) double[len];
            xold = new (std::nothrow) double[(size_t)n];
        }
        if (!disk && (!block || !xold)) throw std::bad_alloc();
        s.assign(m, nullptr);
        y.assign(m, nullptr);
        alpha.assign(m, 0.0);
        rho.assign(m, 0.0);
        block_sums.assign(4 * (size_t)m * parallel::dot_blocks((size_t)n), 0.0);
        s_dot_g.assign(m, 0.0);
        y_dot_g.assign(m, 0.0);
        s_dot_y.assign((size_t)m * m, 0.0);
        y_dot_y.assign((size_t)m * m, 0.0);
        s_coefficient.assign(m, 0.0);
        term_factors.assign(2 * (size_t)m, 0.0);
        norm_sums.assign(2 * parallel::dot_blocks((size_t)n), 0.0);
        pair_order.clear();
        products_ready = false;
        dginit_ready = false;
    } catch (const std::bad_alloc&) {
        delete[] block;
        delete[] xold;
        block = nullptr;
        xold = nullptr;
        s.clear();
        y.clear();
        alpha.clear();
        rho.clear();
        block_sums.clear();
        norm_sums.clear();
        s_dot_g.clear();
        y_dot_g.clear();
        s_dot_y.clear();
        y_dot_y.clear();
        s_coefficient.clear();
        term_factors.clear();
        return false;
    }
    if (!disk) {
        w = block;
        for (int i = 0; i < m; ++i) {
            s[i] = block + (size_t)n * (i + 1);
            y[i] = block + (size_t)n * ((size_t)m + 1 + i);
        }
    }
    return true;
}

int LBFGS::optimize(double* x, double* f, double* g, int orthant, double* buf0,
                    double* buf1) {
    if (m < 1 || (int)s.size() != m) return -1;  // init did not succeed
    if (!disk)
        buf1 = xold;
    else if (!buf0 || !buf1)
        return -1;

    if (iflag != 0) {
        // Back from evaluating a trial point: restore the lent vectors.
        if (disk) {
            if (!load(buf0, "__w0", -1) || !load(buf1, "__w1", -1)) return -1;
            s[k % m] = buf0;
        }
    } else {
        // New minimisation: the first direction is steepest descent, the
        // first step has length 1.
        if (disk) {
            s[0] = buf0;
            w = buf1;
        }
        double* d = s[0];                  // [n] first direction
        double* sums = block_sums.data();  // [blocks] g.g per block
        const size_t blocks = parallel::dot_blocks((size_t)n);
        parallel::for_blocks(team, (size_t)n, [=](size_t b, size_t lo, size_t hi) {
            for (size_t i = lo; i < hi; ++i) d[i] = -g[i];
            sums[b] = parallel::block_dot(g, g, lo, hi);
        });
        stp1 = 1.0 / std::sqrt(parallel::add_in_order(sums, blocks));
        if (next_direction(x, g, buf0) < 0) return -1;
    }

    for (;;) {
        int r = search(x, *f, g, orthant, s[k % m], buf0, buf1);
        if (r != 2) return r;
        r = accept(x, g, buf1);
        if (r <= 0) return r;
        if (next_direction(x, g, buf0) < 0) return -1;
    }
}

int LBFGS::next_direction(double* x, const double* g, double* buf0) {
    info = 0;
    bound = std::min(k, m);
    if (k == 0) {
        nfev = 0;
        stp = stp1;
        // w keeps the gradient at the start point (see the end).
        double* wv = w;
        parallel::for_ranges(team, (size_t)n, [=](size_t lo, size_t hi) {
            for (size_t i = lo; i < hi; ++i) wv[i] = g[i];
        });
        if (disk && !save(w, "__q", -1)) return -1;
        return 0;
    }
    order_pairs(k);
    if (products_ready) {
        products_ready = false;
        store_products();
    } else if (pair_products(x, g, buf0) < 0) {
        return -1;
    }
    two_loop_coefficients();
    if (combine_direction(x, g, buf0) < 0) return -1;
    nfev = 0;
    stp = 1.0;
    return 0;
}

void LBFGS::order_pairs(int accepted) {
    bound = std::min(accepted, m);
    pair_order.resize((size_t)bound);
    for (int j = 0; j < bound; ++j) pair_order[(size_t)j] = (accepted - 1 - j + 2 * m) % m;
}

// Eight blocks at a time, pair after pair: each pair's vectors are then
// read in long runs, while g and the newest y stay in cache.
const size_t product_chunk_size = 8 * parallel::dot_block;

void LBFGS::product_chunk(const double* g, size_t from, size_t to) {
    const size_t blocks = parallel::dot_blocks((size_t)n);
    double* sums = block_sums.data();  // [4 pairs][blocks]: s.g, y.g, s.y_new, y.y_new of the j-th newest pair
    const double* yn = y[pair_order[0]];
    for (int j = 0; j < bound; ++j) {
        const double* sc = s[pair_order[(size_t)j]];
        const double* yc = y[pair_order[(size_t)j]];
        for (size_t lo = from; lo < to; lo += parallel::dot_block) {
            const size_t hi = lo + parallel::dot_block < to ? lo + parallel::dot_block : to;
            const size_t b = lo / parallel::dot_block;
            double* row = sums + (size_t)(4 * j) * blocks + b;
            double four[4];  // s.g, y.g, s.y_new, y.y_new
            parallel::block_dot4(sc, yc, g, yn, lo, hi, four);
            for (int p = 0; p < 4; ++p) row[(size_t)p * blocks] = four[p];
        }
    }
}

void LBFGS::store_products() {
    const size_t blocks = parallel::dot_blocks((size_t)n);
    const int newest = pair_order[0];
    auto total = [&](int j, int which) {
        return parallel::add_in_order(block_sums.data() + ((size_t)(4 * j + which)) * blocks, blocks);
    };
    for (int j = 0; j < bound; ++j) {
        const int c = pair_order[(size_t)j];
        s_dot_g[(size_t)c] = total(j, 0);
        y_dot_g[(size_t)c] = total(j, 1);
        s_dot_y[(size_t)c * m + newest] = total(j, 2);
        const double yy = total(j, 3);
        y_dot_y[(size_t)c * m + newest] = yy;
        y_dot_y[(size_t)newest * m + c] = yy;
    }
}

// Every product of the two-loop recursion that involves a vector, in one
// pass over the vectors (one vector at a time from the scratch files in the
// low-memory mode, with the same sums): s.g and y.g of every pair, and s.y
// and y.y of every pair with the newest y. The products of older pairs with
// each other stay in the tables from earlier iterations.
int LBFGS::pair_products(double* x, const double* g, double* buf0) {
    const size_t blocks = parallel::dot_blocks((size_t)n);
    if (!disk) {
        parallel::for_ranges(
            team, (size_t)n,
            [=](size_t begin, size_t end) {
                for (size_t from = begin; from < end; from += product_chunk_size)
                    product_chunk(g, from, std::min(end, from + product_chunk_size));
            },
            parallel::dot_block);
    } else {
        // The newest pair is still in buf0 (s) and x (y); each older vector
        // is read into w, which the direction does not need before the end.
        const double* yn = x;
        for (int j = 0; j < bound; ++j) {
            double* row = block_sums.data() + (size_t)(4 * j) * blocks;
            const double* sc = buf0;
            if (j > 0) {
                if (!load(w, "__s", pair_order[(size_t)j])) return -1;
                sc = w;
            }
            parallel::dot(team, sc, g, (size_t)n, row);
            parallel::dot(team, sc, yn, (size_t)n, row + 2 * blocks);
            const double* yc = yn;
            if (j > 0) {
                if (!load(w, "__y", pair_order[(size_t)j])) return -1;
                yc = w;
            }
            parallel::dot(team, yc, g, (size_t)n, row + blocks);
            parallel::dot(team, yc, yn, (size_t)n, row + 3 * blocks);
        }
    }
    store_products();
    return 0;
}

// The two loops of the recursion on the products alone. With q_0 = -g,
// q_{j+1} = q_j - alpha_j y_j over the pairs newest first, and r = gamma q
// plus (alpha_i - beta_i) s_i over the pairs oldest first, every product
// the loops take is a sum of the tables' entries:
//   s_j . q_j = -s_j.g - sum over newer pairs i of alpha_i s_j.y_i,
//   y_j . r   = gamma (-y_j.g - sum over all pairs i of alpha_i y_j.y_i)
//               + sum over older pairs i of (alpha_i - beta_i) s_i.y_j.
// The direction is then -gamma g - gamma sum alpha_i y_i
// + sum (alpha_i - beta_i) s_i.
void LBFGS::two_loop_coefficients() {
    const int newest = pair_order[0];
    const double ys = s_dot_y[(size_t)newest * m + newest];
    const double yy = y_dot_y[(size_t)newest * m + newest];
    rho[(size_t)newest] = 1.0 / ys;
    const double gamma = ys / yy;
    for (int j = 0; j < bound; ++j) {
        const int c = pair_order[(size_t)j];
        double t = -s_dot_g[(size_t)c];
        for (int i = 0; i < j; ++i) {
            const int l = pair_order[(size_t)i];
            t -= alpha[(size_t)l] * s_dot_y[(size_t)c * m + l];
        }
        alpha[(size_t)c] = rho[(size_t)c] * t;
    }
    for (int j = bound - 1; j >= 0; --j) {
        const int c = pair_order[(size_t)j];
        double u = -y_dot_g[(size_t)c];
        for (int i = 0; i < bound; ++i) {
            const int l = pair_order[(size_t)i];
            u -= alpha[(size_t)l] * y_dot_y[(size_t)c * m + l];
        }
        u *= gamma;
        for (int i = bound - 1; i > j; --i) {
            const int l = pair_order[(size_t)i];
            u += s_coefficient[(size_t)l] * s_dot_y[(size_t)l * m + c];
        }
        s_coefficient[(size_t)c] = alpha[(size_t)c] - rho[(size_t)c] * u;
    }
    g_coefficient = -gamma;
    for (int j = 0; j < bound; ++j) {
        const int c = pair_order[(size_t)j];
        term_factors[2 * (size_t)j] = -gamma * alpha[(size_t)c];
        term_factors[2 * (size_t)j + 1] = s_coefficient[(size_t)c];
    }
}

// d = s[k % m] = g_coefficient g, plus the term_factors of y and s of each
// pair, newest first (each a product, then a sum); then w = g and
// the block sums of g.d, which the line search starts from. In memory the
// sum runs element by element over all the vectors at once (the new
// direction takes the slot of the oldest pair, whose s is one of the
// terms). The low-memory mode adds whole vectors in the same order, in w,
// reading each older vector into buf0 and x.
int LBFGS::combine_direction(double* x, const double* g, double* buf0) {
    const int point = k % m;
    const size_t blocks = parallel::dot_blocks((size_t)n);
    double* sums = block_sums.data();  // [blocks] g.d
    const double cg = g_coefficient;
    if (!disk) {
        // The terms in the order of the low-memory mode: y, then s, of each
        // pair newest first.
        term_vectors.clear();
        for (int j = 0; j < bound; ++j) {
            const int c = pair_order[(size_t)j];
            term_vectors.push_back(y[c]);
            term_vectors.push_back(s[c]);
        }
        double* d = s[point];  // [n] the new direction
        double* wv = w;
        const double* const* v = term_vectors.data();
        const double* f = term_factors.data();
        const int terms = (int)term_vectors.size();
        parallel::for_blocks(team, (size_t)n, [=](size_t b, size_t lo, size_t hi) {
            vloop::scaled_sum(d, wv, g, cg, v, f, terms, lo, hi);
            sums[b] = parallel::block_dot(g, d, lo, hi);
        });
    } else {
        double* d = w;  // [n] the direction, summed here, then moved to buf0
        parallel::for_ranges(team, (size_t)n, [=](size_t lo, size_t hi) { vloop::scaled_copy(d, g, cg, lo, hi); });
        for (int j = 0; j < bound; ++j) {
            const int c = pair_order[(size_t)j];
            const double* yc = x;
            const double* sc = buf0;
            if (j > 0 && (!load(x, "__y", c) || !load(buf0, "__s", c))) return -1;
            const double ay = term_factors[2 * (size_t)j], as = term_factors[2 * (size_t)j + 1];
            parallel::for_ranges(team, (size_t)n, [=](size_t lo, size_t hi) {
                vloop::add_scaled(d, yc, ay, lo, hi);
                vloop::add_scaled(d, sc, as, lo, hi);
            });
        }
        s[point] = buf0;
        double* dv = buf0;
        parallel::for_blocks(team, (size_t)n, [=](size_t b, size_t lo, size_t hi) {
            std::copy(d + lo, d + hi, dv + lo);
            std::copy(g + lo, g + hi, d + lo);
            sums[b] = parallel::block_dot(g, dv, lo, hi);
        });
        // x was parked while its storage held the y vectors; w, which keeps
        // the gradient at the start point, shares buf1 with xold, so it goes
        // to a file for the search.
        if (!load(x, "__x", -1) || !save(w, "__q", -1)) return -1;
    }
    dginit_next = parallel::add_in_order(sums, blocks);
    dginit_ready = true;
    return 0;
}

int LBFGS::search(double* x, double f, const double* g, int orthant, const double* d,
                  double* buf0, double* buf1) {
    double* start = buf1;  // [n] xold, the start point of the search
    const bool starting = info != -1;  // x is the start point: xold = x comes with the trial point
    if (starting) {
        infoc = 1;
        if (n < 1 || stp <= 0) return -1;
        dginit = dginit_ready ? dginit_next : dot(g, d);
        dginit_ready = false;
        if (!(dginit < 0)) return -1;  // not a descent direction
        brackt = false;
        stage1 = true;
        nfev = 0;
        finit = f;
        dgtest = ftol * dginit;
        width = stpmax - stpmin;
        width1 = 2 * width;
        stx = 0;
        sty = 0;
        fx = finit;
        fy = finit;
        dgx = dginit;
        dgy = dginit;
        stmin = 0;
        stmax = stp + xtrapf * stp;
    } else {
        info = 0;
        ++nfev;
        dg = dot(g, d);
        ftest1 = finit + stp * dgtest;
        if (brackt && (stp <= stmin || stp >= stmax || infoc == 0)) info = 6;
        if (stp == stpmax && f <= ftest1 && dg <= dgtest)
            info = 5;
        else if (stp == stpmin && (f > ftest1 || dg >= dgtest))
            info = 4;
        if (nfev >= maxfev) info = 3;
        if (brackt && stmax - stmin <= xtol * stmax) info = 2;
        if (f <= ftest1 && std::fabs(dg) <= gtol * (-dginit)) info = 1;
        if (info == 1) return 2;
        if (info != 0) return -1;

        if (stage1 && f <= ftest1 && dg >= std::min(ftol, gtol) * dginit) stage1 = false;
        if (stage1 && f <= fx && f > ftest1) {
            // First stage with a decrease but not enough: step on the
            // function shifted by the sufficient-decrease line.
            double fm = f - stp * dgtest;
            double fxm = fx - stx * dgtest;
            double fym = fy - sty * dgtest;
            double dgm = dg - dgtest;
            double dgxm = dgx - dgtest;
            double dgym = dgy - dgtest;
            safeguarded_step(stx, fxm, dgxm, sty, fym, dgym, stp, fm, dgm, brackt, stmin,
                             stmax, infoc);
            fx = fxm + stx * dgtest;
            fy = fym + sty * dgtest;
            dgx = dgxm + dgtest;
            dgy = dgym + dgtest;
        } else {
            safeguarded_step(stx, fx, dgx, sty, fy, dgy, stp, f, dg, brackt, stmin, stmax,
                             infoc);
        }
        if (brackt) {
            // Bisect when the bracket did not shrink enough in two steps.
            if (std::fabs(sty - stx) >= bisection_share * width1) stp = stx + 0.5 * (sty - stx);
            width1 = width;
            width = std::fabs(sty - stx);
            stmin = std::min(stx, sty);
            stmax = std::max(stx, sty);
        } else {
            stmin = stx;
            stmax = stp + xtrapf * (stp - stx);
        }
    }

    trial_point(x, g, d, start, orthant, starting);
    info = -1;
    if (disk && (!save(buf0, "__w0", -1) || !save(buf1, "__w1", -1))) return -1;
    iflag = 1;
    return 1;
}

void LBFGS::trial_point(double* x, const double* g, const double* d, double* start,
                        int orthant, bool copy_start) {
    if (stp < stpmin) stp = stpmin;
    if (stp > stpmax) stp = stpmax;
    // While bracketed, fall back to the best step when no progress is
    // possible any more, so that the last evaluation is the best point.
    if (brackt && (stp <= stmin || stp >= stmax || nfev >= maxfev - 1 || infoc == 0 ||
                   stmax - stmin <= xtol * stmax))
        stp = stx;
    const double step = stp;
    // Block by block, so that the copy and the step read x from memory once.
    parallel::for_blocks(team, (size_t)n, [=](size_t, size_t lo, size_t hi) {
        if (copy_start) std::copy(x + lo, x + hi, start + lo);
        if (!orthant) return vloop::sum_scaled(x, start, d, step, lo, hi);
        // Orthant-wise: a variable stops at zero instead of changing sign;
        // one with zero value and zero gradient is left alone (NaN counts as
        // nonzero).
        for (size_t i = lo; i < hi; ++i) {
            if (g[i] != 0 || x[i] != 0) {
                x[i] = start[i] + step * d[i];
                if (x[i] * start[i] < 0) x[i] = 0;
            }
        }
    });
}

int LBFGS::accept(double* x, const double* g, double* buf1) {
    const int point = k % m;
    if (disk) {
        // buf1 held xold; it now takes back the start gradient, and x lends
        // its storage to the new y vector while it is parked in "__x".
        w = buf1;
        if (!load(w, "__q", -1) || !save(x, "__x", -1)) return -1;
        y[point] = x;
    }
    // One pass, block by block: |g| and |x| (x is read before the low-memory
    // mode overwrites it with y), then the direction scaled into the step
    // and the gradient difference.
    const size_t blocks = parallel::dot_blocks((size_t)n);
    double* sums = norm_sums.data();  // [2][blocks] g.g, x.x per block
    double* sums1 = sums + blocks;
    double* sp = s[point];      // [n] direction, becomes the step
    double* yp = y[point];      // [n] gradient difference
    const double* start_g = w;  // [n] gradient at the start of the search
    const double step = stp;
    auto accept_range = [=](size_t from, size_t to) {
        for (size_t lo = from; lo < to; lo += parallel::dot_block) {
            const size_t hi = lo + parallel::dot_block < to ? lo + parallel::dot_block : to;
            const size_t b = lo / parallel::dot_block;
            double two[2];  // g.g, x.x
            vloop::accept_block(sp, step, yp, g, start_g, x, lo, hi, two);
            sums[b] = two[0];
            sums1[b] = two[1];
        }
    };
    if (disk) {
        parallel::for_ranges(team, (size_t)n, accept_range, parallel::dot_block);
    } else {
        // In memory the same pass takes the products of the next direction,
        // chunk by chunk while the new pair and g are still in cache (the
        // same sums as pair_products); they go unused when the run has
        // converged.
        order_pairs(k + 1);
        parallel::for_ranges(
            team, (size_t)n,
            [=](size_t begin, size_t end) {
                for (size_t from = begin; from < end; from += product_chunk_size) {
                    const size_t to = std::min(end, from + product_chunk_size);
                    accept_range(from, to);
                    product_chunk(g, from, to);
                }
            },
            parallel::dot_block);
        products_ready = true;
    }
    const double gnorm = std::sqrt(parallel::add_in_order(sums, blocks));
    const double xnorm = std::sqrt(parallel::add_in_order(sums1, blocks));
    if (gnorm / std::max(xnorm, 1.0) <= eps) converged = true;
    else if (!converged) {
        if (disk && (!save(yp, "__y", point) || !save(sp, "__s", point))) return -1;
        ++k;
        return 1;
    }
    products_ready = false;
    iflag = 0;
    if (disk && !load(x, "__x", -1)) return -1;
    return 0;
}

double LBFGS::dot(const double* a, const double* b) {
    return parallel::dot(team, a, b, (size_t)n, block_sums.data());
}


bool LBFGS::save(const double* v, const char* name, int i) {
    const std::string path = scratch_name(folder, name, i);
    errno = 0;
    FILE* fp = fopen(path.c_str(), "wb");
    bool ok = fp && fwrite(v, sizeof(double), (size_t)n, fp) == (size_t)n;
    if (fp && fclose(fp) != 0) ok = false;
    if (!ok) {
        say("can not write scratch file: %s (%s)\n", file_part(path), strerror(errno ? errno : EIO));
        scratch_failed = true;
    }
    return ok;
}

bool LBFGS::load(double* v, const char* name, int i) {
    const std::string path = scratch_name(folder, name, i);
    FILE* fp = fopen(path.c_str(), "rb");
    bool ok = fp && fread(v, sizeof(double), (size_t)n, fp) == (size_t)n;
    const char* why = fp ? "file shorter than written" : strerror(errno);
    if (fp) fclose(fp);
    if (!ok) {
        say("can not read scratch file: %s (%s)\n", file_part(path), why);
        scratch_failed = true;
    }
    return ok;
}
