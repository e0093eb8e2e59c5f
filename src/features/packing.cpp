// Placeholder: not built yet.
#include "model/crf.h"

bool CRF::compress() { return false; }
