#ifndef BRISKO_TRAINING_PENALTY_FINISH_H
#define BRISKO_TRAINING_PENALTY_FINISH_H

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

#include "training/block_dot.h"
#include "training/crf.h"
#include "training/elastic_net.h"
#include "training/penalty_terms.h"
#include "training/training_run.h"

// The L1 pseudo-gradient of one weight w with loss gradient g and penalty
// c |w|: g + c or g - c on the side of w's sign (a NaN counts as negative);
// at w = 0 the one-sided derivative that descends, or 0 when neither does.
inline double l1_pseudo_gradient(double w, double g, double c) {
    if (w > 0.0) return g + c;
    if (w < 0.0 || std::isnan(w)) return g - c;
    if (g < -c) return g + c;
    if (g > c) return g - c;
    return 0.0;
}

// The penalty of an evaluation as a gradient_finish: the gradient entries
// updated and checked range by range, where they may be split over the
// team, and the objective terms summed beside them in fixed blocks of
// finish_block weights, each block in index order from 0.0; serial() then
// adds the block sums in block order to `objective`. The sum is thus the
// same for every split of the ranges and every team size. Records whether
// some gradient entry (after the penalty) is not a finite number and, for
// L1, how many weights are not zero (a NaN counts as nonzero).
struct penalty_finish : gradient_finish {
    bool l1;
    double sigma;
    double l2_sigma;  // L1 only: the elastic net's L2 term w^2 / (2 l2_sigma) in the smooth part; 0: none
    const double* w;  // [parameter_num] weights
    double* g;        // [parameter_num] summed gradient
    size_t p;         // parameter_num
    double& objective;
    double* smooth = nullptr;  // [parameter_num] or null: receives the smooth part's gradient (loss + the elastic net's L2)
    std::atomic<bool> not_finite{false};
    std::atomic<long long> active{0};
    // [blocks of finish_block] the objective terms of each block, summed in
    // index order; a block whose entries come in several ranges continues
    // its sum from range to range (in increasing order, one at a time).
    std::vector<double> block_terms;
    std::vector<double> l2_block_terms;  // the same for the elastic net's L2 terms; empty without them

    penalty_finish(CRF& m, bool l1_, double& objective_)
        : l1(l1_), sigma(m.sigma), l2_sigma(l1_ ? m.l2_sigma : 0.0), w(m.weights.data()), g(m.gradient.data()),
          p((size_t)m.parameter_num), objective(objective_),
          block_terms((p + finish_block - 1) / finish_block, 0.0),
          l2_block_terms(l2_sigma > 0.0 ? block_terms.size() : 0, 0.0) {}

    // L2: obj += sum w^2 / (2 sigma). L1: obj += sum |w| / sigma, after the
    // elastic net's L2 terms when there are. After every range.
    void serial() override {
        if (l2_sigma > 0.0) objective += parallel::add_in_order(l2_block_terms.data(), l2_block_terms.size());
        objective += parallel::add_in_order(block_terms.data(), block_terms.size());
    }

    // L2: gradient += w / sigma. L1: the pseudo-gradient of the penalised
    // objective: at w = 0 the one-sided derivative that descends, or 0 when
    // neither side does; the elastic net's L2 term is smooth, so its
    // gradient joins the loss gradient first. Then the objective terms of
    // the range into their blocks, while w is in the cache.
    void range(size_t begin, size_t end) override {
        if (l2_sigma > 0.0) add_l2_gradient(g, w, begin, end, l2_sigma);
        if (smooth) std::copy(g + begin, g + end, smooth + begin);
        if (l1) {
            const double c = 1.0 / sigma;
            long long n = 0;
            for (size_t j = begin; j < end; ++j) {
                g[j] = l1_pseudo_gradient(w[j], g[j], c);
                n += w[j] != 0.0;
            }
            active.fetch_add(n, std::memory_order_relaxed);
        } else {
            add_l2_gradient(g, w, begin, end, sigma);
        }
        unsigned bad = 0;
        for (size_t j = begin; j < end; ++j) bad |= !(std::fabs(g[j]) <= DBL_MAX);
        if (bad) not_finite.store(true, std::memory_order_relaxed);
        for (size_t lo = begin; lo < end;) {
            const size_t b = lo / finish_block;
            const size_t hi = std::min(end, (b + 1) * finish_block);
            const double from = lo == b * finish_block ? 0.0 : block_terms[b];
            block_terms[b] = add_penalty_terms(from, w + lo, hi - lo, sigma, l1);
            if (l2_sigma > 0.0) {
                const double from_l2 = lo == b * finish_block ? 0.0 : l2_block_terms[b];
                l2_block_terms[b] = add_penalty_terms(from_l2, w + lo, hi - lo, l2_sigma, false);
            }
            lo = hi;
        }
    }
};

#endif
