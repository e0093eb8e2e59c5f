/* Glue between R and the library's C interface: text collected from the
 * library's message sink, and the cells of sentences handed to it. */
#ifndef BRISKOCRF_R_TEXT_H
#define BRISKOCRF_R_TEXT_H

#include <stddef.h>
#include <Rinternals.h>

#include "brisko_crf.h"

/* Text the library said, grown as it arrives. bytes[used] is always 0. */
typedef struct r_text {
    char* bytes;     /* [capacity] malloc'd, owned by this buffer */
    size_t used;     /* bytes filled, without the final 0 */
    size_t capacity; /* bytes allocated */
} r_text;

/* A message sink (brisko_message_sink) that appends to an r_text. */
void r_text_sink(void* data, const char* text);
/* The collected text as one R string (UTF-8), the buffer then freed. */
SEXP r_text_take(r_text* text);
void r_text_free(r_text* text);

/* Sentences as R gives them: cells is a character vector holding the token
 * rows one after the other, columns cells a row; lengths[s] is the number of
 * rows of sentence s. */
typedef struct r_sentences {
    SEXP cells;          /* character vector [rows * columns] */
    const int* lengths;  /* [count] rows of each sentence */
    R_xlen_t count;      /* sentences */
    size_t columns;      /* cells a row */
    const char** row_cells; /* [longest * columns] scratch, R_alloc'd */
} r_sentences;

/* Checks the shapes and allocates the scratch (R errors on a mismatch). */
void r_sentences_init(r_sentences* s, SEXP cells, SEXP lengths, SEXP columns);
/* What is done with sentence `index`: its cells are s->row_cells, its first
 * row is row `first` of all rows. BRISKO_OK to go on. */
typedef brisko_status (*r_sentence_job)(void* data, const r_sentences* s, R_xlen_t index,
                                        R_xlen_t first, size_t rows);
/* Runs job on every sentence in order; the first failing status, or OK. */
brisko_status r_sentences_each(r_sentences* s, r_sentence_job job, void* data);

/* An R error with the library's last message, prefixed by what failed. The
 * message is copied first, so the caller may free its handles before. */
void r_fail(const char* what, const char* message) __attribute__((noreturn));

#endif
