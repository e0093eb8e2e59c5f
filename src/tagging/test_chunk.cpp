// Chunks of a test run: reading sentences into them, and tagging one
// sentence of a chunk into its block of the result file.
#include "tagging/test_chunk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "features/crfsuite_reader.h"
#include "model/crf_model.h"
#include "platform/line_utils.h"
#include "platform/messages.h"

namespace {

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

// The next free sentence slot of the chunk, emptied of its lines.
chunk_sentence& open_sentence(test_chunk& chunk) {
    if (chunk.sentences.size() <= chunk.count) chunk.sentences.emplace_back();
    chunk_sentence& s = chunk.sentences[chunk.count];
    s.lines.clear();
    s.line_count = 0;
    s.attributes.clear();
    return s;
}

}  // namespace

test_reader::test_reader(FILE* in_, const crf_model& model_, bool gold_column_, int threads,
                         long long cells_per_token)
    : in(in_), model(model_), gold_column(gold_column_) {
    const int sized_for = std::max(1, std::min(threads, chunk_most_threads));
    most_sentences = chunk_sentences * (size_t)sized_for;
    most_tokens = std::min(chunk_tokens, chunk_cells / std::max(1LL, cells_per_token)) * sized_for;
    if (most_tokens < 1) most_tokens = 1;
}

void test_reader::read_attribute_lines(const char* path) {
    attribute_path = path;
    columns_checked = true;  // attribute lines have no columns to count
}

bool test_reader::add_line(chunk_sentence& s) {
    if (!attribute_path) {
        s.lines.append(line).push_back('\n');
        ++s.line_count;
        return true;
    }
    if (!add_crfsuite_token(line, s.attributes, why)) {
        say("%s, line %d: %s\n", attribute_path, line_no, why.c_str());
        return false;
    }
    // The row is the gold label alone: it is echoed and scored as the last
    // column of a column file is.
    s.lines.append(line, 0, line.find('\t')).push_back('\n');
    ++s.line_count;
    return true;
}

void test_reader::fill(test_chunk& chunk) {
    chunk.count = 0;
    chunk.tokens = 0;
    chunk.next.store(0);
    if (ended) return;
    chunk_sentence* open = nullptr;  // the sentence being collected
    for (;;) {
        const bool got = read_trimmed_line(in, line);
        if (got) ++line_no;
        if (got && !line.empty()) {
            if (!columns_checked) {
                check_columns(model, line, line_no, gold_column);
                columns_checked = true;
            }
            if (!open) open = &open_sentence(chunk);
            if (add_line(*open)) continue;
            // The sentence of the unreadable line is left out, and the file ends here.
            refused_line = true;
            ended = true;
            return;
        }
        // An empty line or the end of the file ends the open sentence;
        // further empty lines are ignored.
        if (open) {
            if (attribute_path) open->attributes.end_sentence();
            ++chunk.count;
            chunk.tokens += (long long)open->line_count;
            open = nullptr;
        }
        if (!got) {
            ended = true;
            return;
        }
        if (chunk.count >= most_sentences || chunk.tokens >= most_tokens) return;
    }
}

namespace {

// Appends the line [begin, end) as the next row, split at every tab (empty
// columns kept).
void add_row(chunk_sentence& s, const char* begin, const char* end) {
    if (s.spare.empty()) s.rows.emplace_back();
    else {
        s.rows.push_back(std::move(s.spare.back()));
        s.spare.pop_back();
    }
    std::vector<std::string>& cols = s.rows.back();
    size_t count = 0;
    for (const char* start = begin;;) {
        const char* tab = static_cast<const char*>(memchr(start, '\t', (size_t)(end - start)));
        const char* stop = tab ? tab : end;
        if (cols.size() <= count) cols.emplace_back();
        cols[count++].assign(start, (size_t)(stop - start));
        if (!tab) break;
        start = tab + 1;
    }
    cols.resize(count);
}

// The sentence's lines become its rows; the rows of its previous use keep
// their column strings for reuse.
void split_lines(chunk_sentence& s) {
    for (std::vector<std::string>& row : s.rows) s.spare.push_back(std::move(row));
    s.rows.clear();
    const char* p = s.lines.data();
    const char* end = p + s.lines.size();
    while (p < end) {
        const char* stop = static_cast<const char*>(memchr(p, '\n', (size_t)(end - p)));
        add_row(s, p, stop);
        p = stop + 1;
    }
}

// Appends the value as the %g conversion writes it.
void append_number(std::string& out, const char* format, double value) {
    char text[64];
    const int n = snprintf(text, sizeof(text), format, value);
    if (n > 0) out.append(text, (size_t)n < sizeof(text) ? (size_t)n : sizeof(text) - 1);
}

// Appends one token line: the echoed columns (at most `echo` of them, never
// more than the row has), the labels of every path, then the marginals.
void add_token(const crf_model& model, chunk_sentence& s, size_t i, size_t echo, bool margin) {
    const std::vector<std::string>& cols = s.rows[i];
    const size_t shown = echo < cols.size() ? echo : cols.size();
    for (size_t c = 0; c < shown; ++c) s.block.append(cols[c]).push_back('\t');
    const std::vector<std::vector<int> >& paths = s.result.paths;  // [path][row] label ids
    for (size_t k = 0; k < paths.size(); ++k) {
        if (k) s.block.push_back('\t');
        s.block.append(model.tags[paths[k][i]]);
    }
    if (margin && i < s.result.marginals.size())
        for (double p : s.result.marginals[i]) append_number(s.block, "\t%g", p);
    s.block.push_back('\n');
}

}  // namespace

void tag_sentence(const chunk_work& work, tagger& tg, chunk_sentence& s) {
    const crf_model& model = *work.model;
    const tag_options& options = work.options;
    split_lines(s);
    std::string error;
    const bool tagged = work.attribute_lines ? tg.tag(s.attributes, 0, options, s.result, error)
                                             : tg.tag(s.rows, options, s.result, error);
    if (!tagged) s.result.paths.clear();

    s.block.clear();
    s.errors = 0;
    if (work.write && options.path_probs) {
        const std::vector<double>& probs = s.result.path_probs;
        for (size_t k = 0; k < probs.size(); ++k) append_number(s.block, k ? "\t%g" : "%g", probs[k]);
        s.block.push_back('\n');
    }
    const size_t echo = s.rows[0].size();
    for (size_t i = 0; i < s.rows.size(); ++i) {
        // The gold label is the row's own last column, compared byte for byte.
        const char* best = s.result.paths.empty() ? "" : model.tags[s.result.paths[0][i]];
        if (options.gold_column && s.rows[i].back().compare(best) != 0) ++s.errors;
        if (work.write) add_token(model, s, i, echo, options.marginals);
    }
    if (work.write) s.block.push_back('\n');
}
