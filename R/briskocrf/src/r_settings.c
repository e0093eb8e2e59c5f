/* The library's settings table, for R to check values before a job. */
#include "brisko_crf.h"
#include "r_text.h"

/* c(kind, min, max, min_open, max_open) of the setting called name; an R
 * error when the library has no such setting. */
SEXP brisko_r_setting(SEXP name) {
    brisko_setting_info info;
    if (brisko_setting_find(CHAR(STRING_ELT(name, 0)), &info) != BRISKO_OK)
        r_fail("settings", brisko_last_error());
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 5));
    REAL(out)[0] = info.kind;
    REAL(out)[1] = info.min;
    REAL(out)[2] = info.max;
    REAL(out)[3] = info.min_open;
    REAL(out)[4] = info.max_open;
    UNPROTECT(1);
    return out;
}
