// C interface: test runs with test options, and the evaluation of result files.
#include <cstdlib>
#include <cstring>

#include "evaluation/chunk_eval.h"
#include "evaluation/result_layout.h"
#include "interface/api_handles.h"
#include "interface/api_memory.h"
#include "platform/job_checks.h"
#include "model/data_format.h"
#include "model/settings.h"
#include "platform/messages.h"
#include "tagging/test_driver.h"

namespace {

// Null options mean the defaults, and a nonzero C flag of whatever value counts as true. The
// scheme is copied unchecked, so a caller has to pass it through valid_scheme before using it.
test_report_options to_report_options(const brisko_test_options* options) {
    const brisko_test_options given = options ? *options : brisko_test_options_default();
    test_report_options o;
    o.no_gold = given.no_gold != 0;
    o.report = given.report != 0;
    o.json = given.json != 0;
    o.scheme = given.chunk_scheme;
    o.data_format = given.data_format;
    o.threads = given.threads;  // the test run moves it into its range (0: one)
    return o;
}

// Callers may pass a null `out` when they want no summary. The ratios are computed here from the
// evaluator's counts, so this must run after the evaluation has finished.
void fill_summary(const chunk_evaluator& e, brisko_eval_summary* out) {
    if (!out) return;
    out->tokens = e.tokens;
    out->accuracy = e.accuracy();
    out->gold = e.chunks.gold;
    out->predicted = e.chunks.predicted;
    out->correct = e.chunks.correct;
    out->precision = e.chunks.precision();
    out->recall = e.chunks.recall();
    out->f1 = e.chunks.f1();
}

// A plain range test: it relies on the scheme constants being consecutive, with scheme_iob2 the
// lowest and scheme_iobes the highest.
bool valid_scheme(int scheme) { return scheme >= scheme_iob2 && scheme <= scheme_iobes; }

// to_report_options copies the data format as a bare number with no translation, which is right
// only while both enums give these formats the same values. A change to one of them alone stops
// the build here.
static_assert((int)BRISKO_FORMAT_COLUMNS == (int)format_columns && (int)BRISKO_FORMAT_CRFSUITE == (int)format_crfsuite,
              "the C interface's data formats are the library's");

}  // namespace

extern "C" {

brisko_test_options brisko_test_options_default(void) {
    brisko_test_options o;
    o.no_gold = 0;
    o.report = 0;
    o.json = 0;
    o.chunk_scheme = scheme_iob2;
    o.data_format = BRISKO_FORMAT_COLUMNS;
    o.threads = 1;
    return o;
}

brisko_status brisko_test_options_set(brisko_test_options* options, const char* name, const char* value) {
    if (!options || !name || !value) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_test_options_set: null argument");
    // The settings are filled by position, so this list has to keep the order in which
    // evaluation_settings declares its fields.
    evaluation_settings given = {options->no_gold != 0, options->report != 0, options->json != 0,
                                 options->chunk_scheme, options->data_format,
                                 options->threads};
    std::string why;
    // A refused name or value returns before anything is copied back, so the caller's options stay
    // as they were.
    if (!set_setting(given, name, value, why)) return api_fail(BRISKO_ERROR_ARGUMENT, why);
    options->no_gold = given.no_gold;
    options->report = given.report;
    options->json = given.json;
    options->chunk_scheme = given.chunk_scheme;
    options->data_format = given.data_format;
    options->threads = given.threads;
    return api_ok();
}

brisko_status brisko_test_run(const brisko_model* model, const char* test_path, const char* result_path,
                              const brisko_tag_options* options, const brisko_test_options* test_options,
                              double* precision, brisko_eval_summary* summary) {
    if (!model || !test_path || !result_path) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_test_run: null argument");
    const test_report_options report = to_report_options(test_options);
    if (!valid_scheme(report.scheme)) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_test_run: unknown chunk scheme");
    // A model loaded from bytes or made by training has no source path; null stands for that
    // instead of an empty string.
    const char* model_path = model->source_path.empty() ? nullptr : model->source_path.c_str();
    // The error text is the last line said, so the path check has to say its reason before it
    // returns false.
    if (!test_paths_usable(model_path, test_path, result_path)) return api_fail(BRISKO_ERROR_FILE, last_said_line());
    return guard_memory("testing", [&] {
        test_outcome outcome;
        const bool ok = test(model->crf, test_path, result_path, api_tag_options(options), &outcome, &report);
        // The outputs are filled before `ok` is looked at, so after a failed run they hold what
        // the outcome had reached. If memory runs out, the guard returns without coming here and
        // they stay untouched.
        if (precision) *precision = outcome.precision;
        fill_summary(outcome.evaluation, summary);
        return ok ? api_ok() : api_fail(BRISKO_ERROR_FILE, outcome.failure);
    });
}

brisko_status brisko_eval_file(const char* result_path, const brisko_test_options* options,
                               brisko_eval_summary* summary) {
    if (!result_path) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_eval_file: null argument");
    // Of these options only the scheme, the data format and the JSON flag have an effect in this
    // call.
    const test_report_options report = to_report_options(options);
    if (!valid_scheme(report.scheme)) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_eval_file: unknown chunk scheme");
    chunk_evaluator evaluation(report.scheme);
    std::string error;
    result_layout layout;
    if (!evaluate_file(result_path, evaluation, error, &layout, report.data_format != format_crfsuite)) {
        // The reason goes both to the message sink and into the last error; the summary is left
        // unfilled.
        say("%s\n", error.c_str());
        return api_fail(BRISKO_ERROR_INPUT, error);
    }
    // The text report says which columns it scored when the file has more
    // than one label per token; the JSON report stays one object.
    if (!layout.plain() && !report.json)
        say("%s: a result written with %s: scoring the gold label against the best label sequence\n", result_path,
            layout.options().c_str());
    const std::string text = report.json ? evaluation.json() : evaluation.text();
    // The text is passed as an argument, not as the format, so a percent sign in a label is
    // printed as it is.
    say("%s", text.c_str());
    fill_summary(evaluation, summary);
    return api_ok();
}

}  // extern "C"
