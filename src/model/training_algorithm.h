#ifndef BRISKO_MODEL_TRAINING_ALGORITHM_H
#define BRISKO_MODEL_TRAINING_ALGORITHM_H

// The training algorithms, numbered as the `algorithm` setting numbers them.
enum class training_algorithm { crf_l2 = 0, ap = 1, pa = 2, crf_l1 = 3, crf_sgd = 4 };

// The algorithm of a setting already checked to lie in 0 .. 4.
inline training_algorithm training_algorithm_of(int setting) { return static_cast<training_algorithm>(setting); }

// Likelihood training by L-BFGS (crf_l2, crf_l1), as opposed to the online
// learners (ap, pa) and stochastic gradient training (crf_sgd).
inline bool is_likelihood(training_algorithm a) {
    return a == training_algorithm::crf_l2 || a == training_algorithm::crf_l1;
}

// Algorithms that run thread_num workers.
inline bool uses_threads(training_algorithm a) { return is_likelihood(a) || a == training_algorithm::crf_sgd; }

#endif
