// The penalty's objective terms give the bits of the plain in-order loop on
// every length, for both penalties and a sigma whose double is not a power
// of two.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "training/penalty_terms.h"

TEST(PenaltyTerms, SameBitsAsThePlainLoopOnEveryLength) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::vector<double> w(41);
    for (double& v : w) v = u(rng);
    w[5] = -0.0;
    for (bool l1 : {false, true})
        for (double sigma : {1.0, 0.3}) {
            for (size_t n = 0; n <= w.size(); ++n) {
                double want = 123.456;
                for (size_t j = 0; j < n; ++j) want += l1 ? fabs(w[j]) / sigma : w[j] * w[j] / (2.0 * sigma);
                EXPECT_EQ(add_penalty_terms(123.456, w.data(), n, sigma, l1), want)
                    << "l1 " << l1 << " sigma " << sigma << " n " << n;
            }
        }
}
