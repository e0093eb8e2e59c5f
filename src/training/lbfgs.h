#ifndef BRISKO_TRAINING_LBFGS_H
#define BRISKO_TRAINING_LBFGS_H

#include <cstddef>
#include <vector>

class parallel_team;
class job_folder;

// Limited-memory BFGS with a More-Thuente line search, driven by reverse
// communication: the caller evaluates f and g at x and calls optimize()
// while it returns 1.
class LBFGS {
public:
    int n;       // number of variables
    int m;       // correction pairs kept
    int iflag;   // 0: next call starts a minimisation; 1: inside a line search
    std::vector<double> alpha;  // [m] two-loop coefficients
    std::vector<double> rho;    // [m] 1 / (y_i . s_i)
    int k;                      // accepted steps
    bool converged;
    std::vector<double*> s;     // [m] -> [n] steps; slot k % m holds the current direction
    std::vector<double*> y;     // [m] -> [n] gradient differences
    double* w;                  // [n] work vector
    double stp1;
    double stp;
    int info;
    int bound;
    int nfev;
    int disk;       // 1: history in scratch files
    double* xold;   // [n] start point of the line search (owned, in-memory mode)
    double* block;  // [(2m + 1) n] w, s vectors, y vectors (owned, in-memory mode)
    const job_folder* folder;        // where the scratch files go, or null: the working directory
    bool scratch_failed;             // a scratch file could not be written or read: optimize() gave -1 for it
    parallel_team* team;             // threads for the vector loops, or null: the calling thread only
    std::vector<double> block_sums;  // [4m][parallel::dot_blocks(n)] per-block sums of products
    // The two-loop recursion on products: the vectors are read in two
    // passes, one for the products and one for the direction.
    std::vector<double> s_dot_g;        // [m] s_i . g of the current point, by slot
    std::vector<double> y_dot_g;        // [m] y_i . g
    std::vector<double> s_dot_y;        // [m][m] s_a . y_b, kept for slot a older than or equal to b
    std::vector<double> y_dot_y;        // [m][m] y_a . y_b, symmetric
    std::vector<double> s_coefficient;  // [m] alpha_i - beta_i: the direction's share of s_i
    double g_coefficient = 0.0;         // -gamma: its share of g
    std::vector<int> pair_order;        // [bound] slots of the pairs, newest first
    std::vector<const double*> term_vectors;  // [2 bound] y and s of each pair, newest first
    std::vector<double> term_factors;         // [2m] their coefficients, -gamma alpha_i and alpha_i - beta_i
    std::vector<double> norm_sums;  // [2][parallel::dot_blocks(n)] g.g and x.x per block, while block_sums takes the products
    bool products_ready = false;    // the accepted pair's pass also summed the products of the next direction
    bool dginit_ready = false;  // dginit_next holds g.d of the new direction
    double dginit_next = 0.0;

    // Line-search state, kept between calls.
    double stx, fx, dgx, sty, fy, dgy, stmin, stmax, width, width1;
    bool brackt, stage1;
    int infoc;
    double finit, dginit, dgtest, dg, ftest1;

    LBFGS();
    ~LBFGS();
    LBFGS(const LBFGS&) = delete;
    LBFGS& operator=(const LBFGS&) = delete;

    bool init(int n, int m, int disk);
    // 1: evaluate at x and call again; 0: converged; -1: failure (also when a
    // scratch file of the low-memory mode cannot be written or read).
    int optimize(double* x, double* f, double* g, int orthant, double* buf0, double* buf1);

    // Dot product of two [n] vectors, summed in fixed blocks (parallel::dot):
    // the same bits whatever the team and the memory mode.
    double dot(const double* a, const double* b);

    // n raw doubles to / from the file `name` (i < 0) or "name_i"; false,
    // with a message, when the file cannot be written or read completely.
    bool save(const double* v, const char* name, int i);
    bool load(double* v, const char* name, int i);

    // Steps of optimize(). Each returns -1 on failure.
    // Builds the search direction of iteration k into s[k % m] and copies g
    // into w; 0 when done.
    int next_direction(double* x, const double* g, double* buf0);
    // Parts of next_direction: the products with the vectors, the two loops
    // on them, and the direction as a sum of g and the pairs.
    int pair_products(double* x, const double* g, double* buf0);
    // The products of pass pair_products into block_sums, for the elements
    // [from, to) (in memory), and their totals into the tables.
    void product_chunk(const double* g, size_t from, size_t to);
    void store_products();
    // bound and the slots of the bound newest pairs, newest first, once
    // `accepted` steps are accepted.
    void order_pairs(int accepted);
    void two_loop_coefficients();
    int combine_direction(double* x, const double* g, double* buf0);
    // Starts or continues the line search along d from xold: 1 when x holds
    // a new trial point, 2 when the current point is accepted.
    int search(double* x, double f, const double* g, int orthant, const double* d,
               double* buf0, double* buf1);
    // Stores the accepted pair; 0 when converged, 1 to go on.
    int accept(double* x, const double* g, double* buf1);
    // Clamps and resets stp, then writes xold + stp d (orthant-wise when
    // asked) to x; with copy_start, xold = x first (the start of a search).
    void trial_point(double* x, const double* g, const double* d, double* start, int orthant,
                     bool copy_start);
};

#endif
