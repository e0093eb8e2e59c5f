/* Tagging from R: every sentence of a data frame with one tagger. */
#include "brisko_crf.h"
#include "r_model.h"
#include "r_text.h"
#include "r_utf8.h"

/* Where the results of all sentences go, token rows in input order. */
typedef struct tag_results {
    SEXP labels;        /* character [tokens * nbest]: column p is sequence p */
    double* marginals;  /* [tokens * label_count] column-major, or NULL */
    double* sequence_p; /* [sentences * nbest] column-major, or NULL */
    R_xlen_t tokens;
    R_xlen_t sentences;
    int nbest;
    int label_count;
    brisko_tagger* tagger;
    const brisko_tag_options* options;
} tag_results;

static void keep_sentence(const brisko_tagger* tagger, tag_results* out, R_xlen_t sentence,
                          R_xlen_t first, size_t rows) {
    size_t paths = brisko_tagger_path_count(tagger);
    for (int p = 0; p < out->nbest; ++p) {
        if (out->sequence_p)
            out->sequence_p[(R_xlen_t)p * out->sentences + sentence] =
                (size_t)p < paths ? brisko_tagger_probability(tagger, (size_t)p) : NA_REAL;
        for (size_t r = 0; r < rows; ++r) {
            const char* label = (size_t)p < paths ? brisko_tagger_label(tagger, (size_t)p, r) : NULL;
            SET_STRING_ELT(out->labels, (R_xlen_t)p * out->tokens + first + (R_xlen_t)r,
                           label ? r_string(label) : NA_STRING);
        }
    }
    if (!out->marginals) return;
    for (int l = 0; l < out->label_count; ++l)
        for (size_t r = 0; r < rows; ++r)
            out->marginals[(R_xlen_t)l * out->tokens + first + (R_xlen_t)r] =
                brisko_tagger_marginal(tagger, r, l);
}

/* Tags one sentence and keeps its results. */
static brisko_status tag_sentence(void* data, const r_sentences* s, R_xlen_t index,
                                  R_xlen_t first, size_t rows) {
    tag_results* out = (tag_results*)data;
    brisko_status st = brisko_tag(out->tagger, s->row_cells, rows, s->columns, out->options);
    if (st == BRISKO_OK) keep_sentence(out->tagger, out, index, first, rows);
    return st;
}

/* bytes: the model; cells, lengths, columns: the sentences (no gold column);
 * nbest: sequences wanted; marginals: nonzero for every label's marginal.
 * Returns list(labels [tokens x nbest], marginals [tokens x labels] or NULL,
 * probabilities [sentences x nbest] or NULL). */
SEXP brisko_r_tag(SEXP bytes, SEXP cells, SEXP lengths, SEXP columns, SEXP nbest,
                  SEXP marginals) {
    r_sentences s;
    r_sentences_init(&s, cells, lengths, columns);
    brisko_tag_options options = brisko_tag_options_default();
    options.nbest = Rf_asInteger(nbest);
    options.marginals = Rf_asLogical(marginals) == TRUE;
    options.probabilities = 1;
    if (options.nbest < 1 || options.nbest > 10000) Rf_error("predict: n must be in 1..10000");
    R_xlen_t tokens = XLENGTH(cells) / (R_xlen_t)s.columns;
    /* Every R vector is made before the library's handles, so no R error
     * can leave them behind. */
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SEXP labels = Rf_allocMatrix(STRSXP, (int)tokens, options.nbest);
    SET_VECTOR_ELT(out, 0, labels);
    SEXP probabilities = Rf_allocMatrix(REALSXP, (int)s.count, options.nbest);
    SET_VECTOR_ELT(out, 2, probabilities);
    brisko_model* model = r_model_load(bytes);
    int label_count = brisko_model_label_count(model);
    brisko_model_free(model);
    SEXP margins = R_NilValue;
    if (options.marginals) {
        margins = Rf_allocMatrix(REALSXP, (int)tokens, label_count);
        SET_VECTOR_ELT(out, 1, margins);
    }
    tag_results results = {labels, options.marginals ? REAL(margins) : NULL, REAL(probabilities),
                           tokens, s.count, options.nbest, label_count, NULL, &options};
    model = r_model_load(bytes);
    brisko_status st = brisko_tagger_new(model, &results.tagger);
    if (st == BRISKO_OK) st = r_sentences_each(&s, tag_sentence, &results);
    brisko_tagger_free(results.tagger);
    brisko_model_free(model);
    if (st != BRISKO_OK) r_fail("predict", brisko_last_error());
    UNPROTECT(1);
    return out;
}
