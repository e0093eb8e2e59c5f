/* The routines R calls: the library's two text-argument entry points for
 * .C, and the data-frame interface for .Call. */
#include <R_ext/Rdynload.h>

#include "brisko_crf.h"
#include "r_text.h"

/* Exported by the library (src/interface/entry.cpp). */
void CWrapper_crf_learn(char** templates, char** train, char** model, char** sigma,
                        char** freq_thresh, char** thread_num, char** max_iter, char** eta,
                        char** algorithm, char** depth, char** unused);
void CWrapper_crf_test(char** model, char** test, char** result, char** margin, char** seqp,
                       char** nbest);

void r_host_init(void);
SEXP brisko_r_train(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP brisko_r_tag(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP brisko_r_model_info(SEXP);
SEXP brisko_r_setting(SEXP);
SEXP brisko_r_top_weights(SEXP, SEXP);
SEXP brisko_r_utf8_fault(SEXP);
SEXP brisko_r_test_file(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);

/* What the library says on R's thread between begin and end. */
static r_text captured = {NULL, 0, 0};

/* Text left by a capture that never reached its end, say after an R error, is dropped here, so
   each capture starts empty. captured is static because the sink has to outlive this .Call. */
static SEXP brisko_r_capture_begin(void) {
    r_text_free(&captured);
    brisko_set_message_sink(r_text_sink, &captured);
    return R_NilValue;
}

/* The sink is detached before the text is taken, so no message can land in a buffer being freed.
   r_model_load sets and clears the sink too, so it must not run inside a capture. */
static SEXP brisko_r_capture_end(void) {
    brisko_set_message_sink(NULL, NULL);
    return r_text_take(&captured);
}

static SEXP brisko_r_version(void) { return Rf_mkString(brisko_version()); }

/* One STRSXP for each char** parameter; the length must agree with the 11 in c_methods. */
static R_NativePrimitiveArgType learn_types[11] = {STRSXP, STRSXP, STRSXP, STRSXP,
                                                   STRSXP, STRSXP, STRSXP, STRSXP,
                                                   STRSXP, STRSXP, STRSXP};
static R_NativePrimitiveArgType test_types[6] = {STRSXP, STRSXP, STRSXP, STRSXP, STRSXP, STRSXP};

static const R_CMethodDef c_methods[] = {
    {"CWrapper_crf_learn", (DL_FUNC)&CWrapper_crf_learn, 11, learn_types},
    {"CWrapper_crf_test", (DL_FUNC)&CWrapper_crf_test, 6, test_types},
    {NULL, NULL, 0, NULL}};

/* The cast to DL_FUNC hides the signature, so the number here is what R checks a call against; it
   must equal the count of SEXP parameters. */
static const R_CallMethodDef call_methods[] = {
    {"brisko_r_train", (DL_FUNC)&brisko_r_train, 6},
    {"brisko_r_tag", (DL_FUNC)&brisko_r_tag, 6},
    {"brisko_r_model_info", (DL_FUNC)&brisko_r_model_info, 1},
    {"brisko_r_setting", (DL_FUNC)&brisko_r_setting, 1},
    {"brisko_r_top_weights", (DL_FUNC)&brisko_r_top_weights, 2},
    {"brisko_r_utf8_fault", (DL_FUNC)&brisko_r_utf8_fault, 1},
    {"brisko_r_test_file", (DL_FUNC)&brisko_r_test_file, 7},
    {"brisko_r_capture_begin", (DL_FUNC)&brisko_r_capture_begin, 0},
    {"brisko_r_capture_end", (DL_FUNC)&brisko_r_capture_end, 0},
    {"brisko_r_version", (DL_FUNC)&brisko_r_version, 0},
    {NULL, NULL, 0}};

/* R finds this function by its name, R_init_ plus the package's name, and runs it on loading.
   r_host_init comes first so that brisko_host_console knows R's thread. */
void R_init_briskocrf(DllInfo* dll) {
    r_host_init();
    R_registerRoutines(dll, c_methods, call_methods, NULL, NULL);
    /* Only routines in the two tables can be called by name; a new one must be added there. */
    R_useDynamicSymbols(dll, FALSE);
}
