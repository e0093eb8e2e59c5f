// C interface: the settings table, as hosts read it.
#include <string>

#include "interface/api_handles.h"
#include "model/settings.h"

namespace {

// The name, default text and help are copied as pointers, so the host reads the table's own text
// and must not free it.
brisko_setting_info info_of(const setting& s) {
    brisko_setting_info info;
    info.name = s.name;
    // Any kind other than real or int is reported as a flag.
    info.kind = s.kind == setting_real ? BRISKO_SETTING_REAL : s.kind == setting_int ? BRISKO_SETTING_INT
                                                                                      : BRISKO_SETTING_FLAG;
    // Only settings whose target is for_training are left out; every other target counts as usable
    // for tagging.
    info.for_tagging = s.target.object != for_training;
    info.default_text = s.default_text;
    info.min = s.range.min;
    info.max = s.range.max;
    info.min_open = s.range.min_open;
    info.max_open = s.range.max_open;
    info.help = s.help;
    return info;
}

}  // namespace

extern "C" {

int brisko_setting_count(void) { return settings_count; }

brisko_status brisko_setting_at(int i, brisko_setting_info* out) {
    // Valid indexes run from 0 to brisko_setting_count() - 1; a refused call leaves *out
    // untouched.
    if (!out || i < 0 || i >= settings_count) return api_fail(BRISKO_ERROR_ARGUMENT, "no such setting");
    *out = info_of(settings_table[i]);
    return api_ok();
}

brisko_status brisko_setting_find(const char* name, brisko_setting_info* out) {
    // A null name skips the lookup and is refused like an unknown one.
    const setting* s = name ? find_setting(name) : nullptr;
    if (!s || !out) return api_fail(BRISKO_ERROR_ARGUMENT, std::string("no such setting: ") + (name ? name : "(null)"));
    *out = info_of(*s);
    return api_ok();
}

}  // extern "C"
