// Tagging sentences of attribute tokens: their attributes are the items of
// column 0 of a value-mode model (features/attribute_tokens.h).
#include "model/crf_model.h"
#include "tagging/tagger.h"

bool tagger::tag(const attribute_corpus& c, size_t s, const tag_options& options, tag_result& out,
                 std::string& error) {
    tag_options used = options;
    used.gold_column = false;
    if (usable({}, used, error) && (!model.real_valued || model.col_num != attribute_columns))
        error = "the model was trained on column tokens of " + std::to_string(model.col_num - 1) +
                " columns, not on attributes";
    // As for rows, the result keeps its storage unless there is nothing to
    // decode: a refusal, or a sentence of no tokens.
    if (!error.empty() || s >= c.sentences()) {
        out.paths.clear();
        out.path_probs.clear();
        out.marginals.clear();
        return error.empty();
    }
    attribute_items(c, s, items);
    build_items();
    decode(used, out);
    return true;
}
