// C interface: tagging options, taggers and the test-file run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "interface/api_handles.h"
#include "interface/api_memory.h"
#include "platform/job_checks.h"
#include "model/settings.h"
#include "platform/messages.h"
#include "tagging/test_driver.h"

// The C options as the tagger's. nbest is moved into the range of its
// setting: below 1 asks for the best sequence, and more sequences than the
// range allows are not asked for (their lists would only exhaust memory).
tag_options api_tag_options(const brisko_tag_options* options) {
    tag_options o;
    // Null options mean the defaults: one best sequence, no marginals, no probabilities and no
    // gold column.
    brisko_tag_options given = options ? *options : brisko_tag_options_default();
    o.nbest = clamp_setting("nbest", given.nbest);
    o.marginals = given.marginals != 0;
    o.path_probs = given.probabilities != 0;
    o.gold_column = given.gold_column != 0;
    return o;
}

namespace {

// Token rows must be as wide as the model's: a row with a column more or
// less would be tagged from the wrong columns, or from none, in silence.
brisko_status width_usable(const brisko_tagger& t, size_t rows, size_t columns, const tag_options& o) {
    const int observed = brisko_model_column_count(&t.model);
    // An empty sentence has no row to compare, and a negative count gives no width to compare
    // with. This has to come before the cast to size_t below, which would turn -1 into a huge
    // width.
    if (rows == 0 || observed < 0) return BRISKO_OK;
    // With 2 observation columns, rows must have 2 cells, or 3 when the gold label column is
    // present.
    const size_t want = (size_t)observed + (o.gold_column ? 1 : 0);
    if (columns == want) return BRISKO_OK;
    std::string why = "rows of " + std::to_string(columns) + " columns: the model was trained on " +
                      std::to_string(observed) + " observation columns";
    if (o.gold_column) why += ", and the gold label column makes " + std::to_string(want);
    return api_fail(BRISKO_ERROR_INPUT, why);
}

// The rows of one sentence copied into the tagger, then tagged.
brisko_status tag_sentence(brisko_tagger* t, const char* const* cells, size_t rows, size_t columns,
                           const brisko_tag_options* options) {
    // The previous sentence's results go first, so after a refusal for width or a null cell the
    // accessors below report no paths and -1 rather than stale answers.
    t->result.paths.clear();
    t->result.path_probs.clear();
    t->result.marginals.clear();
    t->options = api_tag_options(options);
    const brisko_status width = width_usable(*t, rows, columns, t->options);
    if (width != BRISKO_OK) return width;
    t->rows.resize(rows);
    for (size_t r = 0; r < rows; ++r) {
        t->rows[r].resize(columns);
        for (size_t c = 0; c < columns; ++c) {
            // Cells lie row after row: with 3 columns, row 2, column 1 is cells[2 * 3 + 1], the
            // eighth pointer.
            const char* text = cells[r * columns + c];
            if (!text) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_tag: null cell");
            t->rows[r][c].assign(text);
        }
    }
    std::string error;
    if (!t->engine.tag(t->rows, t->options, t->result, error)) return api_fail(BRISKO_ERROR_INPUT, error);
    return api_ok();
}

}  // namespace

