// C interface: tagging sentences of attribute tokens, and whether a model
// takes them.
#include <cmath>
#include <cstring>
#include <string>

#include "interface/api_handles.h"
#include "interface/api_memory.h"

// Why the attributes of `token` cannot be tagged ("attribute 2 has a null
// name"), or empty. No text is made for a usable token.
std::string attribute_fault(const brisko_attributes& token) {
    // A token without attributes passes even when `names` is null, since `names` is read only when
    // `count` is above zero.
    if (token.count && !token.names) return "null names";
    for (size_t k = 0; k < token.count; ++k) {
        const char* name = token.names[k];
        const char* why = nullptr;
        // The order matters: the name's first byte is read only once the name is known not to be
        // null, and a value is looked at only when its name is usable.
        if (!name) why = " has a null name";
        else if (!name[0]) why = " has an empty name";
        else if (token.values && !std::isfinite(token.values[k])) why = " has a value that is not a finite number";
        // The first faulty attribute ends the scan; its position is reported counting from one.
        if (why) return "attribute " + std::to_string(k + 1) + why;
    }
    return std::string();
}

namespace {

// Copies the tokens into the tagger's attribute sentence; why not, or empty.
std::string copy_tokens(brisko_tagger& t, const brisko_attributes* tokens, size_t rows) {
    attribute_corpus& c = t.attributes;
    // The corpus stays in the tagger between calls, so this drops the previous sentence, or the
    // part of one that a fault cut short.
    c.clear();
    for (size_t r = 0; r < rows; ++r) {
        const brisko_attributes& token = tokens[r];
        // A token is checked whole before anything of it is added, because the strlen below needs
        // names that are not null.
        const std::string fault = attribute_fault(token);
        if (!fault.empty()) return "token " + std::to_string(r + 1) + ": " + fault;
        for (size_t k = 0; k < token.count; ++k)
            c.add_attribute(token.names[k], strlen(token.names[k]), token.values ? token.values[k] : 1.0);
        c.end_token("", 0);
    }
    c.end_sentence();
    return std::string();
}

// Results are cleared before the first check, so a call refused here, or one with no rows, does
// not leave the previous sentence's paths to be read as its own.
brisko_status tag_tokens(brisko_tagger* t, const brisko_attributes* tokens, size_t rows,
                         const brisko_tag_options* options) {
    t->result.paths.clear();
    t->result.path_probs.clear();
    t->result.marginals.clear();
    t->options = api_tag_options(options);
    if (!brisko_model_takes_attributes(&t->model))
        return api_fail(BRISKO_ERROR_INPUT, "the model was trained on column tokens, not on attributes");
    const std::string fault = copy_tokens(*t, tokens, rows);
    if (!fault.empty()) return api_fail(BRISKO_ERROR_INPUT, fault);
    // No tokens is a success with an empty result; the engine is not run.
    if (rows == 0) return api_ok();
    std::string error;
    if (!t->engine.tag(t->attributes, 0, t->options, t->result, error)) return api_fail(BRISKO_ERROR_INPUT, error);
    return api_ok();
}

}  // namespace

extern "C" {

// Both conditions must hold, so a real-valued model with another column count is refused. A null
// model answers 0.
int brisko_model_takes_attributes(const brisko_model* model) {
    return model && model->crf.real_valued && model->crf.col_num == attribute_columns ? 1 : 0;
}

brisko_status brisko_tagger_tag_attributes(brisko_tagger* t, const brisko_attributes* tokens, size_t rows,
                                           const brisko_tag_options* options) {
    // Null `tokens` is accepted only together with zero rows.
    if (!t || (!tokens && rows)) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_tagger_tag_attributes: null argument");
    return guard_memory("tagging", [&] { return tag_tokens(t, tokens, rows, options); });
}

}  // extern "C"
