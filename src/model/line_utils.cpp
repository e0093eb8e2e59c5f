// Placeholder: not built yet.
#include "model/line_utils.h"

void trim_line(char*) {}
// Returns null for any input and leaves the string argument as it was, as does the next overload.
const char* catch_string(const char*, const char*, std::string&) { return nullptr; }
const char* catch_string(const char*, const char*, const char*, std::string&) { return nullptr; }
bool split_string(char*, const char*, std::vector<char*>&) { return false; }
bool read_line(FILE*, std::string&) { return false; }
