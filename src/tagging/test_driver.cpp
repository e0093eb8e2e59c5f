// The test driver: tags a column-formatted test file sentence by sentence,
// writes the result file and prints the label precision.
#include "tagging/test_driver.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/staged_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "features/crfsuite_reader.h"
#include "model/crf_model.h"
#include "model/data_format.h"
#include "platform/line_utils.h"

namespace {

// One sentence of the test file. Rows handed back after a sentence keep
// their column strings in `spare`, so the next sentences reuse them.
struct test_sentence {
    std::vector<std::vector<std::string> > rows;   // [row][column] texts as read
    std::vector<std::vector<std::string> > spare;  // rows of earlier sentences, for reuse
    tag_result result;                             // paths, probabilities and marginals
    // A CRFsuite test file: the sentence's attribute tokens, while every
    // row holds the gold label alone (so it is echoed and scored as the
    // last column of a column file is).
    bool attribute_lines = false;
    attribute_corpus attributes;
};

// Counters of the whole run.
struct test_totals {
    long long tokens = 0;
    long long errors = 0;
    chunk_evaluator* evaluation = nullptr;  // not owned; null: no report
};

bool is_stdio(const char* path) { return strcmp(path, "-") == 0; }

// Appends `line` as the next row, split at every tab (empty columns kept).
void add_row(test_sentence& s, const std::string& line) {
    if (s.spare.empty()) s.rows.emplace_back();
    else {
        s.rows.push_back(std::move(s.spare.back()));
        s.spare.pop_back();
    }
    std::vector<std::string>& cols = s.rows.back();
    size_t count = 0, start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        size_t end = tab == std::string::npos ? line.size() : tab;
        if (cols.size() <= count) cols.emplace_back();
        cols[count++].assign(line, start, end - start);
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    cols.resize(count);
}

// Empties the sentence, keeping its rows' storage for the next ones.
void clear_rows(test_sentence& s) {
    for (std::vector<std::string>& row : s.rows) s.spare.push_back(std::move(row));
    s.rows.clear();
    s.attributes.clear();
}

// Appends the token of a CRFsuite line: its attributes, and its label as the
// row. False with the reason.
bool add_attribute_row(test_sentence& s, const std::string& line, std::string& why) {
    if (!add_crfsuite_token(line, s.attributes, why)) return false;
    add_row(s, line.substr(0, line.find('\t')));
    return true;
}

// Writes one token line: the echoed columns (at most `echo` of them, never
// more than the row has), the labels of every path, then the marginals.
void write_token(FILE* out, const crf_model& model, const test_sentence& s, size_t i, size_t echo, bool margin) {
    const std::vector<std::string>& cols = s.rows[i];
    const size_t shown = echo < cols.size() ? echo : cols.size();
    for (size_t c = 0; c < shown; ++c) {
        fputs(cols[c].c_str(), out);
        fputc('\t', out);
    }
    const std::vector<std::vector<int> >& paths = s.result.paths;  // [path][row] label ids
    for (size_t k = 0; k < paths.size(); ++k) {
        if (k) fputc('\t', out);
        fputs(model.tags[paths[k][i]], out);
    }
    if (margin && i < s.result.marginals.size())
        for (double p : s.result.marginals[i]) fprintf(out, "\t%g", p);
    fputc('\n', out);
}

// Tags the collected sentence, writes its block and counts its errors.
void process_sentence(const crf_model& model, tagger& tg, const tag_options& options, test_sentence& s, FILE* out,
                      test_totals& totals) {
    std::string error;
    if (s.attribute_lines) s.attributes.end_sentence();
    const bool tagged = s.attribute_lines ? tg.tag(s.attributes, 0, options, s.result, error)
                                          : tg.tag(s.rows, options, s.result, error);
    if (!tagged) s.result.paths.clear();

    if (out && options.path_probs) {
        const std::vector<double>& probs = s.result.path_probs;
        for (size_t k = 0; k < probs.size(); ++k) fprintf(out, k ? "\t%g" : "%g", probs[k]);
        fputc('\n', out);
    }
    const size_t echo = s.rows[0].size();
    totals.tokens += (long long)s.rows.size();
    for (size_t i = 0; i < s.rows.size(); ++i) {
        // The gold label is the row's own last column, compared byte for byte.
        const char* best = s.result.paths.empty() ? "" : model.tags[s.result.paths[0][i]];
        if (options.gold_column && s.rows[i].back().compare(best) != 0) ++totals.errors;
        if (totals.evaluation) totals.evaluation->add_token(s.rows[i].back(), best);
        if (out) write_token(out, model, s, i, echo, options.marginals);
    }
    if (totals.evaluation) totals.evaluation->end_sentence();
    if (out) fputc('\n', out);
    clear_rows(s);
}

// The result stream: standard output for "-", else a new file beside the
// result path that replaces it only once complete, so that a run that fails
// keeps the old result. Null with the message said.
FILE* open_result(const char* result_path, platform::staged_file& staged) {
    if (is_stdio(result_path)) {
        FILE* out = platform::standard_output();
        if (!out)
            say("can not open result_file: %s (%s: the results are not written)\n", result_path, strerror(errno));
        return out;
    }
    std::string why;
    if (staged.open(result_path, "w", why)) return staged.stream();
    say("can not open result_file: %s (%s: the results are not written)\n", result_path, why.c_str());
    return nullptr;
}

// Finishes the result: standard output is only flushed, a file is closed
// and moved over the result path. False when a write, the close or the
// move failed.
bool close_result(FILE* out, const char* result_path, platform::staged_file& staged) {
    std::string why;
    if (!is_stdio(result_path)) why = staged.install();
    else if (fflush(out) != 0 || ferror(out)) why = strerror(errno ? errno : EIO);
    if (why.empty()) return true;
    say("can not write result_file: %s (%s)\n", result_path, why.c_str());
    return false;
}

// Warns once when the first token line's column count is not what the
// rows should have: the model's (with a gold label) or one fewer (without).
// A file of other widths tags, but its templates read the wrong columns;
// unlabelled text read as labelled would score its last observation column
// as the gold label.
void check_columns(const crf_model& model, const std::string& line, int line_no, bool gold) {
    const int columns = 1 + (int)std::count(line.begin(), line.end(), '\t');
    if (model.col_num < 2) return;  // a model made in memory, without a column count
    if (gold && columns == model.col_num - 1) {
        say("warning: line %d has %d columns, the model was trained on %d: the file looks unlabelled "
            "(tag it with --no-gold)\n",
            line_no, columns, model.col_num);
        return;
    }
    if (columns == model.col_num || columns == model.col_num - 1) return;
    say("warning: line %d has %d columns, the model was trained on %d\n", line_no, columns, model.col_num);
}

}  // namespace

