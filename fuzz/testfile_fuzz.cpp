// Test file: tagged with a fixed small model, with n-best, marginals and sequence probabilities.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "training/crf.h"
#include "tagging/test_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quiet_stdout();
    // Trains during start-up, so the first input does not bear that cost; the target's own call
    // then just gets the stored path.
    sample_model();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string test_path = private_path("fuzzed_test.tsv");
    static const std::string result_path = private_path("fuzzed_result.txt");
    static CRF* model = nullptr;
    // Loaded on the first input and kept until the process ends, so only the test file varies. A
    // failed load aborts, since the model does not come from the input.
    if (!model) {
        model = new CRF();
        model->set_para("margin", "1");
        model->set_para("seqp", "1");
        model->set_para("nbest", "3");
        if (!model->load_model(const_cast<char*>(sample_model().c_str()))) abort();
    }
    write_bytes(test_path, data, size);
    tag_options options;
    options.nbest = 3;
    options.marginals = true;
    options.path_probs = true;
    test(*model, test_path.c_str(), result_path.c_str(), options);
    return 0;
}
