// CRFsuite data files: the reader, then both corpus passes and feature
// extraction over the attribute sentences it read, with the attribute
// templates.
#include <cstdint>
#include <string>

#include "features/attribute_tokens.h"
#include "features/crfsuite_reader.h"
#include "fuzz_support.h"
#include "platform/line_source.h"
#include "training/attribute_reading.h"
#include "training/crf.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = private_path("data.crfsuite");
    write_bytes(path, data, size);
    file_lines in(path.c_str());
    attribute_corpus sentences;
    if (!read_crfsuite(in, sentences)) return 0;
    CRF model;
    const std::string templates = attribute_templates;
    text_lines lines(templates, "(attribute templates)");
    if (!model.load_templet(lines)) abort();
    model.set_chain_type();
    read_attribute_corpus(model, sentences);
    return 0;
}
