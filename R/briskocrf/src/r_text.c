/*
 * Gathers the library's messages in a growing buffer and feeds it R's sentences one at a time.
 * r_sentences_init checks the shapes once, and the later walk indexes the cells without further
 * checks. Each sentence overwrites the same scratch array, so a job must be done with the cells
 * when it returns. Failures leave through an R error, which jumps past the C callers.
 */
#include "r_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "r_utf8.h"

void r_text_sink(void* data, const char* text) {
    r_text* t = (r_text*)data;
    size_t n = strlen(text);
    if (t->used + n + 1 > t->capacity) {
        /* Doubles from 4096: with 4000 bytes used, a text of 200 needs 4201, so 8192 are
           allocated. */
        size_t wanted = t->capacity ? t->capacity : 4096;
        while (wanted < t->used + n + 1) wanted *= 2;
        /* A failed realloc leaves the old block valid, so t->bytes is replaced only after the
           check. */
        char* grown = (char*)realloc(t->bytes, wanted);
        if (!grown) return; /* the transcript loses this piece; training goes on */
        t->bytes = grown;
        t->capacity = wanted;
    }
    memcpy(t->bytes + t->used, text, n + 1);
    t->used += n;
}

void r_text_free(r_text* text) {
    free(text->bytes);
    text->bytes = NULL;
    text->used = text->capacity = 0;
}

SEXP r_text_take(r_text* text) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, 1));
    SET_STRING_ELT(out, 0, r_string_n(text->bytes ? text->bytes : "", text->used));
    r_text_free(text);
    UNPROTECT(1);
    return out;
}

void r_sentences_init(r_sentences* s, SEXP cells, SEXP lengths, SEXP columns) {
    if (TYPEOF(cells) != STRSXP || TYPEOF(lengths) != INTSXP || Rf_length(columns) != 1)
        Rf_error("sentences: cells must be character, lengths integer");
    int cols = Rf_asInteger(columns);
    if (cols < 1) Rf_error("sentences: at least one column is needed");
    s->cells = cells;
    s->lengths = INTEGER(lengths);
    s->count = XLENGTH(lengths);
    s->columns = (size_t)cols;
    R_xlen_t total = 0;
    int longest = 0;
    for (R_xlen_t i = 0; i < s->count; ++i) {
        /* Catches NA as well, which R stores as the smallest int. */
        if (s->lengths[i] < 1) Rf_error("sentences: every sentence needs a token");
        total += s->lengths[i];
        if (s->lengths[i] > longest) longest = s->lengths[i];
    }
    /* Lengths 2 and 3 with 4 columns need exactly 20 cells. */
    if (total * (R_xlen_t)cols != XLENGTH(cells))
        Rf_error("sentences: %lld cells for %lld rows of %d columns", (long long)XLENGTH(cells),
                 (long long)total, cols);
    /* R reclaims this memory when the .Call ends, even by an error, so nobody frees it. */
    s->row_cells = (const char**)R_alloc((size_t)longest * s->columns, sizeof(const char*));
}

/* Points row_cells at the UTF-8 texts of sentence i, whose first row is
 * first; returns its rows. */
static size_t fill(r_sentences* s, R_xlen_t i, R_xlen_t first) {
    size_t rows = (size_t)s->lengths[i];
    /* With 4 columns, a sentence whose first row is 2 starts at cell 8. */
    R_xlen_t base = first * (R_xlen_t)s->columns;
    for (size_t k = 0; k < rows * s->columns; ++k) {
        SEXP cell = STRING_ELT(s->cells, base + (R_xlen_t)k);
        s->row_cells[k] = cell == NA_STRING ? "" : Rf_translateCharUTF8(cell);
    }
    return rows;
}

brisko_status r_sentences_each(r_sentences* s, r_sentence_job job, void* data) {
    R_xlen_t first = 0;
    for (R_xlen_t i = 0; i < s->count; ++i) {
        size_t rows = fill(s, i, first);
        brisko_status st = job(data, s, i, first, rows);
        if (st != BRISKO_OK) return st;
        first += (R_xlen_t)rows;
    }
    return BRISKO_OK;
}

/* Does not return, so callers free their handles first. Longer messages are cut to 2047 bytes. */
void r_fail(const char* what, const char* message) {
    char copy[2048];
    snprintf(copy, sizeof(copy), "%s", message && *message ? message : "unknown failure");
    Rf_error("%s: %s", what, copy);
}
