#include "training/lbfgs_two_loop.h"

#include <algorithm>

#include "training/block_dot.h"

void lbfgs_two_loop::init(int m_) {
    m = m_;
    pairs = 0;
    pair_order.clear();
    alpha.assign(m, 0.0);
    rho.assign(m, 0.0);
    s_dot_g.assign(m, 0.0);
    y_dot_g.assign(m, 0.0);
    s_dot_y.assign((size_t)m * m, 0.0);
    y_dot_y.assign((size_t)m * m, 0.0);
    s_coefficient.assign(m, 0.0);
    factors.assign(2 * (size_t)m, 0.0);
}

void lbfgs_two_loop::release() {
    alpha.clear();
    rho.clear();
    s_dot_g.clear();
    y_dot_g.clear();
    s_dot_y.clear();
    y_dot_y.clear();
    s_coefficient.clear();
    factors.clear();
}

void lbfgs_two_loop::order_pairs(int accepted) {
    pairs = std::min(accepted, m);
    pair_order.resize((size_t)pairs);
    for (int j = 0; j < pairs; ++j) pair_order[(size_t)j] = (accepted - 1 - j + 2 * m) % m;
}

void lbfgs_two_loop::store_products(const double* block_sums, size_t blocks) {
    const int newest = pair_order[0];
    auto total = [&](int j, int which) {
        return parallel::add_in_order(block_sums + ((size_t)(4 * j + which)) * blocks, blocks);
    };
    for (int j = 0; j < pairs; ++j) {
        const int c = pair_order[(size_t)j];
        s_dot_g[(size_t)c] = total(j, 0);
        y_dot_g[(size_t)c] = total(j, 1);
        s_dot_y[(size_t)c * m + newest] = total(j, 2);
        const double yy = total(j, 3);
        y_dot_y[(size_t)c * m + newest] = yy;
        y_dot_y[(size_t)newest * m + c] = yy;
    }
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
void lbfgs_two_loop::coefficients() {
    const int newest = pair_order[0];
    const double ys = s_dot_y[(size_t)newest * m + newest];
    const double yy = y_dot_y[(size_t)newest * m + newest];
    rho[(size_t)newest] = 1.0 / ys;
    const double gamma = ys / yy;
    for (int j = 0; j < pairs; ++j) {
        const int c = pair_order[(size_t)j];
        double t = -s_dot_g[(size_t)c];
        for (int i = 0; i < j; ++i) {
            const int l = pair_order[(size_t)i];
            t -= alpha[(size_t)l] * s_dot_y[(size_t)c * m + l];
        }
        alpha[(size_t)c] = rho[(size_t)c] * t;
    }
    for (int j = pairs - 1; j >= 0; --j) {
        const int c = pair_order[(size_t)j];
        double u = -y_dot_g[(size_t)c];
        for (int i = 0; i < pairs; ++i) {
            const int l = pair_order[(size_t)i];
            u -= alpha[(size_t)l] * y_dot_y[(size_t)c * m + l];
        }
        u *= gamma;
        for (int i = pairs - 1; i > j; --i) {
            const int l = pair_order[(size_t)i];
            u += s_coefficient[(size_t)l] * s_dot_y[(size_t)l * m + c];
        }
        s_coefficient[(size_t)c] = alpha[(size_t)c] - rho[(size_t)c] * u;
    }
    g_coefficient = -gamma;
    for (int j = 0; j < pairs; ++j) {
        const int c = pair_order[(size_t)j];
        factors[2 * (size_t)j] = -gamma * alpha[(size_t)c];
        factors[2 * (size_t)j + 1] = s_coefficient[(size_t)c];
    }
}

