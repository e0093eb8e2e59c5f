#ifndef BRISKO_TESTS_SUPPORT_POS_BASELINE_H
#define BRISKO_TESTS_SUPPORT_POS_BASELINE_H

#include <string>

// The chunking baseline of CoNLL-2000 as a result file: every token of
// `test` (word, POS, label rows) gets, appended, the chunk label seen most
// often with its POS tag in `train` (the first in byte order on ties).
std::string pos_baseline(const std::string& train, const std::string& test);

#endif
