// Placeholder: not built yet.
#include "model/crf.h"

bool CRF::add_x(std::vector<char*>&) { return true; }
bool CRF::insert_x(char*, int&) { return false; }
