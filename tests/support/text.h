#ifndef BRISKO_TESTS_SUPPORT_TEXT_H
#define BRISKO_TESTS_SUPPORT_TEXT_H

#include <string>
#include <vector>

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// The tab-separated fields of one line (a dump row, a result row).
std::vector<std::string> tab_fields(const std::string& line);

#endif
