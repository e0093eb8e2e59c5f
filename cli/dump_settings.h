#ifndef BRISKO_CLI_DUMP_SETTINGS_H
#define BRISKO_CLI_DUMP_SETTINGS_H

#include <string>

#include "brisko_crf.h"

// What dump prints. Its settings belong to the command line alone: the
// library never reads them, so they are not in its table.
struct dump_request {
    bool transitions = false;  // the transition matrix
    bool all = false;          // every feature and its weights
    int top = 0;               // the N largest and smallest state features per label
};

// A setting of the command line alone (dump's), or null: the library's
// settings are found with brisko_setting_find.
const brisko_setting_info* command_line_setting(const char* name);

// Stores the value text of the dump setting `name` in the request, as its
// kind converts it; other names are left alone.
void set_dump_setting(dump_request& request, const char* name, const std::string& value);

#endif
