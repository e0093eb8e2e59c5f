// Placeholder: not built yet.
#include "model/crf.h"
#include "model/line_utils.h"

bool templet_cmp::operator()(const templet&, const templet&) const { return false; }
bool CRF::load_templet(char*) { return false; }
bool CRF::add_templet(char*) { return false; }
