// C interface: checking a setting's value text against the settings table
// before it is stored, so that a host can refuse a bad value when it is given.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "interface/api_handles.h"
#include "model/settings.h"

namespace {

// "0..3", ">0", ">=1" for the reason of a refusal.
std::string range_text(const setting& s) {
    char buf[64];
    if (s.kind == setting_real || s.range.max >= INT_MAX)
        snprintf(buf, sizeof(buf), s.range.min_open ? ">%g" : ">=%g", s.range.min);
    else
        snprintf(buf, sizeof(buf), "%g..%g", s.range.min, s.range.max);
    return buf;
}

// The value of `text` as the kind of `s`; false when it is not one.
bool parse_value(const setting& s, const char* text, double& v) {
    char* end = nullptr;
    errno = 0;
    if (s.kind == setting_real) {
        v = strtod(text, &end);
        return end != text && !*end && errno != ERANGE && std::isfinite(v);
    }
    long n = strtol(text, &end, 10);
    v = (double)n;
    return end != text && !*end && errno != ERANGE && n >= INT_MIN && n <= INT_MAX;
}

}  // namespace

extern "C" brisko_status brisko_setting_check(const char* name, const char* value) {
    if (!name || !value) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_setting_check: null argument");
    const setting* s = find_setting(name);
    if (!s) return api_fail(BRISKO_ERROR_ARGUMENT, std::string("unknown setting: ") + name);
    double v;
    if (!parse_value(*s, value, v))
        return api_fail(BRISKO_ERROR_ARGUMENT, std::string(name) + ": not " +
                                                   (s->kind == setting_real ? "a number" : "a whole number") + ": '" +
                                                   value + "'");
    if (!in_range(s->range, v))
        return api_fail(BRISKO_ERROR_ARGUMENT,
                        std::string(name) + ": " + value + " is out of range (" + range_text(*s) + ")");
    return api_ok();
}
