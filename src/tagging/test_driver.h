#ifndef BRISKO_TAGGING_TEST_DRIVER_H
#define BRISKO_TAGGING_TEST_DRIVER_H

class CRF;

// Tags every sentence of test_path with a loaded model, writes result_path
// and prints "label precision:" on standard output.
void test(CRF* model, const char* model_path, const char* test_path, const char* result_path,
          int margin, int seqp, int nbest);

#endif
