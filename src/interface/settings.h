#ifndef BRISKO_INTERFACE_SETTINGS_H
#define BRISKO_INTERFACE_SETTINGS_H

class CRF;

// The named settings of a job, in the order CRF::set_para compares them.
enum setting_kind { setting_real, setting_int, setting_flag };

struct setting {
    const char* name;          // as passed to CRF::set_para
    setting_kind kind;         // conversion: atof (real) or atoi (int, flag)
    const char* default_text;  // the constructor's default, as text
    const char* help;          // one line for users
    double CRF::*real_member;  // exactly one of the three is set
    int CRF::*int_member;
    bool CRF::*flag_member;
};

extern const setting settings_table[];
extern const int settings_count;

// The entry of `name`, or null.
const setting* find_setting(const char* name);

#endif
