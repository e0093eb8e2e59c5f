#ifndef BRISKOCRF_R_MODEL_H
#define BRISKOCRF_R_MODEL_H

#include <Rinternals.h>

#include "brisko_crf.h"

/* A model made from the bytes of a raw vector; an R error when they are not
 * a model. The caller frees it. */
brisko_model* r_model_load(SEXP bytes);

#endif
