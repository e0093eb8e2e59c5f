#ifndef BRISKO_FEATURES_FEATURE_EXPANDER_H
#define BRISKO_FEATURES_FEATURE_EXPANDER_H

// Feature strings of one template at one position of a sentence, the same
// for training and for tagging: "%d:" with the template index, then per cell
// its text (an item of the cell, or the "B_%d" / "E_%d" mark of a row before
// or after the sentence) followed by the byte 0x01.

#include <cstddef>
#include <string>
#include <vector>

#include "model/templet.h"

// The items of one sentence, cell by cell. Item texts point into the
// caller's column texts, which must outlive the expansion. The storage is
// reused from sentence to sentence.
struct sentence_items {
    bool value_mode = false;             // items carry values (name:value)
    std::vector<size_t> row_first;       // [rows + 1] first cell of each row in cell_first
    std::vector<size_t> cell_first;      // [cells + 1] first item of each cell in text
    std::vector<const char*> text;       // [items] start of each item's name
    std::vector<size_t> size;            // [items] bytes of each item's name
    std::vector<double> value;           // [items] value mode: each item's value, else empty
    std::string number;                  // value text being converted

    int rows() const { return (int)row_first.size() - 1; }
    // Columns of row r.
    int columns(int r) const { return (int)(row_first[r + 1] - row_first[r]); }
};

// Empties `s` for a new sentence, keeping its storage.
void begin_items(sentence_items& s, bool value_mode);

// Appends the next cell of the current row: `text` [size] split on blanks,
// empty items dropped. With `split_values` each item is cut at its last ':'
// into name and value; an item whose name would be empty is dropped, an item
// without ':' keeps its whole text with the value 0. Without `split_values`
// (or outside value mode) every item is kept whole, with the value 0 in
// value mode.
void add_cell(sentence_items& s, const char* text, size_t size, bool split_values);

// Ends the current row; the next add_cell starts a new one.
void end_row(sentence_items& s);

// Writes the feature strings of one template at one position to a sink.
// A cell reads column c of row u only when that row has column c; a cell on
// a missing or empty column makes the template yield nothing there.
class feature_expander {
public:
    // The marks are read at expansion time: [k] the text of row -k-1 and of
    // row n+k.
    feature_expander(const std::vector<std::string>& begin_marks, const std::vector<std::string>& end_marks)
        : begin_marks(&begin_marks), end_marks(&end_marks) {}

    // Calls sink(key, value) for every feature string of template `index`
    // at position t, in odometer order over the cells' items, the last cell
    // varying fastest. `value` is the product of the chosen items' values
    // (boundary marks count 1; 1 outside value mode). `key` is valid only
    // during the call.
    template <class Sink>
    void expand(const templet& tp, int index, int t, const sentence_items& s, Sink&& sink);

    // The same strings in the same order, each appended to the end of `out`
    // (whatever it holds), then done(start, value) with the string's first
    // offset in out; done may change out before the next string.
    template <class Done>
    void append_keys(const templet& tp, int index, int t, const sentence_items& s, std::string& out, Done&& done);

private:
    // What one cell of the template offers at the current position.
    struct cell_choice {
        const std::string* mark;  // boundary text outside the sentence, else null
        size_t first;             // first item of the cell (inside the sentence)
        size_t count;             // items of the cell (1 for a boundary mark)
        size_t chosen;            // current item, counted from first
    };

    const std::vector<std::string>* begin_marks;
    const std::vector<std::string>* end_marks;
    std::string key;                    // feature string being built
    std::vector<std::string> prefixes;  // [template index] "%d:", made on first use
    std::vector<cell_choice> cells;     // [cells of the template] grows only

    const std::string& prefix(int index);
    // Fills cells[0 .. tp.x.size()); false when some cell has nothing to offer.
    bool size_cells(const templet& tp, int t, const sentence_items& s);
    // Advances the odometer over `used` cells; false once every combination was made.
    bool advance(size_t used);
};

inline const std::string& feature_expander::prefix(int index) {
    if ((size_t)index >= prefixes.size()) prefixes.resize((size_t)index + 1);
    std::string& p = prefixes[index];
    if (p.empty()) p = std::to_string(index) + ":";
    return p;
}

inline bool feature_expander::size_cells(const templet& tp, int t, const sentence_items& s) {
    const int n = s.rows();
    if (cells.size() < tp.x.size()) cells.resize(tp.x.size());
    for (size_t j = 0; j < tp.x.size(); ++j) {
        cell_choice& c = cells[j];
        const int row = t + tp.x[j].first;
        c.chosen = 0;
        c.first = 0;
        c.count = 1;
        c.mark = row < 0 ? &(*begin_marks)[-row - 1] : row >= n ? &(*end_marks)[row - n] : nullptr;
        if (c.mark) continue;
        const int col = tp.x[j].second;
        if (col < 0 || col >= s.columns(row)) return false;
        const size_t cell = s.row_first[row] + (size_t)col;
        c.first = s.cell_first[cell];
        c.count = s.cell_first[cell + 1] - c.first;
        if (c.count == 0) return false;
    }
    return true;
}

inline bool feature_expander::advance(size_t used) {
    for (size_t j = used; j > 0; --j) {
        cell_choice& c = cells[j - 1];
        if (++c.chosen < c.count) return true;
        c.chosen = 0;
    }
    return false;
}

template <class Sink>
void feature_expander::expand(const templet& tp, int index, int t, const sentence_items& s, Sink&& sink) {
    key.clear();
    append_keys(tp, index, t, s, key, [&](size_t, double v) {
        sink(key, v);
        key.clear();
    });
}

template <class Done>
void feature_expander::append_keys(const templet& tp, int index, int t, const sentence_items& s, std::string& out,
                                   Done&& done) {
    const std::string& head = prefix(index);
    if (tp.x.empty()) {
        const size_t start = out.size();
        out.append(head);
        done(start, 1.0);
        return;
    }
    if (!size_cells(tp, t, s)) return;
    const size_t used = tp.x.size();
    do {
        const size_t start = out.size();
        out.append(head);
        double v = 1.0;
        for (size_t j = 0; j < used; ++j) {
            const cell_choice& c = cells[j];
            if (c.mark) {
                out += *c.mark;
            } else {
                const size_t k = c.first + c.chosen;
                out.append(s.text[k], s.size[k]);
                if (s.value_mode) v *= s.value[k];
            }
            out += '\x01';
        }
        done(start, v);
    } while (advance(used));
}

#endif
