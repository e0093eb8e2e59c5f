/* Training from R: sentences and templates in memory, settings by name, the
 * model given back as its bytes. */
#include <string.h>

#include "brisko_crf.h"
#include "r_text.h"

static void check_interrupt(void* unused) {
    (void)unused;
    R_CheckUserInterrupt();
}

/* Abandons training at the next iteration when the user has pressed
 * Ctrl-C: data is the trainer's stop flag, so no model is made of the
 * weights reached. R_ToplevelExec keeps R's jump from crossing the
 * library's frames. */
static int stop_on_interrupt(void* data, int iteration, double objective, double diff,
                             long long active) {
    (void)iteration; (void)objective; (void)diff; (void)active;
    if (R_ToplevelExec(check_interrupt, NULL)) return 0;
    *(volatile int*)data = 1;
    return 1;
}

static brisko_status set_all(brisko_trainer* trainer, SEXP names, SEXP values) {
    for (R_xlen_t i = 0; i < XLENGTH(names); ++i) {
        brisko_status st = brisko_trainer_set(trainer, CHAR(STRING_ELT(names, i)),
                                              CHAR(STRING_ELT(values, i)));
        if (st != BRISKO_OK) return st;
    }
    return BRISKO_OK;
}

static brisko_status add_sentence(void* trainer, const r_sentences* s, R_xlen_t index,
                                  R_xlen_t first, size_t rows) {
    (void)index; (void)first;
    return brisko_trainer_add_sentence((brisko_trainer*)trainer, s->row_cells, rows, s->columns);
}

/* cells, lengths, columns: the sentences (labels in the last column);
 * templates: the text of a template file; names, values: settings.
 * Returns list(model = raw bytes, transcript = the training messages). */
SEXP brisko_r_train(SEXP cells, SEXP lengths, SEXP columns, SEXP templates, SEXP names,
                    SEXP values) {
    r_sentences s;
    r_sentences_init(&s, cells, lengths, columns);
    if (TYPEOF(names) != STRSXP || TYPEOF(values) != STRSXP || XLENGTH(names) != XLENGTH(values))
        Rf_error("settings: names and values must be character vectors of one length");
    const char* template_text = Rf_translateCharUTF8(STRING_ELT(templates, 0));
    r_text transcript = {NULL, 0, 0};
    volatile int interrupted = 0;
    brisko_trainer* trainer = NULL;
    brisko_model* model = NULL;
    const char* failed = NULL;
    if (brisko_trainer_new(&trainer) != BRISKO_OK) failed = "trainer";
    else if (set_all(trainer, names, values) != BRISKO_OK) failed = "settings";
    else if (brisko_trainer_templates_text(trainer, template_text) != BRISKO_OK) failed = "templates";
    else if (r_sentences_each(&s, add_sentence, trainer) != BRISKO_OK) failed = "corpus";
    if (!failed) {
        brisko_trainer_set_messages(trainer, r_text_sink, &transcript);
        brisko_trainer_set_progress(trainer, stop_on_interrupt, (void*)&interrupted);
        brisko_trainer_set_stop_flag(trainer, &interrupted);
        if (brisko_trainer_train(trainer, &model) != BRISKO_OK && !interrupted) failed = "training";
    }
    brisko_trainer_free(trainer);
    if (failed) {
        r_text_free(&transcript);
        r_fail(failed, brisko_last_error());
    }
    if (interrupted) {
        brisko_model_free(model);
        r_text_free(&transcript);
        Rf_error("training interrupted");
    }
    const void* bytes = NULL;
    size_t size = 0;
    brisko_model_bytes(model, &bytes, &size);
    SEXP raw = PROTECT(Rf_allocVector(RAWSXP, (R_xlen_t)size));
    memcpy(RAW(raw), bytes, size);
    brisko_model_free(model);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, raw);
    SET_VECTOR_ELT(out, 1, r_text_take(&transcript));
    UNPROTECT(2);
    return out;
}
