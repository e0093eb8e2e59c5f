// CRFsuite data files (see crfsuite_reader.h).
#include "features/crfsuite_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/line_source.h"
#include "platform/messages.h"

namespace {

// The field as shown in a message: at most 40 bytes of it.
std::string shown(const char* field, size_t size) {
    const size_t most = 40;
    return size <= most ? std::string(field, size) : std::string(field, most) + "...";
}

// The weight text [begin, end) as a finite number, all of it read.
bool weight_of(const char* begin, const char* end, double& value) {
    if (begin == end) return false;
    const std::string text(begin, end);
    char* stop = nullptr;
    errno = 0;
    value = strtod(text.c_str(), &stop);
    return stop == text.c_str() + text.size() && errno != ERANGE && std::isfinite(value);
}

// Unescapes the attribute field [field, field + size) into the open name of
// `out`, then ends the attribute with its weight; false with the reason (the
// bytes appended are dropped with the open token). The name goes straight
// into the corpus so that a line costs no storage of its own.
bool parse_attribute(const char* field, size_t size, attribute_corpus& out, std::string& why) {
    std::string& name = out.names;
    const char* end = field + size;
    const char* p = field;
    for (; p < end && *p != ':'; ++p) {
        if (*p != '\\') {
            name.push_back(*p);
            continue;
        }
        if (p + 1 == end || (p[1] != ':' && p[1] != '\\')) {
            why = "a backslash in a name must be followed by ':' or '\\' (write \\\\ for a backslash)";
            return false;
        }
        name.push_back(*++p);
    }
    if (out.open_name_size() == 0) {
        why = "an empty attribute name";
        return false;
    }
    double value = 1.0;
    if (p < end && !weight_of(p + 1, end, value)) {
        why = "the weight after the first ':' that is not escaped is not a number (write \\: for a colon)";
        return false;
    }
    out.end_attribute(value);
    return true;
}

}  // namespace

bool add_crfsuite_token(const std::string& line, attribute_corpus& out, std::string& why) {
    size_t tab = line.find('\t');
    const size_t label_size = tab == std::string::npos ? line.size() : tab;
    int number = 0;  // of the attribute, from 1
    while (tab != std::string::npos) {
        const size_t start = tab + 1;
        tab = line.find('\t', start);
        const size_t size = (tab == std::string::npos ? line.size() : tab) - start;
        if (size == 0) continue;  // an empty field: two tabs in a row, or one at the end
        ++number;
        if (!parse_attribute(line.data() + start, size, out, why)) {
            why = "attribute " + std::to_string(number) + " (" + shown(line.data() + start, size) + "): " + why;
            out.drop_open_token();
            return false;
        }
    }
    out.end_token(line.data(), label_size);
    return true;
}

bool read_crfsuite(line_source& in, attribute_corpus& out) {
    out.clear();
    if (!in.open()) return false;
    std::string line, why;
    long line_no = 0;
    bool ok = true;
    while (ok && in.next(line)) {
        ++line_no;
        if (line.empty()) {
            out.end_sentence();
        } else if (line[0] == '\t') {
            say("%s, %s: empty label\n", in.name(), in.place(line_no).c_str());
            ok = false;
        } else if (!add_crfsuite_token(line, out, why)) {
            say("%s, %s: %s\n", in.name(), in.place(line_no).c_str(), why.c_str());
            ok = false;
        }
    }
    in.close();
    if (ok) out.end_sentence();
    else out.drop_open_sentence();
    return ok;
}
