#ifndef BRISKO_INFERENCE_MODEL_VIEW_H
#define BRISKO_INFERENCE_MODEL_VIEW_H

#include "inference/lattice_view.h"

struct crf_model;

// What the inference routines read of a model for tagging: its sizes, label
// structure, weights and map, pointing into `m`. The training job adds its
// transition table and the likelihood flag to the same view.
lattice_view view_of(const crf_model& m);

#endif
