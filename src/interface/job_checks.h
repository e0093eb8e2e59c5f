#ifndef BRISKO_INTERFACE_JOB_CHECKS_H
#define BRISKO_INTERFACE_JOB_CHECKS_H

// What a job checks about its paths before it reads or writes anything, so
// that it fails at once with the reason instead of late or not at all. Each
// returns false after saying why.

// A training job: the template and corpus files (null when given in
// memory) must be readable, the model path must not be a folder, its folder
// must be writable, and the model path must name neither input.
bool training_paths_usable(const char* templates_path, const char* corpus_path, const char* model_path);

// A test job: the result path must name neither the model file (null for a
// model loaded from bytes) nor the test file, and the test file, when it
// exists, must be a readable file.
bool test_paths_usable(const char* model_path, const char* test_path, const char* result_path);

#endif
