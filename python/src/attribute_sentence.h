// Sentences of attribute tokens for the C interface: the attribute names,
// values and per-token counts that brisko_crf.attributes makes of feature
// dicts, as brisko_attributes records.
#ifndef BRISKO_PYTHON_ATTRIBUTE_SENTENCE_H
#define BRISKO_PYTHON_ATTRIBUTE_SENTENCE_H

#include <string>
#include <vector>

#include "common.h"

// One sentence, reused from sentence to sentence.
struct attribute_sentence {
    std::vector<std::string> names;       // [attributes] UTF-8 names, token after token
    std::vector<const char*> name_ptrs;   // [attributes] into names
    std::vector<double> values;           // [attributes]
    std::vector<brisko_attributes> rows;  // [tokens] into name_ptrs and values
    std::vector<std::string> labels;      // [tokens] with read(..., labels)
    std::vector<const char*> label_ptrs;  // [tokens] into labels

    // Reads names (strs), values (numbers) and counts (one per token, adding
    // up to the number of names); with `labels` (not None) one label per
    // token. ValueError when the counts do not fit.
    void read(py::handle names, py::handle values, py::handle counts, py::handle labels);
};


#endif
