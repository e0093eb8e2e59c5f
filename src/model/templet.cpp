// Feature templates: parsing one line, loading a template file, ordering.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/crf.h"
#include "model/line_utils.h"

bool templet_cmp::operator()(const templet& a, const templet& b) const {
    for (size_t i = 0; i < a.y.size(); ++i) {
        if (i == b.y.size()) return true;  // b is a proper prefix of a: longer first
        if (a.y[i] != b.y[i]) return a.y[i] > b.y[i];
    }
    return false;
}

namespace {

// Reads the cells "%x[row,column]" of `line` into t.x. Returns the position
// after the last cell's "]" (the start of the line without cells), or null
// when a "%x[" lacks its "," and "]" after it, or names a negative column.
const char* parse_cells(const char* line, templet& t) {
    const char* p = line;
    std::string row, column;
    while (const char* cell = strstr(p, "%x[")) {
        const char* after_row = catch_string(cell + 3, ",", row);
        if (!after_row) return nullptr;
        const char* after_column = catch_string(after_row, "]", column);
        if (!after_column) return nullptr;
        int c = atoi(column.c_str());
        if (c < 0) return nullptr;
        t.x.push_back(std::make_pair(atoi(row.c_str()), c));
        p = after_column;
    }
    return p;
}

// Reads the label offsets "%y[offset]" from `p` on into t.y. False when
// there is none, or the first lacks its "]".
bool parse_offsets(const char* p, templet& t) {
    std::string offset;
    p = strstr(p, "%y[");
    if (!p) return false;
    while ((p = catch_string(p, "%y[", "]", offset)) != nullptr) t.y.push_back(atoi(offset.c_str()));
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

}  // namespace

bool CRF::add_templet(char* line) {
    if (line[0] == '\0' || line[0] == '#') return false;
    templet t;
    t.last_in_group = false;
    t.group = 0;
    const char* rest = parse_cells(line, t);
    if (!rest || !parse_offsets(rest, t) || !offsets_valid(t.y)) {
        printf("templet: %s incorrect\n", line);
        return false;
    }
    // Equal offset lists keep the order in which they were read.
    auto at = std::upper_bound(templets.begin(), templets.end(), t, templet_cmp());
    templets.insert(at, t);
    return true;
}

bool CRF::load_templet(char* path) {
    FILE* fp = fopen(path, "r");
    if (!fp) {
        printf("template file: %s not found\n", path);
        return false;
    }
    std::string line;
    while (read_trimmed_line(fp, line)) add_templet(&line[0]);
    fclose(fp);
    return set_order();
}
