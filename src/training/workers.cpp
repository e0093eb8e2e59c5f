// Placeholder: not built yet.
#include "model/crf.h"

void CRF::size_workers() {}
void CRF::prepare_workers() {}
void CRF::run_likelihood_pass() {}
void CRF::run_online_pass() {}
