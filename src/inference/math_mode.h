#ifndef BRISKO_INFERENCE_MATH_MODE_H
#define BRISKO_INFERENCE_MATH_MODE_H

// True when the processor supports AVX2 and FMA (checked once; defined in
// inference/vector_math.cpp).
bool vector_math_usable();

// True when the process is held to the reference path: BRISKO_MATH=reference
// in the environment, or a build configured with -DBRISKO_MATH=reference.
// BRISKO_MATH=plain only turns the four-lane kernels off, as on a processor
// without AVX2 and FMA. Pins of trained weights are taken on the reference
// path, which does not depend on the processor.
bool reference_math_forced();

// Which implementation an engine's inference routines run. Each engine has
// its own; tests and benchmarks set it between sentences.
struct math_mode {
    // True runs the plain loops with the standard library's exp and log,
    // exactly as written in the reference algorithm; the faster paths are
    // tested against it.
    bool reference = reference_math_forced();

    // The four-lane kernels (AVX2 and FMA) for the recursions and the
    // marginal exponentials. Starts true exactly when the processor supports
    // both; never set it true otherwise. When false (and `reference` false)
    // the batched lattice and gradient run with the plain recursions and the
    // standard library's exp and log.
    bool vector = vector_math_usable();

    // The sum-product recursions (forward-backward, marginals, gradient) in
    // the scaled probability domain. False (or `reference`) runs them in the
    // log domain; a sentence whose scaling degenerates is computed again
    // there.
    bool scaled = true;

    bool vector_kernels() const { return !reference && vector; }
    bool scaled_domain() const { return !reference && scaled; }
};

#endif
