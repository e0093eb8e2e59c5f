#ifndef BRISKO_MODEL_INT_POWER_H
#define BRISKO_MODEL_INT_POWER_H

#include <cstddef>

// base^exponent as an exact integer (label tuples, weight slots of a
// feature), or -1 when it exceeds int32: no label space that fits the
// lattice is that large, so only a damaged model file meets the -1.
inline long long int_power(long long base, size_t exponent) {
    long long v = 1;
    for (size_t i = 0; i < exponent; ++i) {
        v *= base;
        if (v > 0x7fffffffLL || v < -0x7fffffffLL) return -1;
    }
    return v;
}

#endif
