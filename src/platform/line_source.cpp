#include "platform/line_source.h"

#include "platform/line_utils.h"

bool file_lines::open() {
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
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}
