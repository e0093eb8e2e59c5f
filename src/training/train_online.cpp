// Placeholder: not built yet.
#include "model/crf.h"

bool CRF::train_online() { return false; }