namespace {

// The test file, or null with the message said. A folder opens but cannot
// be read: it is refused here, before the result file is touched.
FILE* open_test_file(const char* test_path) {
    FILE* in = is_stdio(test_path) ? stdin : fopen(test_path, "r");
    if (!in) {
        say("can not open key_file: %s (%s)\n", test_path, strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fileno(in), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(in);
        say("can not read key_file: %s (%s)\n", test_path, strerror(EISDIR));
        return nullptr;
    }
    return in;
}

void print_scores(const test_outcome& found, const test_report_options& report) {
    if (report.no_gold) return;
    say("label precision:%g\n", found.precision);
    if (!report.report) return;
    const std::string text = report.json ? found.evaluation.json() : found.evaluation.text();
    say("%s", text.c_str());
}

}  // namespace

bool test(const crf_model& model, const char* test_path, const char* result_path, const tag_options& options,
          test_outcome* outcome, const test_report_options* report) {
    test_outcome unused;
    test_outcome& found = outcome ? *outcome : unused;
    const test_report_options plain;
    const test_report_options& extras = report ? *report : plain;
    found.failure.clear();
    found.evaluation = chunk_evaluator(extras.scheme);
    FILE* in = open_test_file(test_path);
    if (!in) {
        found.failure = last_said_line();
        return false;
    }
    platform::staged_file staged;  // the result file until it is complete
    FILE* out = open_result(result_path, staged);
    if (!out) found.failure = last_said_line();
    tag_options used = options;
    used.gold_column = !extras.no_gold;
    // Decoding needs at least one label sequence to report.
    if (used.nbest < 1) used.nbest = 1;

    tagger tg(model);
    test_sentence sentence;
    sentence.attribute_lines = extras.data_format == format_crfsuite;
    test_totals totals;
    if (extras.report && !extras.no_gold) totals.evaluation = &found.evaluation;
    std::string line;
    int line_no = 0;
    bool columns_checked = sentence.attribute_lines;  // attribute lines have no columns to count
    bool usable = true;  // false after a CRFsuite line that cannot be read
    std::string why;
    while (usable && read_trimmed_line(in, line)) {
        ++line_no;
        if (!line.empty() && !columns_checked) {
            check_columns(model, line, line_no, used.gold_column);
            columns_checked = true;
        }
        if (line.empty()) {
            if (!sentence.rows.empty()) process_sentence(model, tg, used, sentence, out, totals);
        } else if (!sentence.attribute_lines) {
            add_row(sentence, line);
        } else if (!add_attribute_row(sentence, line, why)) {
            say("%s, line %d: %s\n", test_path, line_no, why.c_str());
            found.failure = last_said_line();
            usable = false;
        }
    }
    if (usable && !sentence.rows.empty()) process_sentence(model, tg, used, sentence, out, totals);

    const bool read = !ferror(in) && usable;
    if (in != stdin) fclose(in);
    if (!read && usable) {
        say("can not read key_file: %s\n", test_path);
        found.failure = last_said_line();
    }
    // A file without tokens has nothing to score: most likely the wrong
    // file, or an empty pipe. It fails, and like a test file that could not
    // be read to its end, leaves the old result.
    const bool empty = read && totals.tokens == 0;
    const bool written = out && read && !empty && close_result(out, result_path, staged);
    if (out && (!read || empty) && is_stdio(result_path)) fflush(out);
    if (empty) {
        say("no sentences in TEST: %s\n", test_path);
        if (found.failure.empty()) found.failure = last_said_line();
        return false;
    }
    if (out && !written && found.failure.empty()) found.failure = last_said_line();
    found.precision = totals.tokens == 0 ? NAN : 1.0 - (double)totals.errors / (double)totals.tokens;
    print_scores(found, extras);
    return read && written;
}
