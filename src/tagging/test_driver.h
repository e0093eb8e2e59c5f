#ifndef BRISKO_TAGGING_TEST_DRIVER_H
#define BRISKO_TAGGING_TEST_DRIVER_H

#include <string>

#include "evaluation/chunk_eval.h"
#include "tagging/tagger.h"

struct crf_model;

// Tags every sentence of test_path ("-": standard input) with a loaded
// model, writes result_path ("-": standard output) and prints "label
// precision:" through the message sink. `options` decides the
// label sequences (nbest below 1 counts as 1), marginals and sequence
// probabilities; the rows are read with their gold label column. False when
// the test file cannot be opened or read, or the result file cannot be
// opened, written or closed (the precision is still printed then).
// What a run found, for hosts that want more than the printed lines.
struct test_outcome {
    double precision = 0.0;  // share of tokens whose best label is the gold label (NaN without tokens)
    std::string failure;     // the message of the first failure, or empty
    chunk_evaluator evaluation;  // filled when a report is asked for
};

// What a test run does beyond tagging: rows without a gold column (then no
// precision and no report), and the evaluation report after the precision.
struct test_report_options {
    bool no_gold = false;
    bool report = false;
    bool json = false;        // the report as JSON
    int scheme = scheme_iob2; // a chunk_scheme
    int data_format = 0;      // the test file's form (model/data_format.h)
};

bool test(const crf_model& model, const char* test_path, const char* result_path, const tag_options& options,
          test_outcome* outcome = nullptr, const test_report_options* report = nullptr);

#endif
