#ifndef BRISKO_INFERENCE_LOG_ADD_H
#define BRISKO_INFERENCE_LOG_ADD_H

#include <cmath>

// log(exp(a) + exp(b)) without overflow. When the two values are more than
// 50 apart the smaller term is below double precision and the larger one is
// returned unchanged, which also skips exp and log.
inline double log_add(double a, double b) {
    double hi = a > b ? a : b;
    double lo = a > b ? b : a;
    if (hi > lo + 50.0) return hi;
    return hi + std::log(std::exp(lo - hi) + 1.0);
}

#endif
