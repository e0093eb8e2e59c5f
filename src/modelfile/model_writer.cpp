// Placeholder: not built yet.
#include "model/crf.h"

bool CRF::write_model(char*, bool) { return false; }
