/* Tagging a test file from R on several threads: what CWrapper_crf_test
 * does, with the test run's thread count. The result file and the
 * messages are those of one thread. */
#include "brisko_crf.h"
#include "r_text.h"

/* model, test, result: paths; margin, seqp, nbest, threads: the settings'
 * texts, checked by the caller against the settings table. The messages go
 * to the caller's capture, as those of the .C call do. */
SEXP brisko_r_test_file(SEXP model, SEXP test, SEXP result, SEXP margin, SEXP seqp, SEXP nbest,
                        SEXP threads) {
    brisko_model* m = NULL;
    if (brisko_model_load(CHAR(STRING_ELT(model, 0)), &m) != BRISKO_OK) return R_NilValue;
    brisko_tag_options options = brisko_tag_options_default();
    brisko_tag_options_set(&options, "margin", CHAR(STRING_ELT(margin, 0)));
    brisko_tag_options_set(&options, "seqp", CHAR(STRING_ELT(seqp, 0)));
    brisko_tag_options_set(&options, "nbest", CHAR(STRING_ELT(nbest, 0)));
    options.gold_column = 1;
    brisko_test_options run = brisko_test_options_default();
    brisko_test_options_set(&run, "threads", CHAR(STRING_ELT(threads, 0)));
    brisko_test_run(m, CHAR(STRING_ELT(test, 0)), CHAR(STRING_ELT(result, 0)), &options, &run, NULL, NULL);
    brisko_model_free(m);
    return R_NilValue;
}
