#ifndef BRISKO_INFERENCE_MATH_MODE_H
#define BRISKO_INFERENCE_MATH_MODE_H

// Which implementation the inference routines run. Both switches are read
// by every worker and set only between jobs (in practice: by tests).
//
// brisko_reference_math: true runs the plain loops with the standard
// library's exp and log, exactly as written in the reference algorithm; the
// faster paths are tested against it. Default false.
extern bool brisko_reference_math;

// brisko_vector_math: the four-lane kernels (AVX2 and FMA) for the
// recursions and the marginal exponentials. Starts true exactly when the
// processor supports both; never set it true otherwise. When false (and
// brisko_reference_math false) the batched lattice and gradient run with
// the plain recursions and the standard library's exp and log.
extern bool brisko_vector_math;

inline bool use_vector_kernels() { return !brisko_reference_math && brisko_vector_math; }

#endif
