/*
 * Keeps the settings of the dump command in one table that serves both description and storage. A
 * lookup by name finds the row; one caller gets its description, the other writes the converted
 * value through the row's member pointer into the request.
 */
#include "dump_settings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// One row per setting: its description, in the library's form, and where
// the request keeps it (one of the two members is set).
struct dump_setting {
    brisko_setting_info info;
    bool dump_request::*flag;
    int dump_request::*number;
};

const dump_setting dump_settings[] = {
    {{"dump_transitions", BRISKO_SETTING_FLAG, 1, "0", 0, 1, 0, 0,
      "print the transition matrix, labels as row and column heads"},
     &dump_request::transitions, nullptr},
    {{"dump_top", BRISKO_SETTING_INT, 1, "0", 0, INT_MAX, 0, 0,
      "print the N largest and smallest state features of every label"},
     nullptr, &dump_request::top},
    {{"dump_all", BRISKO_SETTING_FLAG, 1, "0", 0, 1, 0, 0, "print every feature and its weights as tab-separated text"},
     &dump_request::all, nullptr},
};

const dump_setting* find_dump_setting(const char* name) {
    // A null name matches no row, so both callers treat it like an unknown one.
    for (const dump_setting& s : dump_settings)
        if (name && strcmp(s.info.name, name) == 0) return &s;
    return nullptr;
}

}  // namespace

const brisko_setting_info* command_line_setting(const char* name) {
    const dump_setting* s = find_dump_setting(name);
    // The pointer leads into the static table, so it stays valid and the caller must not free it.
    return s ? &s->info : nullptr;
}

void set_dump_setting(dump_request& request, const char* name, const std::string& value) {
    const dump_setting* s = find_dump_setting(name);
    if (!s) return;
    // Any nonzero number turns a flag on: "2" gives true, "0" gives false.
    if (s->flag) request.*(s->flag) = atoi(value.c_str()) != 0;
    if (s->number) request.*(s->number) = atoi(value.c_str());
}
