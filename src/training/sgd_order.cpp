// The sentence order of stochastic gradient training: splitmix64 and a
// Fisher-Yates shuffle, the same on every platform for the same seed.
#include <cstddef>

#include "training/sgd.h"

sgd_order::sgd_order(int seed) : state(0x9e3779b97f4a7c15ULL * (uint64_t)(seed + 1)) {}

uint64_t sgd_order::next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

void sgd_order::shuffle(std::vector<int>& order) {
    for (size_t i = order.size(); i > 1; --i) {
        size_t j = (size_t)(next() % i);
        int t = order[i - 1];
        order[i - 1] = order[j];
        order[j] = t;
    }
}
