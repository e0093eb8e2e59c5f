// Model file: the reader, then tagging a fixed small test file with whatever loaded.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "training/crf.h"
#include "tagging/test_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quiet_stdout();
    write_text(private_path("model_test.tsv"), sample_corpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string model_path = private_path("fuzzed.model");
    static const std::string test_path = private_path("model_test.tsv");
    static const std::string result_path = private_path("model_result.txt");
    write_bytes(model_path, data, size);
    // A new object for each input, so nothing loaded from one file carries over to the next.
    CRF model;
    // Bytes that do not load as a model end the run normally, without tagging.
    if (model.load_model(const_cast<char*>(model_path.c_str()))) {
        tag_options options;
        // Two sequences, marginals and path probabilities are requested together, so one loaded
        // model goes through all three kinds of result.
        options.nbest = 2;
        options.marginals = true;
        options.path_probs = true;
        test(model, test_path.c_str(), result_path.c_str(), options);
    }
    return 0;
}
