// Training corpus: both reader passes and feature extraction with a fixed template set.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "training/crf.h"
#include "training/job_steps.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quiet_stdout();
    // The templates are the same for every input, so they are written once here; the target
    // rebuilds this path from the same tag.
    write_text(private_path("corpus.tpl"), sample_templates);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string tpl = private_path("corpus.tpl");
    static const std::string corpus = private_path("corpus.tsv");
    write_bytes(corpus, data, size);
    CRF model;
    if (!model.load_templet(const_cast<char*>(tpl.c_str()))) abort();
    model.set_chain_type();
    // Features are generated only from a corpus the first pass accepted; a refused one is a normal
    // outcome, unlike a failed template load.
    if (corpus_reader_of(model).check_training(const_cast<char*>(corpus.c_str())))
        corpus_reader_of(model).generate_features(const_cast<char*>(corpus.c_str()));
    return 0;
}
