// Placeholder: not built yet.
#include "model/crf.h"

unsigned thread::wrapper(void* p) { static_cast<thread*>(p)->run(); return 0; }
void crf_thread::run() {}