extern "C" {

brisko_tag_options brisko_tag_options_default(void) {
    brisko_tag_options o;
    o.nbest = 1;
    o.marginals = 0;
    o.probabilities = 0;
    o.gold_column = 0;
    return o;
}

brisko_status brisko_tag_options_set(brisko_tag_options* options, const char* name, const char* value) {
    if (!options || !name || !value) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_tag_options_set: null argument");
    // Starting from the current options keeps the values that `name` does not address. They are
    // written back only after set_setting succeeds, so a refused value changes nothing. The gold
    // column is not among these settings and keeps its value.
    tagging_settings given = {options->marginals != 0, options->probabilities != 0, options->nbest};
    std::string why;
    if (!set_setting(given, name, value, why)) return api_fail(BRISKO_ERROR_ARGUMENT, why);
    options->marginals = given.margin;
    options->probabilities = given.seqp;
    options->nbest = given.nbest;
    return api_ok();
}

brisko_status brisko_tagger_new(const brisko_model* model, brisko_tagger** out) {
    if (!model || !out) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_tagger_new: null argument");
    *out = nullptr;
    // *out is already null here and is assigned only once the constructor has finished, so a
    // failed construction leaves the host with null, not a half-made tagger.
    return guard_memory("making a tagger", [&] {
        *out = new brisko_tagger(*model);
        return api_ok();
    });
}

// Freeing null does nothing.
void brisko_tagger_free(brisko_tagger* tagger) { delete tagger; }

brisko_status brisko_tag(brisko_tagger* t, const char* const* cells, size_t rows, size_t columns,
                         const brisko_tag_options* options) {
    // Null cells are accepted when rows or columns is 0, since no cell is read then.
    if (!t || (!cells && rows && columns)) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_tag: null argument");
    // Keeps rows * columns, and so every cell index, from wrapping around: with 2 columns,
    // SIZE_MAX / 2 + 1 rows would multiply to 0. Testing columns first avoids a division by zero.
    if (columns && rows > SIZE_MAX / columns)
        return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_tag: a sentence of more cells than memory holds");
    return guard_memory("tagging", [&] { return tag_sentence(t, cells, rows, columns, options); });
}

size_t brisko_tagger_path_count(const brisko_tagger* t) { return t ? t->result.paths.size() : 0; }

int brisko_tagger_label_id(const brisko_tagger* t, size_t path, size_t row) {
    // Each path is checked against its own length; -1 stands for a null tagger or a position
    // outside the result.
    if (!t || path >= t->result.paths.size() || row >= t->result.paths[path].size()) return -1;
    return t->result.paths[path][row];
}

const char* brisko_tagger_label(const brisko_tagger* t, size_t path, size_t row) {
    // Relies on the id lookup for the null and bounds checks, so a bad position gives a null
    // label.
    int id = brisko_tagger_label_id(t, path, row);
    return id < 0 ? nullptr : brisko_model_label(&t->model, id);
}

double brisko_tagger_probability(const brisko_tagger* t, size_t path) {
    // Checked against path_probs, not paths: a path can exist without a probability, and -1 cannot
    // be mistaken for one.
    if (!t || path >= t->result.path_probs.size()) return -1.0;
    return t->result.path_probs[path];
}

double brisko_tagger_marginal(const brisko_tagger* t, size_t row, int label) {
    // The sign of label is tested before the cast, because -1 as a size_t would be a huge index.
    if (!t || row >= t->result.marginals.size() || label < 0 || (size_t)label >= t->result.marginals[row].size())
        return -1.0;
    return t->result.marginals[row][label];
}

brisko_status brisko_test_file(const brisko_model* model, const char* test_path, const char* result_path,
                               const brisko_tag_options* options, double* precision) {
    if (!model || !test_path || !result_path)
        return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_test_file: null argument");
    // A model without a recorded source path is passed on as null rather than as an empty string.
    const char* model_path = model->source_path.empty() ? nullptr : model->source_path.c_str();
    // The reason is taken from the last message said, so nothing that might say another may come
    // between the check and this call.
    if (!test_paths_usable(model_path, test_path, result_path)) return api_fail(BRISKO_ERROR_FILE, last_said_line());
    return guard_memory("testing", [&] {
        test_outcome outcome;
        if (!test(model->crf, test_path, result_path, api_tag_options(options), &outcome))
            return api_fail(BRISKO_ERROR_FILE, outcome.failure);
        // The precision is optional and is written only after a successful run; on failure the
        // host's variable keeps its old value.
        if (precision) *precision = outcome.precision;
        return api_ok();
    });
}

}  // extern "C"
