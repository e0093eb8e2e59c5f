#ifndef BRISKO_PLATFORM_LINE_UTILS_H
#define BRISKO_PLATFORM_LINE_UTILS_H

#include <cstdio>
#include <string>
#include <vector>

// Removes a trailing line feed and, before it, a carriage return.
void trim_line(char* line);

// Copies the text before the first `marker` into `out` and returns the
// position just after the marker; without a marker copies all of `src` and
// returns null.
const char* catch_string(const char* src, const char* marker, std::string& out);

// Copies the text between the first `open` and the first `close` after it
// into `out` and returns the position after `close`; null (and `out`
// untouched) when either is missing.
const char* catch_string(const char* src, const char* open, const char* close, std::string& out);

// Splits `line` in place at every `sep`, appending the pieces (empty ones
// kept) to `out`. True when at least one separator was found.
bool split_string(char* line, const char* sep, std::vector<char*>& out);

// Reads one whole line of any length into `line` (without the line feed,
// which is dropped). False at the end of the file when nothing was read.
bool read_line(FILE* fp, std::string& line);

// read_line, then removes a carriage return left before the line feed, so
// lines ending in "\r\n" read like lines ending in "\n".
bool read_trimmed_line(FILE* fp, std::string& line);

#endif
