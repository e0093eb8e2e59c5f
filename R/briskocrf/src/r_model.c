/* Models from R: loaded from the bytes an R object holds, described. */
#include "r_model.h"

#include "r_text.h"

brisko_model* r_model_load(SEXP bytes) {
    if (TYPEOF(bytes) != RAWSXP) Rf_error("model: the model bytes must be a raw vector");
    brisko_model* model = NULL;
    /* The loader's report ("model version", "lambda loaded") is not for R's
     * console; a failure's reason stays in brisko_last_error(). */
    r_text said = {NULL, 0, 0};
    brisko_set_message_sink(r_text_sink, &said);
    brisko_status st = brisko_model_load_bytes(RAW(bytes), (size_t)XLENGTH(bytes), &model);
    brisko_set_message_sink(NULL, NULL);
    r_text_free(&said);
    if (st != BRISKO_OK) r_fail("model", brisko_last_error());
    return model;
}

static SEXP strings(const brisko_model* model, int count,
                    const char* (*at)(const brisko_model*, int)) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, count));
    for (int i = 0; i < count; ++i) {
        const char* text = at(model, i);
        SET_STRING_ELT(out, i, Rf_mkCharCE(text ? text : "", CE_UTF8));
    }
    UNPROTECT(1);
    return out;
}

/* list(labels, templates, order, weights) of the model in bytes. */
SEXP brisko_r_model_info(SEXP bytes) {
    brisko_model* model = r_model_load(bytes);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
    SET_VECTOR_ELT(out, 0, strings(model, brisko_model_label_count(model), brisko_model_label));
    SET_VECTOR_ELT(out, 1, strings(model, brisko_model_template_count(model), brisko_model_template));
    SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(brisko_model_order(model)));
    SET_VECTOR_ELT(out, 3, Rf_ScalarReal((double)brisko_model_weight_count(model)));
    brisko_model_free(model);
    UNPROTECT(1);
    return out;
}
