// Placeholder: not built yet.
#include "model/crf.h"

bool CRF::learn(char*, char*, char*) { return false; }
void CRF::fill_trans_table() {}
