#ifndef BRISKO_MODEL_SETTINGS_H
#define BRISKO_MODEL_SETTINGS_H

#include "model/version.h"

class CRF;

// The named settings of a job, in the order CRF::set_para compares them.
enum setting_kind { setting_real, setting_int, setting_flag };

// Accepted values: from min to max, each end excluded when marked open.
struct setting_range {
    double min, max;
    bool min_open, max_open;
};

// Training with algorithm a refuses a value outside the range when bit a of
// `refused_for` is set; the refusal is printed with `refusal`, a printf
// format whose one argument is the value, or the algorithm when
// `refusal_names_algorithm` is set.
struct setting_check {
    int refused_for;
    const char* refusal;
    bool refusal_names_algorithm;
};

// Which job reads a setting.
enum setting_use { used_by_training, used_by_tagging };

struct setting {
    const char* name;          // as passed to CRF::set_para
    setting_kind kind;         // conversion: atof (real) or atoi (int, flag)
    setting_use use;
    const char* default_text;  // the constructor's default, as text
    setting_range range;
    setting_check check;
    const char* help;          // one line for users; N or X stands for the value
    double CRF::*real_member;  // exactly one of the three is set
    int CRF::*int_member;
    bool CRF::*flag_member;
};

extern const setting settings_table[];
extern const int settings_count;

// The entry of `name`, or null.
const setting* find_setting(const char* name);

// Whether `value` lies in `range` (never for NaN).
bool in_range(const setting_range& range, double value);

// The value of `s` in `m`, as a double.
double setting_value(const CRF& m, const setting& s);

// Every setting of `m` to its default, converted as CRF::set_para does.
void apply_setting_defaults(CRF& m);

// False, with its refusal printed, when training `m` with its algorithm
// refuses the value of the setting `name`.
bool setting_usable(const CRF& m, const char* name);

// False, with the first refusal printed, when the settings of `m` would make
// a training run meaningless: the algorithm first, since the other checks
// depend on it, then the other settings in table order.
bool settings_usable(const CRF& m);

// `value` moved into the closed range of the integer setting `name`.
int clamp_setting(const char* name, int value);

#endif
