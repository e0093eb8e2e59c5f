// Template lines: parsing, sorting and the label structure derived from them.
#include <cstdint>
#include <string>
#include <vector>

#include "brisko_crf.h"
#include "fuzz_support.h"
#include "training/crf.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quiet_stdout();
    return 0;
}

namespace {

void count_line(void* data, size_t, const char*, const char*) { ++*static_cast<size_t*>(data); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Line by line through add_templet, in both forms.
    CRF model, unigram_bigram;
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<char> line(text.begin() + start, text.begin() + end);
        line.push_back('\0');
        std::vector<char> again = line;
        model.add_templet(line.data());
        unigram_bigram.add_templet(again.data(), templet_form::unigram_bigram);
        start = end + 1;
    }
    if (unigram_bigram.set_order()) {
        unigram_bigram.tag_num = 2;
        unigram_bigram.set_group();
        unigram_bigram.set_chain_type();
    }
    if (model.set_order()) {
        model.tag_num = 2;
        // Keep the group tables small: they hold tag_num^(order+1) entries per group.
        if (model.order <= 8) model.set_group();
        model.set_chain_type();
    }

    // The same bytes as a template file.
    static const std::string path = private_path("templates");
    write_bytes(path, data, size);
    CRF from_file;
    from_file.load_templet(const_cast<char*>(path.c_str()));

    // The hosts' check of the same text: a strict check refuses every line a
    // loose one refuses, and more only for numbers that are not numbers.
    size_t loose = 0, strict = 0;
    brisko_templates_check(text.c_str(), 0, count_line, &loose);
    brisko_templates_check(text.c_str(), 1, count_line, &strict);
    if (loose > strict) __builtin_trap();
    return 0;
}
