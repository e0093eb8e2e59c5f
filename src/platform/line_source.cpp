/*
 * Hands out input lines one at a time, from a file or from a string, and turns line numbers into
 * positions for messages.
 */
#include "platform/line_source.h"

#include "platform/line_utils.h"

std::string line_source::place(long line_no) const { return "line " + std::to_string(line_no); }

bool file_lines::open() {
    // Reopening starts at the first line again without leaking the earlier handle.
    close();
    fp = fopen(path.c_str(), "r");
    return fp != nullptr;
}

bool file_lines::next(std::string& line) { return fp && read_trimmed_line(fp, line); }

void file_lines::close() {
    if (fp) fclose(fp);
    fp = nullptr;
}

bool text_lines::next(std::string& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    line.assign(text, pos, end - pos);
    // May pass the end of the text: after "a\nb" pos is 4 with size 3, hence the >= test above.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::string sentence_lines::place(long line_no) const {
    long sentence = 1, token = 0;
    size_t pos = 0;
    for (long n = 1; n <= line_no && pos <= text.size(); ++n) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // An empty line (or one of a lone CR) ends the sentence before it.
        const bool empty = end == pos || (end == pos + 1 && text[pos] == '\r');
        if (empty && n < line_no) {
            // Repeated empty lines start no further sentence.
            if (token) ++sentence;
            token = 0;
        } else if (!empty) {
            ++token;
        }
        pos = end + 1;
    }
    return "sentence " + std::to_string(sentence) + ", token " + std::to_string(token);
}
