#ifndef BRISKO_TRAINING_TRAINING_ALGORITHM_H
#define BRISKO_TRAINING_TRAINING_ALGORITHM_H

// The training algorithms, numbered as the `algorithm` setting numbers them.
enum class training_algorithm { crf_l2 = 0, ap = 1, pa = 2, crf_l1 = 3 };

// The algorithm of a setting already checked to lie in 0 .. 3.
inline training_algorithm training_algorithm_of(int setting) { return static_cast<training_algorithm>(setting); }

// Likelihood training by L-BFGS (crf_l2, crf_l1), as opposed to the online
// learners (ap, pa).
inline bool is_likelihood(training_algorithm a) {
    return a == training_algorithm::crf_l2 || a == training_algorithm::crf_l1;
}

#endif
