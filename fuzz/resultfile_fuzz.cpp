// Result file: scored by the evaluation report under every chunk scheme,
// as text and as JSON.
#include <cstdint>
#include <string>

#include "evaluation/chunk_eval.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = private_path("fuzzed_result.tsv");
    write_bytes(path, data, size);
    for (int scheme = scheme_iob2; scheme <= scheme_iobes; ++scheme) {
        chunk_evaluator evaluation(scheme);
        std::string error;
        if (!evaluate_file(path.c_str(), evaluation, error)) continue;
        if (evaluation.text().empty() || evaluation.json().empty()) abort();
    }
    return 0;
}
