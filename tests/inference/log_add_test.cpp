/*
 * Checks that log_add returns ln(e^a + e^b) as the larger value plus a log term, and the larger
 * value alone for a wide gap, whichever argument is larger.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "inference/log_add.h"

TEST(LogAdd, GuardAndFormula) {
    struct Case {
        double a, b, expect;
    } cases[] = {
        {60.0, 0.0, 60.0},                                     // gap 60: the larger value exactly
        {-3.0, 57.0, 57.0},
        {50.0, 0.0, 50.0 + std::log(std::exp(-50.0) + 1.0)},  // gap exactly 50: the formula
        {0.0, 50.0, 50.0 + std::log(std::exp(-50.0) + 1.0)},
        {0.0, -36.0, std::log(std::exp(-36.0) + 1.0)},        // small but visible term
        {1.0, 0.0, 1.0 + std::log(std::exp(-1.0) + 1.0)},
        {0.0, 0.0, std::log(2.0)},                            // equal values: x + ln 2
        {-7.5, -7.5, -7.5 + std::log(2.0)},
        {123.25, 123.25, 123.25 + std::log(2.0)},
    };
    for (const Case& c : cases) EXPECT_EQ(log_add(c.a, c.b), c.expect) << c.a << " " << c.b;
    // e^-50 is about 2e-22, which vanishes when added to 1, so the formula too gives exactly 50
    // here.
    EXPECT_EQ(log_add(50.0, 0.0), 50.0);
    EXPECT_GT(log_add(0.0, -36.0), 0.0);
    EXPECT_NEAR(log_add(1.0, 0.0), std::log(std::exp(1.0) + 1.0), 1e-15);
}
