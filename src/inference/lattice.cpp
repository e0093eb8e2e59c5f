// Placeholder: not built yet.
#include "model/crf.h"

void crf_thread::build_lattice(sequence&) {}
void crf_thread::build_lattice(sequence1&) {}
double crf_thread::path_cost(sequence&) { return 0.0; }
double crf_thread::path_cost(sequence1&) { return 0.0; }
