// Line utilities shared by the template reader, the corpus reader and
// feature pruning. All work on zero-terminated byte strings.
#include "platform/line_utils.h"

#include <cstring>

// A carriage return without a line feed after it stays, unlike in read_trimmed_line.
void trim_line(char* line) {
    size_t n = strlen(line);
    if (n == 0 || line[n - 1] != '\n') return;
    line[n - 1] = '\0';
    if (n > 1 && line[n - 2] == '\r') line[n - 2] = '\0';
}

const char* catch_string(const char* src, const char* marker, std::string& out) {
    const char* hit = strstr(src, marker);
    if (!hit) {
        out.assign(src);
        return nullptr;
    }
    out.assign(src, hit - src);
    return hit + strlen(marker);
}

const char* catch_string(const char* src, const char* open, const char* close, std::string& out) {
    const char* start = strstr(src, open);
    if (!start) return nullptr;
    start += strlen(open);
    // Searching after the opening marker lets both markers be the same text.
    const char* end = strstr(start, close);
    if (!end) return nullptr;
    out.assign(start, end - start);
    return end + strlen(close);
}

// The pieces point into `line`, which must outlive them. Splitting "a,,b" at "," appends "a", ""
// and "b".
bool split_string(char* line, const char* sep, std::vector<char*>& out) {
    size_t sep_len = strlen(sep);
    // An empty separator would match at every position without advancing, so the loop below would
    // never end.
    if (sep_len == 0) {
        out.push_back(line);
        return false;
    }
    bool found = false;
    char* piece = line;
    while (char* hit = strstr(piece, sep)) {
        *hit = '\0';
        out.push_back(piece);
        piece = hit + sep_len;
        found = true;
    }
    out.push_back(piece);
    return found;
}

// Longer lines arrive in chunks of up to 4095 bytes: one of 5000 is appended as 4095, then 905
// once its line feed is dropped.
bool read_line(FILE* fp, std::string& line) {
    line.clear();
    char chunk[4096];
    bool got = false;
    while (fgets(chunk, sizeof(chunk), fp)) {
        got = true;
        size_t n = strlen(chunk);
        if (n > 0 && chunk[n - 1] == '\n') {
            line.append(chunk, n - 1);
            return true;
        }
        line.append(chunk, n);
    }
    // True for a last line that lacks a line feed; an empty line has already returned true above,
    // so false means nothing was read.
    return got;
}

bool read_trimmed_line(FILE* fp, std::string& line) {
    if (!read_line(fp, line)) return false;
    // Also drops a carriage return that ends the file with no line feed after it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}
