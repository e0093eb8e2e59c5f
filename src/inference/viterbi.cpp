// Placeholder: not built yet.
#include "model/crf.h"

void crf_thread::viterbi(sequence&) {}
void crf_thread::viterbi(sequence1&) {}
void crf_thread::assign_tag(sequence&, std::vector<int>&) {}
