#ifndef BRISKO_TRAINING_KEPT_SLOTS_OF_H
#define BRISKO_TRAINING_KEPT_SLOTS_OF_H

#include "inference/kept_slots.h"

class CRF;

// The kept slots of a training job whose features were pruned by frequency
// (packed, with its slot -> weight map; the collecting weight is the last).
// False, with `out` empty, without a map, or when some feature of the
// packed sentences does not start on a block of L slots or does not span
// whole blocks (the runs could not be found from its first slot).
bool find_training_kept_slots(const CRF& m, kept_slots& out);

#endif
