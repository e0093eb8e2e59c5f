// Item splitting and template expansion shared by training and tagging.
#include "features/feature_expander.h"

#include <cstdlib>
#include <cstring>

void begin_items(sentence_items& s, bool value_mode) {
    s.value_mode = value_mode;
    s.row_first.assign(1, 0);
    s.cell_first.assign(1, 0);
    s.text.clear();
    s.size.clear();
    s.value.clear();
}

namespace {

// Value of the text [begin, end) as atof reads it, converted from a
// terminated copy so that nothing past the item is read.
double item_value(sentence_items& s, const char* begin, const char* end) {
    if (begin == end) return 0.0;
    s.number.assign(begin, end - begin);
    return atof(s.number.c_str());
}

// Appends the item [begin, end) of a cell, cut at its last ':' when asked.
void add_item(sentence_items& s, const char* begin, const char* end, bool split_values) {
    const char* name_end = end;
    double v = 0.0;
    if (split_values) {
        const char* colon = end;
        while (colon > begin && colon[-1] != ':') --colon;
        if (colon > begin) {
            --colon;  // the last ':' of the item
            if (colon == begin) return;
            name_end = colon;
            v = item_value(s, colon + 1, end);
        }
    }
    s.text.push_back(begin);
    s.size.push_back((size_t)(name_end - begin));
    if (s.value_mode) s.value.push_back(v);
}

}  // namespace

void add_cell(sentence_items& s, const char* text, size_t size, bool split_values) {
    const char* end = text + size;
    const char* start = text;
    while (start < end) {
        const char* blank = static_cast<const char*>(memchr(start, ' ', (size_t)(end - start)));
        const char* stop = blank ? blank : end;
        if (stop > start) add_item(s, start, stop, split_values && s.value_mode);
        if (!blank) break;
        start = blank + 1;
    }
    s.cell_first.push_back(s.text.size());
}

void end_row(sentence_items& s) { s.row_first.push_back(s.cell_first.size() - 1); }

bool feature_expander::size_cells(const templet& tp, int t, const sentence_items& s) {
    const int n = s.rows();
    const size_t cells = tp.x.size();
    choice.assign(cells, 0);
    first.resize(cells);
    count.resize(cells);
    for (size_t j = 0; j < cells; ++j) {
        const int row = t + tp.x[j].first;
        first[j] = 0;
        count[j] = 1;
        if (row < 0 || row >= n) continue;
        const int c = tp.x[j].second;
        if (c < 0 || c >= s.columns(row)) return false;
        const size_t cell = s.row_first[row] + (size_t)c;
        first[j] = s.cell_first[cell];
        count[j] = s.cell_first[cell + 1] - first[j];
        if (count[j] == 0) return false;
    }
    return true;
}

double feature_expander::append_cell(const templet& tp, size_t j, int t, const sentence_items& s) {
    const int n = s.rows();
    const int row = t + tp.x[j].first;
    if (row < 0) {
        key += (*begin_marks)[-row - 1];
        return 1.0;
    }
    if (row >= n) {
        key += (*end_marks)[row - n];
        return 1.0;
    }
    const size_t k = first[j] + choice[j];
    key.append(s.text[k], s.size[k]);
    return s.value_mode ? s.value[k] : 1.0;
}

bool feature_expander::advance() {
    size_t j = choice.size();
    while (j > 0) {
        --j;
        if (++choice[j] < count[j]) return true;
        choice[j] = 0;
    }
    return false;
}
