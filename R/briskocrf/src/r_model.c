/* Models from R: loaded from the bytes an R object holds, described. */
#include "r_model.h"

#include "r_text.h"
#include "r_utf8.h"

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
        SET_STRING_ELT(out, i, r_string(text ? text : ""));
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

/* Where brisko_model_top_weights hands its weights: vectors made beforehand. */
typedef struct weight_lists {
    SEXP features; /* character [count] */
    SEXP labels;   /* character [count] */
    double* weights; /* [count] */
    R_xlen_t used;
} weight_lists;

static void keep_weight(void* data, const char* feature, const char* labels, double weight) {
    weight_lists* w = (weight_lists*)data;
    SET_STRING_ELT(w->features, w->used, r_string(feature));
    SET_STRING_ELT(w->labels, w->used, r_string(labels));
    w->weights[w->used++] = weight;
}

/* list(feature, labels, weight) of the count largest weights of the model. */
SEXP brisko_r_top_weights(SEXP bytes, SEXP count) {
    int n = Rf_asInteger(count);
    if (n == NA_INTEGER || n < 0) Rf_error("top must be a count");
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    weight_lists w = {Rf_allocVector(STRSXP, n), NULL, NULL, 0};
    SET_VECTOR_ELT(out, 0, w.features);
    w.labels = Rf_allocVector(STRSXP, n);
    SET_VECTOR_ELT(out, 1, w.labels);
    SEXP weights = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(out, 2, weights);
    w.weights = REAL(weights);
    brisko_model* model = r_model_load(bytes);
    brisko_status st = brisko_model_top_weights(model, (size_t)n, keep_weight, &w);
    brisko_model_free(model);
    if (st != BRISKO_OK) r_fail("top features", brisko_last_error());
    for (int i = 0; i < 3; ++i) SET_VECTOR_ELT(out, i, Rf_xlengthgets(VECTOR_ELT(out, i), w.used));
    UNPROTECT(1);
    return out;
}
