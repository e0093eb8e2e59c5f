// Placeholder: not built yet.
#include "model/crf.h"

bool CRF::train_likelihood(char*) { return false; }
