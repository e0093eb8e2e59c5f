#include "training/lbfgs_history.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/job_folder.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "training/block_dot.h"
#include "training/vector_loops.h"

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

lbfgs_history::~lbfgs_history() {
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

void lbfgs_history::release() {
    block.reset();
    w = nullptr;
    s.clear();
    y.clear();
    tables.release();
    block_sums.clear();
    norm_sums.clear();
}

bool lbfgs_history::init(int n_, int m_, int disk_, const job_folder* folder_) {
    release();
    n = n_;
    m = m_;
    disk = disk_;
    folder = folder_;
    if (m < 1 || n < 0) return false;
    try {
        if (!disk) {
            // An oversized count may throw bad_array_new_length even with nothrow.
            size_t len = (2 * (size_t)m + 1) * (size_t)n;
            block.reset(new (std::nothrow) double[len]);
            if (!block) throw std::bad_alloc();
        }
        s.assign(m, nullptr);
        y.assign(m, nullptr);
        block_sums.assign(4 * (size_t)m * parallel::dot_blocks((size_t)n), 0.0);
        norm_sums.assign(2 * parallel::dot_blocks((size_t)n), 0.0);
        tables.init(m);
        products_ready = false;
        trial_norms_ready = false;
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    if (!disk) {
        w = block.get();
        for (int i = 0; i < m; ++i) {
            s[i] = block.get() + (size_t)n * (i + 1);
            y[i] = block.get() + (size_t)n * ((size_t)m + 1 + i);
        }
    }
    return true;
}

size_t lbfgs_history::parallel_blocks() const { return parallel::dot_blocks((size_t)n); }

double lbfgs_history::steepest_descent(parallel_team* team, const double* g) {
    double* d = s[0];                  // [n] first direction
    double* sums = block_sums.data();  // [blocks] g.g per block
    const size_t blocks = parallel::dot_blocks((size_t)n);
    parallel::for_blocks(team, (size_t)n, [=](size_t b, size_t lo, size_t hi) {
        for (size_t i = lo; i < hi; ++i) d[i] = -g[i];
        sums[b] = parallel::block_dot(g, g, lo, hi);
    });
    return parallel::add_in_order(sums, blocks);
}

bool lbfgs_history::keep_start_gradient(parallel_team* team, const double* g) {
    double* wv = w;
    parallel::for_ranges(team, (size_t)n, [=](size_t lo, size_t hi) {
        for (size_t i = lo; i < hi; ++i) wv[i] = g[i];
    });
    return !disk || save(w, "__q", -1);
}

int lbfgs_history::direction(parallel_team* team, double* x, const double* g, double* buf0, double* slope,
                             const trial_move* move) {
    tables.order_pairs(k);
    if (products_ready) {
        products_ready = false;
        tables.store_products(block_sums.data(), parallel::dot_blocks((size_t)n));
    } else if (pair_products(team, x, g, buf0) < 0) {
        return -1;
    }
    tables.coefficients();
    return combine_direction(team, x, g, buf0, slope, disk ? nullptr : move);
}

// Eight blocks at a time, pair after pair: each pair's vectors are then
// read in long runs, while g and the newest y stay in cache.
const size_t product_chunk_size = 8 * parallel::dot_block;

void lbfgs_history::product_chunk(const double* g, size_t from, size_t to) {
    const size_t blocks = parallel::dot_blocks((size_t)n);
    double* sums = block_sums.data();  // [4 pairs][blocks]: s.g, y.g, s.y_new, y.y_new of the j-th newest pair
    const double* yn = y[tables.slot(0)];
    for (int j = 0; j < tables.bound(); ++j) {
        const double* sc = s[tables.slot(j)];
        const double* yc = y[tables.slot(j)];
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

// Every product of the two-loop recursion that involves a vector, in one
// pass over the vectors (one vector at a time from the scratch files in the
// low-memory mode, with the same sums): s.g and y.g of every pair, and s.y
// and y.y of every pair with the newest y. The products of older pairs with
// each other stay in the tables from earlier iterations.
int lbfgs_history::pair_products(parallel_team* team, double* x, const double* g, double* buf0) {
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
        for (int j = 0; j < tables.bound(); ++j) {
            double* row = block_sums.data() + (size_t)(4 * j) * blocks;
            const double* sc = buf0;
            if (j > 0) {
                if (!load(w, "__s", tables.slot(j))) return -1;
                sc = w;
            }
            parallel::dot(team, sc, g, (size_t)n, row);
            parallel::dot(team, sc, yn, (size_t)n, row + 2 * blocks);
            const double* yc = yn;
            if (j > 0) {
                if (!load(w, "__y", tables.slot(j))) return -1;
                yc = w;
            }
            parallel::dot(team, yc, g, (size_t)n, row + blocks);
            parallel::dot(team, yc, yn, (size_t)n, row + 3 * blocks);
        }
    }
    tables.store_products(block_sums.data(), blocks);
    return 0;
}

// d = s[k % m] = g_coefficient g, plus the term_factors of y and s of each
// pair, newest first (each a product, then a sum); then w = g and
// the block sums of g.d, which the line search starts from. In memory the
// sum runs element by element over all the vectors at once (the new
// direction takes the slot of the oldest pair, whose s is one of the
// terms), and makes the trial point when asked. The low-memory mode adds whole vectors in the same order, in w,
// reading each older vector into buf0 and x.
int lbfgs_history::combine_direction(parallel_team* team, double* x, const double* g, double* buf0,
                                     double* slope, const trial_move* move) {
    const int point = k % m;
    const size_t blocks = parallel::dot_blocks((size_t)n);
    double* sums = block_sums.data();  // [blocks] g.d
    const double cg = tables.g_factor();
    if (!disk) {
        // The terms in the order of the low-memory mode: y, then s, of each
        // pair newest first.
        term_vectors.clear();
        for (int j = 0; j < tables.bound(); ++j) {
            const int c = tables.slot(j);
            term_vectors.push_back(y[c]);
            term_vectors.push_back(s[c]);
        }
        double* d = s[point];  // [n] the new direction
        double* wv = w;
        const double* const* v = term_vectors.data();
        const double* f = tables.term_factors();
        const int terms = (int)term_vectors.size();
        // With a trial point, x moves along the block of d while it is in
        // the cache.
        double* start = move ? move->start : nullptr;
        const bool orthant = move && move->orthant;
        const double step = move ? move->step : 0.0;
        double* xx = trial_norms();  // [blocks] x.x of the trial point
        parallel::for_blocks(team, (size_t)n, [=](size_t b, size_t lo, size_t hi) {
            vloop::scaled_sum(d, wv, g, cg, v, f, terms, lo, hi);
            sums[b] = parallel::block_dot(g, d, lo, hi);
            if (!start) return;
            vloop::trial_block(x, start, g, d, step, orthant, true, lo, hi);
            xx[b] = parallel::block_dot(x, x, lo, hi);
        });
        if (start) trial_norms_made();
    } else {
        double* d = w;  // [n] the direction, summed here, then moved to buf0
        parallel::for_ranges(team, (size_t)n, [=](size_t lo, size_t hi) { vloop::scaled_copy(d, g, cg, lo, hi); });
        for (int j = 0; j < tables.bound(); ++j) {
            const int c = tables.slot(j);
            const double* yc = x;
            const double* sc = buf0;
            if (j > 0 && (!load(x, "__y", c) || !load(buf0, "__s", c))) return -1;
            const double* factors = tables.term_factors();
            const double ay = factors[2 * (size_t)j], as = factors[2 * (size_t)j + 1];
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
    *slope = parallel::add_in_order(sums, blocks);
    return 0;
}

int lbfgs_history::take_step(parallel_team* team, double* x, const double* g, double step, double* buf1,
                             double* gnorm, double* xnorm) {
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
    // x.x from the trial point's pass when it has them (in memory).
    const double* xv = !disk && trial_norms_ready ? nullptr : x;
    trial_norms_ready = false;
    auto accept_range = [=](size_t from, size_t to) {
        for (size_t lo = from; lo < to; lo += parallel::dot_block) {
            const size_t hi = lo + parallel::dot_block < to ? lo + parallel::dot_block : to;
            const size_t b = lo / parallel::dot_block;
            double two[2];  // g.g, x.x
            vloop::accept_block(sp, step, yp, g, start_g, xv, lo, hi, two);
            sums[b] = two[0];
            if (xv) sums1[b] = two[1];
        }
    };
    if (disk) {
        parallel::for_ranges(team, (size_t)n, accept_range, parallel::dot_block);
    } else {
        // In memory the same pass takes the products of the next direction,
        // chunk by chunk while the new pair and g are still in cache (the
        // same sums as pair_products); they go unused when the run has
        // converged.
        tables.order_pairs(k + 1);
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
    *gnorm = std::sqrt(parallel::add_in_order(sums, blocks));
    *xnorm = std::sqrt(parallel::add_in_order(sums1, blocks));
    return 0;
}

bool lbfgs_history::keep_pair() {
    const int point = k % m;
    if (disk && (!save(y[point], "__y", point) || !save(s[point], "__s", point))) return false;
    ++k;
    return true;
}

double lbfgs_history::dot(parallel_team* team, const double* a, const double* b) {
    return parallel::dot(team, a, b, (size_t)n, block_sums.data());
}

bool lbfgs_history::save(const double* v, const char* name, int i) {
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

bool lbfgs_history::load(double* v, const char* name, int i) {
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
