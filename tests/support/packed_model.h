#ifndef BRISKO_TESTS_SUPPORT_PACKED_MODEL_H
#define BRISKO_TESTS_SUPPORT_PACKED_MODEL_H

#include <string>

#include "training/crf.h"

// The five-sentence corpus of the training tests, blanks for tabs.
extern const char* const corpus5;

// Templates of every chain type, and a pruned model, for the training tests.
struct template_case {
    const char* name;
    const char* templates;
    int chain_type;   // what set_chain_type derives from them
    int freq_thresh;  // 1: prunes features seen once
};
extern const template_case template_cases[4];

// `text` with every blank turned into a tab.
std::string tabbed(std::string text);

// Reads templates and corpus through the class interface and packs the data
// for `threads` workers, with deterministic nonzero weights (the collecting
// weight of a pruned model at 0). Writes t.tpl and train.txt in the current
// directory.
void packed_model(CRF& m, const std::string& templates, const std::string& corpus, int threads,
                  int freq_thresh = 0);

#endif
