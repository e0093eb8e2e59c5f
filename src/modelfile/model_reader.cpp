// Placeholder: not built yet.
#include "model/crf.h"

bool CRF::load_model(char*) { return false; }
