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
