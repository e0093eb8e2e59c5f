#ifndef BRISKO_INFERENCE_ROW_KERNELS_H
#define BRISKO_INFERENCE_ROW_KERNELS_H

// Row kernels of the log-domain recursions and of the marginal
// exponentials, four cells at a time with AVX2 and FMA. The engine calls
// them only when its math_mode::vector_kernels() is true, which requires
// vector_math_usable().
//
// A fold fills `count` cells; each cell has its own chain of `terms` log
// terms m = 0, 1, ...: the first term is stored unchanged and every later
// one is combined into the cell with log_add, in increasing m. This is the
// first-term-then-log_add rule of the plain recursions, run for several
// cells side by side; the value of each cell depends only on its own chain.

namespace rows {

// Term m of cell c: b[m * b_step] + v[m * v_step + c]. When `post` is not
// null, post[c] is added to each cell after its chain.
void fold_broadcast(double* cells, int count, int terms, const double* b, int b_step, const double* v,
                    int v_step, const double* post);

// Backward step over the transitions into the next position, one cell per
// label i of the current row, terms j = 0 .. L-1:
//   (next[j] + pairs[i * L + j]) + nodes[j]   when nodes is not null
//   next[j] + pairs[i * L + j]                 otherwise
// `scratch` ([L][L]) receives the pair block transposed, so that the terms of
// four cells are one contiguous load.
void fold_pairs_backward(double* cells, int L, const double* next, const double* pairs, const double* nodes,
                         double* scratch);

// Backward step of the general form with order D >= 2 (H = L^D, G = H / L):
// cell p = 0 .. H-1, terms c = 0 .. L-1: next[(p mod G) * L + c] + row[p * L + c].
void fold_general_backward(double* cells, int H, int L, const double* next, const double* row);

// Chain over x[0 .. n-1] into one value (log Z).
double fold_values(const double* x, int n);

// out[j] = exp((a[j] + b[j]) - log_z) for j < L.
void exp_node_margins(double* out, int L, const double* a, const double* b, double log_z);

// out[i * L + j] = exp((((pairs[i * L + j] + nodes[j]) + prev[i]) + b[j]) - log_z).
void exp_pair_margins(double* out, int L, const double* pairs, const double* nodes, const double* prev,
                      const double* b, double log_z);

// Tuple marginals of one general-form position, k = p * L + c:
// out[k] = exp(((row[k] + A_p) + back[(p mod G) * L + c]) - log_z) with
// A_p = prev[p] (prev not null) or init, and G = H / L; with H = 1 (order 0)
// the beta term is back[0].
void exp_tuple_margins(double* out, int L, int H, const double* row, const double* prev, double init,
                       const double* back, double log_z);

}  // namespace rows

#endif
