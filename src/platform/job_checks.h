#ifndef BRISKO_PLATFORM_JOB_CHECKS_H
#define BRISKO_PLATFORM_JOB_CHECKS_H

#include <string>

// What a job checks about its paths before it reads or writes anything, so
// that it fails at once with the reason instead of late or not at all. Each
// returns false after saying why.

// The files of a training job. Every one but the model is an input the
// model must not replace.
struct training_paths {
    const char* templates = nullptr;   // null when given in memory
    const char* corpus = nullptr;      // null when given in memory
    const char* holdout = nullptr;     // the held-out file, or null or empty: none
    const char* init_model = nullptr;  // the file of the starting model, or null or empty: none or from bytes
    const char* model = nullptr;       // the model to write
};

// A training job: the model path must not be empty nor name an input; the
// template, corpus and held-out files must be readable; the model must be
// one that can be put in place by a rename (platform::output_target), whose
// destination is given in `model_target`.
bool training_paths_usable(const training_paths& paths, std::string& model_target);

// A test job: no path may be empty; the result path must name neither the
// model file (null for a model loaded from bytes) nor the test file (for
// "-", standard input when it is a regular file) and must not be a FIFO, a
// device or a socket; the test file, when it exists, must be a readable
// file.
bool test_paths_usable(const char* model_path, const char* test_path, const char* result_path);

#endif
