#include "learn_notes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brisko_crf.h"

namespace {

// The value text given for `setting`, the last one given winning; null when
// it was not given.
const char* given(const parsed_command& cmd, const char* setting) {
    const char* value = nullptr;
    for (const auto& s : cmd.settings)
        if (strcmp(s.first, setting) == 0) value = s.second.c_str();
    return value;
}

}  // namespace

void print_learn_notes(const parsed_command& cmd) {
    const char* algorithm = given(cmd, "algorithm");
    if (!algorithm) return;
    // The settings table numbers the algorithms: 1 ap, 2 pa.
    const std::string a = algorithm;
    if (a != "1" && a != "2") return;
    const char* name = a == "1" ? "ap" : "pa";
    if (!given(cmd, "max_iter")) {
        brisko_setting_info info;
        const char* passes = brisko_setting_find("max_iter", &info) == BRISKO_OK ? info.default_text : "?";
        printf("%s runs %s passes over the corpus, the default of -i/--max-iter, and does not stop sooner\n", name,
               passes);
    }
    // One thread is what these algorithms use anyway: only more is ignored.
    const char* threads = given(cmd, "thread_num");
    if (threads && atoi(threads) > 1) printf("-p/--threads is ignored: %s trains on one thread\n", name);
}
