// Placeholder: not built yet.
#include "model/crf.h"

bool CRF::check_training(char*) { return false; }
bool CRF::generate_features(char*) { return false; }
