// Placeholder: not built yet.
#include "model/crf.h"

void crf_thread::ap_update(sequence&) {}
void crf_thread::ap_update(sequence1&) {}
void crf_thread::pa_update(sequence&) {}
void crf_thread::pa_update(sequence1&) {}
