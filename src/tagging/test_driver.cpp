// The test driver: tags a column-formatted test file sentence by sentence,
// writes the result file and prints the label precision.
#include "tagging/test_driver.h"
#include "platform/messages.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/crf.h"
#include "model/line_utils.h"

namespace {

// One sentence of the test file. The containers keep their storage from
// sentence to sentence; only the first `rows` entries of `columns` are in use.
struct test_sentence {
    size_t rows = 0;
    std::vector<std::vector<std::string> > columns;                   // [row][column] texts as read
    std::vector<std::vector<std::vector<std::string> > > items;       // [rows][column][item] names
    std::vector<std::vector<std::vector<double> > > values;           // [rows][column][item] values
    std::vector<std::vector<std::string> > paths;                     // [path][row] label texts, best first
    std::vector<double> seq_probs;                                    // [path] sequence probabilities
    std::vector<std::vector<double> > marginals;                      // [row][label] marginals
};

// Counters of the whole run.
struct test_totals {
    long long tokens = 0;
    long long errors = 0;
};

// Appends `line` as the next row, split at every tab (empty columns kept).
void add_row(test_sentence& s, const std::string& line) {
    if (s.columns.size() <= s.rows) s.columns.resize(s.rows + 1);
    std::vector<std::string>& cols = s.columns[s.rows++];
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

// Splits a column on blanks, dropping empty items. With `split_values`
// (value mode, not the last column) each item is cut at its last colon into
// name and value; an item with an empty name is dropped, and an item without
// a colon keeps its whole text as the name with the value 0, as the training
// reader does.
void split_items(const std::string& text, bool value_mode, bool split_values,
                 std::vector<std::string>& names, std::vector<double>& values) {
    size_t count = 0;  // items kept so far; the strings of earlier sentences are reused
    values.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t blank = text.find(' ', start);
        size_t end = blank == std::string::npos ? text.size() : blank;
        if (end > start) {
            size_t len = end - start;
            double value = 0.0;
            if (split_values) {
                size_t colon = text.rfind(':', end - 1);
                if (colon != std::string::npos && colon >= start) {
                    if (colon == start) len = 0;
                    else {
                        len = colon - start;
                        // The value text ends at the blank or the end of the column.
                        value = colon + 1 < end ? strtod(text.c_str() + colon + 1, nullptr) : 0.0;
                    }
                }
            }
            if (len > 0) {
                if (names.size() <= count) names.emplace_back();
                names[count++].assign(text, start, len);
                if (value_mode) values.push_back(value);
            }
        }
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    names.resize(count);
}

// Turns the column texts into the item names (and values) the tagger reads.
void build_items(test_sentence& s, bool value_mode) {
    s.items.resize(s.rows);
    s.values.resize(s.rows);
    for (size_t r = 0; r < s.rows; ++r) {
        const std::vector<std::string>& cols = s.columns[r];
        s.items[r].resize(cols.size());
        if (value_mode) s.values[r].resize(cols.size());
        else s.values[r].clear();
        std::vector<double> unused;
        for (size_t c = 0; c < cols.size(); ++c) {
            bool split_values = value_mode && c + 1 < cols.size();
            split_items(cols[c], value_mode, split_values, s.items[r][c], value_mode ? s.values[r][c] : unused);
        }
    }
}

// Writes one token line: the echoed columns (at most `echo` of them, never
// more than the row has), the labels of every path, then the marginals.
void write_token(FILE* out, const test_sentence& s, size_t i, size_t echo, bool margin) {
    const std::vector<std::string>& cols = s.columns[i];
    const size_t shown = echo < cols.size() ? echo : cols.size();
    for (size_t c = 0; c < shown; ++c) {
        fputs(cols[c].c_str(), out);
        fputc('\t', out);
    }
    for (size_t k = 0; k < s.paths.size(); ++k) {
        if (k) fputc('\t', out);
        fputs(s.paths[k][i].c_str(), out);
    }
    if (margin && i < s.marginals.size())
        for (double p : s.marginals[i]) fprintf(out, "\t%g", p);
    fputc('\n', out);
}

// Tags the collected sentence, writes its block and counts its errors.
void process_sentence(CRF& model, test_sentence& s, FILE* out, bool margin, bool seqp,
                      test_totals& totals) {
    build_items(s, model.real_valued);
    s.paths.clear();
    s.seq_probs.clear();
    s.marginals.clear();
    model.tag(s.items, s.values, s.paths, s.seq_probs, s.marginals);

    if (out && seqp) {
        for (size_t k = 0; k < s.seq_probs.size(); ++k) fprintf(out, k ? "\t%g" : "%g", s.seq_probs[k]);
        fputc('\n', out);
    }
    const size_t echo = s.columns[0].size();
    totals.tokens += (long long)s.rows;
    for (size_t i = 0; i < s.rows; ++i) {
        // The gold label is the row's own last column, compared byte for byte.
        if (s.paths.empty() || s.paths[0][i] != s.columns[i].back()) ++totals.errors;
        if (out) write_token(out, s, i, echo, margin);
    }
    if (out) fputc('\n', out);
    s.rows = 0;
}

}  // namespace

void test(CRF* model, const char*, const char* test_path, const char* result_path, int margin, int seqp,
          int) {
    FILE* in = fopen(test_path, "r");
    if (!in) {
        say("can not open key_file: %s\n", test_path);
        return;
    }
    FILE* out = fopen(result_path, "w");
    if (!out) say("can not open result_file: %s (the results are not written)\n", result_path);
    // Decoding needs at least one label sequence to report.
    if (model->nbest < 1) model->nbest = 1;

    test_sentence sentence;
    test_totals totals;
    std::string line;
    while (read_trimmed_line(in, line)) {
        if (!line.empty()) add_row(sentence, line);
        else if (sentence.rows) process_sentence(*model, sentence, out, margin != 0, seqp != 0, totals);
    }
    if (sentence.rows) process_sentence(*model, sentence, out, margin != 0, seqp != 0, totals);

    fclose(in);
    if (out) fclose(out);
    // A file without tokens has no precision to report.
    if (totals.tokens == 0) say("label precision:nan\n");
    else say("label precision:%g\n", 1.0 - (double)totals.errors / (double)totals.tokens);
}
