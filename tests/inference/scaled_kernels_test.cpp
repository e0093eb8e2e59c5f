// The four-lane scaled-domain row kernels against the plain loops on every
// length of a partly filled last vector: the element-wise kernels give the
// same bits, the others agree closely, and none writes past its row (guard
// cells follow every output).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "inference/math_mode.h"
#include "inference/scaled_kernels.h"

namespace {

const double guard = -12345.0;  // value of the cells after an output row
const int guard_cells = 5;

// n random values in (0.01, 2), then the guard cells.
std::vector<double> row(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> u(0.01, 2.0);
    std::vector<double> v(n + guard_cells, guard);
    for (int i = 0; i < n; ++i) v[i] = u(rng);
    return v;
}

// Both outputs hold n values, equal bit for bit (exact) or within 1e-14
// relative, followed by untouched guard cells.
void expect_rows(const std::vector<double>& plain, const std::vector<double>& vec, int n, bool exact,
                 const char* what) {
    for (int i = 0; i < n; ++i) {
        if (exact) EXPECT_EQ(vec[i], plain[i]) << what << " n " << n << " cell " << i;
        else EXPECT_NEAR(vec[i], plain[i], 1e-14 * std::fabs(plain[i])) << what << " n " << n << " cell " << i;
    }
    for (int i = n; i < n + guard_cells; ++i) {
        EXPECT_EQ(plain[i], guard) << what << " n " << n;
        EXPECT_EQ(vec[i], guard) << what << " n " << n;
    }
}

}  // namespace

TEST(ScaledKernels, VectorFormsMatchThePlainLoopsAndStayInTheirRows) {
    if (!vector_math_usable()) GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937 rng(5);
    for (int n = 1; n <= 13; ++n) {
        const std::vector<double> x = row(rng, n), start = row(rng, n);
        std::vector<double> out[2];
        for (bool vec : {false, true}) {
            out[vec] = start;
            scaled::add_row(out[vec].data(), x.data(), n, 1.0, vec);
        }
        expect_rows(out[0], out[1], n, true, "add_row");
        for (bool vec : {false, true}) {
            out[vec] = start;
            scaled::multiply(out[vec].data(), n, 0.37, vec);
        }
        expect_rows(out[0], out[1], n, true, "multiply");
        for (bool vec : {false, true}) {
            out[vec].assign(n + guard_cells, guard);
            scaled::exp_shifted(x.data(), n, out[vec].data(), vec);
        }
        expect_rows(out[0], out[1], n, false, "exp_shifted");

        // Three rows of a table added at once: the bits of add_row after
        // add_row, with and without factors.
        const std::vector<double> table = row(rng, 3 * n + 2), factors = {0.5, -1.25, 3.0};
        const int fids[3] = {n + 2, 1, 2 * n + 2};
        for (bool vec : {false, true})
            for (const double* values : {(const double*)nullptr, factors.data()}) {
                std::vector<double> one_by_one = start, at_once = start;
                for (int k = 0; k < 3; ++k)
                    scaled::add_row(one_by_one.data(), table.data() + fids[k], n, values ? values[k] : 1.0, vec);
                scaled::add_rows(at_once.data(), n, table.data(), fids, values, 3, vec);
                expect_rows(one_by_one, at_once, n, true, "add_rows");
                // And one row into those three rows of the table.
                std::vector<double> into_each = table, scattered = table;
                for (int k = 0; k < 3; ++k)
                    scaled::add_row(into_each.data() + fids[k], x.data(), n, values ? values[k] : 1.0, vec);
                scaled::scatter_row(scattered.data(), n, fids, values, 3, x.data(), vec);
                expect_rows(into_each, scattered, 3 * n + 2, true, "scatter_row");
            }

        // n labels: an [n][n] pair block.
        const std::vector<double> pairs = row(rng, n * n), prev = row(rng, n), nodes = row(rng, n);
        for (bool vec : {false, true}) {
            out[vec] = row(rng, n * n);
            std::copy(start.begin(), start.begin() + n, out[vec].begin());  // the column factors
            scaled::pair_products(out[vec].data(), n, prev.data(), pairs.data(), vec);
        }
        expect_rows(out[0], out[1], n * n, true, "pair_products");
        // Added straight into a row: the bits of the products, then add_row.
        const std::vector<double> target = row(rng, n * n);
        for (bool vec : {false, true}) {
            std::vector<double> products = out[vec], fused = target;
            out[vec] = target;
            scaled::add_row(out[vec].data(), products.data(), n * n, 1.0, vec);
            scaled::add_pair_products(fused.data(), n, prev.data(), pairs.data(), start.data(), vec);
            expect_rows(out[vec], fused, n * n, true, "add_pair_products");
        }
        for (bool vec : {false, true}) {
            out[vec].assign(n + guard_cells, guard);
            scaled::forward_pairs(out[vec].data(), n, prev.data(), pairs.data(), nodes.data(), vec);
        }
        expect_rows(out[0], out[1], n, false, "forward_pairs");
        for (bool vec : {false, true}) {
            out[vec].assign(n + guard_cells, guard);
            scaled::backward_pairs(out[vec].data(), n, prev.data(), pairs.data(), vec);
        }
        expect_rows(out[0], out[1], n, false, "backward_pairs");
    }
}
