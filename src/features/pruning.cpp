// Placeholder: not built yet.
#include "model/crf.h"

void CRF::shrink_feature() {}
void CRF::adjust_data() {}
