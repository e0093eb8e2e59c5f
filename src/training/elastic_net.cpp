// The elastic net's L2 gradient (see elastic_net.h).
#include "training/elastic_net.h"

void add_l2_gradient(double* g, const double* w, size_t begin, size_t end, double l2_sigma) {
    for (size_t j = begin; j < end; ++j) g[j] += w[j] / l2_sigma;
}
