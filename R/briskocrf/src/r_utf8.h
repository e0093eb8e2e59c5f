/* UTF-8 text between R and the library. */
#ifndef BRISKOCRF_R_UTF8_H
#define BRISKOCRF_R_UTF8_H

#include <stddef.h>
#include <Rinternals.h>

/* The length of the longest prefix of text[0 .. n) that is valid UTF-8
 * (n when all of it is): no stray continuation byte, no overlong form, no
 * surrogate, nothing past U+10FFFF. */
size_t r_utf8_prefix(const char* text, size_t n);
/* An R string of the library's text: marked UTF-8 when it is valid UTF-8,
 * else marked "bytes", so that R never takes bytes of another encoding for
 * UTF-8 text. */
SEXP r_string(const char* text);
SEXP r_string_n(const char* text, size_t n);

#endif
