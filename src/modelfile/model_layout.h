#ifndef BRISKO_MODELFILE_MODEL_LAYOUT_H
#define BRISKO_MODELFILE_MODEL_LAYOUT_H

#include <cstdint>
#include <string>

#include "model/crf_model.h"
#include "modelfile/model_io.h"

// The fields that the intermediate and the final model file share: version,
// templates, real-valued flag, labels, column count (fields 1-7), and the
// feature entries (string, feature id) that follow the feature count.

// Canonical text of a template: one %x[r,c] per cell, then one %y[o] per
// label offset, nothing else.
std::string canonical_text(const templet& t);

// True when every template text and label fits in a model string.
bool structure_fits(const crf_model& model);

// Writes fields 1-7 from the model object.
void write_structure(model_output& out, const crf_model& model);

// Reads fields 1-7 into the model object: each template through add_templet
// (every one must be accepted and the stored list must be canonical and in
// template order), set_order, the labels (strictly ascending) into tags and
// tag_pool, set_group, col_num. `real_flag` receives field 4 as stored.
// With `progress` the reader's lines "model version", "template number" and
// "tags number" are printed on the way. Returns an empty text on success,
// else what is wrong; the model object is then partly filled.
std::string read_structure(model_input& in, crf_model& model, int32_t& real_flag, bool progress);

// Reads one feature entry into `key` and `id`. The key must sort strictly
// after `prev` (unless `first`), start with a template index and ":", and
// the id must be non-negative; `slots` receives the number of weight slots
// the feature owns (L^m for its template). Empty text on success.
std::string read_feature(model_input& in, const crf_model& model, int index, bool first,
                         const std::string& prev, std::string& key, int32_t& id, long long& slots);

// printf-style text for a failure reason.
std::string format_reason(const char* format, ...);

#endif
