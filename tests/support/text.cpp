/*
 * Splits with getline, which keeps empty fields inside the text but drops one at the end:
 * "a\t\tb\t" gives "a", "" and "b".
 */
#include "support/text.h"

#include <sstream>

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

}  // namespace

std::vector<std::string> lines_of(const std::string& text) { return split(text, '\n'); }

std::vector<std::string> tab_fields(const std::string& line) { return split(line, '\t'); }
