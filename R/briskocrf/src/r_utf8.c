/* UTF-8 between R and the library: the check of what goes in, and the mark
 * of what comes out. */
#include "r_utf8.h"

#include <limits.h>
#include <string.h>

size_t r_utf8_prefix(const char* text, size_t n) {
    const unsigned char* s = (const unsigned char*)text;
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        size_t length;
        unsigned char low = 0x80, high = 0xbf; /* range of the second byte */
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xc2 && c <= 0xdf) length = 2;
        else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            if (c == 0xe0) low = 0xa0;  /* overlong below */
            if (c == 0xed) high = 0x9f; /* surrogates above */
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            if (c == 0xf0) low = 0x90;  /* overlong below */
            if (c == 0xf4) high = 0x8f; /* past U+10FFFF above */
        } else return i;
        if (n - i < length || s[i + 1] < low || s[i + 1] > high) return i;
        for (size_t k = 2; k < length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xbf) return i;
        i += length;
    }
    return n;
}

SEXP r_string_n(const char* text, size_t n) {
    return Rf_mkCharLenCE(text, (int)n, r_utf8_prefix(text, n) == n ? CE_UTF8 : CE_BYTES);
}

SEXP r_string(const char* text) { return r_string_n(text, strlen(text)); }

/* c(element, byte, value) of the first string of x (a character vector,
 * every string UTF-8 or ASCII by now) whose bytes are not valid UTF-8, all
 * counted from 1; integer(0) when every string is valid. NA is skipped. */
SEXP brisko_r_utf8_fault(SEXP x) {
    if (TYPEOF(x) != STRSXP) Rf_error("text: a character vector is needed");
    for (R_xlen_t i = 0; i < XLENGTH(x); ++i) {
        SEXP cell = STRING_ELT(x, i);
        if (cell == NA_STRING) continue;
        size_t n = (size_t)LENGTH(cell);
        size_t valid = r_utf8_prefix(CHAR(cell), n);
        if (valid == n) continue;
        SEXP out = PROTECT(Rf_allocVector(INTSXP, 3));
        INTEGER(out)[0] = i < INT_MAX ? (int)i + 1 : NA_INTEGER;
        INTEGER(out)[1] = (int)valid + 1;
        INTEGER(out)[2] = (unsigned char)CHAR(cell)[valid];
        UNPROTECT(1);
        return out;
    }
    return Rf_allocVector(INTSXP, 0);
}
