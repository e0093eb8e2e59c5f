// Placeholder: not built yet.
#include "model/crf.h"

void crf_thread::forward_backward(sequence&, double&) {}
void crf_thread::forward_backward(sequence1&, double&) {}
void crf_thread::calculate_gradient(sequence&, double&) {}
void crf_thread::calculate_gradient(sequence1&, double&) {}
double crf_thread::seq_fx_gx(sequence&) { return 0.0; }
double crf_thread::seq_fx_gx(sequence1&) { return 0.0; }
void crf_thread::node_margin(sequence&, std::vector<std::vector<double> >&, double&) {}
