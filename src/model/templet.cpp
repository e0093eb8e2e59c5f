// Feature templates: parsing one line, loading a template file, ordering.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/line_source.h"
#include "model/crf_model.h"
#include "platform/messages.h"
#include "platform/line_utils.h"

bool templet_cmp::operator()(const templet& a, const templet& b) const {
    for (size_t i = 0; i < a.y.size(); ++i) {
        if (i == b.y.size()) return true;  // b is a proper prefix of a: longer first
        if (a.y[i] != b.y[i]) return a.y[i] > b.y[i];
    }
    return false;
}

namespace {

// How far a cell row or a label offset may reach from the current token.
// Boundary texts and label tables grow with the reach, so an absurd value
// would exhaust memory instead of failing on its line.
const long max_reach = 1000;

// atoi-like conversion (leading blanks and a sign accepted, trailing text
// ignored, no digits give 0) that fails when the value is outside lo..hi.
bool to_int(const std::string& text, long lo, long hi, int& value) {
    long v = strtol(text.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    value = (int)v;
    return true;
}

// Reads the cells "%x[row,column]" of `line` into t.x. Returns the position
// after the last cell's "]" (the start of the line without cells), or null
// with `why` when a "%x[" lacks its "," and "]" after it, its row reaches
// beyond max_reach, or its column is negative.
const char* parse_cells(const char* line, templet& t, const char*& why) {
    const char* p = line;
    std::string row, column;
    while (const char* cell = strstr(p, "%x[")) {
        const char* after_row = catch_string(cell + 3, ",", row);
        const char* after_column = after_row ? catch_string(after_row, "]", column) : nullptr;
        if (!after_column) {
            why = "a %x[ cell without its ',' and ']'";
            return nullptr;
        }
        int r = 0, c = 0;
        if (!to_int(row, -max_reach, max_reach, r) || !to_int(column, 0, INT_MAX, c)) {
            why = "a cell row beyond 1000 tokens away or a negative column";
            return nullptr;
        }
        t.x.push_back(std::make_pair(r, c));
        p = after_column;
    }
    return p;
}

// Reads the label offsets "%y[offset]" from `p` on into t.y. False with `why`
// when there is none, the first lacks its "]", or one reaches beyond
// max_reach.
bool parse_offsets(const char* p, templet& t, const char*& why) {
    std::string offset;
    p = strstr(p, "%y[");
    while (p && (p = catch_string(p, "%y[", "]", offset)) != nullptr) {
        int y = 0;
        if (!to_int(offset, -max_reach, max_reach, y)) {
            why = "a label offset beyond 1000 tokens away";
            return false;
        }
        t.y.push_back(y);
    }
    if (t.y.empty()) why = "no label offset %y[...] after the cells";
    return !t.y.empty();
}

// Offsets must be strictly increasing and none may be positive: the label
// structure indexes labels at t + offset for offsets in -order..0.
bool offsets_valid(const std::vector<int>& y) {
    for (size_t i = 0; i < y.size(); ++i) {
        if (y[i] > 0) return false;
        if (i > 0 && y[i] <= y[i - 1]) return false;
    }
    return true;
}

// The label offsets of a unigram/bigram line: (0) for "U...", (-1, 0) for
// "B...". Null when it is one, else why not.
const char* unigram_bigram_offsets(const char* line, templet& t) {
    if (strstr(line, "%y[")) return "a label offset %y[...] in a unigram/bigram line";
    if (line[0] == 'U') t.y = {0};
    else if (line[0] == 'B') t.y = {-1, 0};
    else return "neither a unigram (U...) nor a bigram (B...) line";
    return nullptr;
}

// Parses a template line of the form into t; null when it is usable, else
// why not.
const char* parse_templet(const char* line, templet_form form, templet& t) {
    const char* why = nullptr;
    const char* rest = parse_cells(line, t, why);
    if (!rest) return why;
    if (form == templet_form::unigram_bigram) return unigram_bigram_offsets(line, t);
    if (!parse_offsets(rest, t, why)) return why;
    if (!offsets_valid(t.y)) return "label offsets that do not increase to at most %y[0]";
    return nullptr;
}

// True when `text` is a whole number as written, blanks around it allowed:
// what to_int reads without dropping anything.
bool plain_number(const std::string& text) {
    size_t i = text.find_first_not_of(' ');
    if (i != std::string::npos && (text[i] == '-' || text[i] == '+')) ++i;
    const size_t digits = i == std::string::npos ? i : text.find_first_not_of("0123456789", i);
    if (i == std::string::npos || digits == i) return false;
    return digits == std::string::npos || text.find_first_not_of(' ', digits) == std::string::npos;
}

// True when every number of the cells and offsets of `line` is plain: a
// parsed line may still hold "%x[a,b]", which reads as %x[0,0].
bool numbers_plain(const char* line) {
    std::string row, column, offset;
    const char* p = line;
    while (const char* cell = strstr(p, "%x[")) {
        const char* after_row = catch_string(cell + 3, ",", row);
        const char* after_column = after_row ? catch_string(after_row, "]", column) : nullptr;
        if (!after_column || !plain_number(row) || !plain_number(column)) return false;
        p = after_column;
    }
    while ((p = catch_string(p, "%y[", "]", offset)) != nullptr)
        if (!plain_number(offset)) return false;
    return true;
}

}  // namespace

std::string templet_text(const templet& t) {
    std::string text;
    for (const auto& cell : t.x)
        text += "%x[" + std::to_string(cell.first) + "," + std::to_string(cell.second) + "]";
    for (int y : t.y) text += "%y[" + std::to_string(y) + "]";
    return text;
}

const char* templet_refusal(const char* line, bool strict, templet_form form) {
    if (line[0] == '\0' || line[0] == '#') return nullptr;
    templet t;
    const char* why = parse_templet(line, form, t);
    if (!why && strict && !numbers_plain(line)) why = "a cell or label offset number that is not a whole number";
    return why;
}

bool crf_model::add_templet(char* line) { return add_templet(line, templet_form::label_offsets); }

bool crf_model::add_templet(char* line, templet_form form) {
    if (line[0] == '\0' || line[0] == '#') return false;
    templet t;
    t.last_in_group = false;
    t.group = 0;
    if (parse_templet(line, form, t)) {
        // The first few are shown; load_templet counts the rest.
        if (++templet_errors <= shown_templet_errors) say("templet: %s incorrect\n", line);
        return false;
    }
    // Equal offset lists keep the order in which they were read.
    auto at = std::upper_bound(templets.begin(), templets.end(), t, templet_cmp());
    templets.insert(at, t);
    return true;
}

bool crf_model::load_templet(char* path) {
    file_lines templates(path);
    return load_templet(templates);
}

bool crf_model::load_templet(line_source& templates) {
    if (!templates.open()) {
        say("template file: %s not found\n", templates.name());
        return false;
    }
    // The whole file first: its form depends on every line.
    std::vector<std::string> lines;
    std::string line;
    while (templates.next(line)) lines.push_back(line);
    templates.close();
    const templet_file_form form = templet_form_of(lines);
    if (form.mixed) {
        say("template file: %s mixes two forms at line %zu: %s (%s); write every line in one form\n",
            templates.name(), form.mixed, lines[form.mixed - 1].c_str(), other_form_reason(form, lines).c_str());
        return false;
    }
    if (form.form == templet_form::unigram_bigram) say("templates read as unigram/bigram lines\n");
    templet_errors = 0;
    for (std::string& text : lines) add_templet(&text[0], form.form);
    if (templet_errors > shown_templet_errors)
        say("%d more incorrect templates not shown\n", templet_errors - shown_templet_errors);
    if (templets.empty()) {
        say("no templates in %s\n", templates.name());
        // Lines were given but none is a template: say what one looks like.
        if (templet_errors > 0)
            say("a template line ends in its label offsets, as %%x[0,0]%%y[0], or every line of the file is a "
                "unigram/bigram line, as U00:%%x[0,0] and B\n");
        return false;
    }
    return set_order();
}
