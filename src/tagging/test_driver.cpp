// Placeholder: not built yet.
#include "tagging/test_driver.h"
#include "model/crf.h"

void test(CRF*, const char*, const char*, const char*, int, int, int) {}
