// Placeholder: not built yet.
#include "model/crf.h"

void CRF::generate_sequence(std::vector<std::vector<std::vector<std::string> > >&, std::vector<std::vector<std::vector<double> > >&, sequence&) {}
void CRF::tag(std::vector<std::vector<std::vector<std::string> > >&, std::vector<std::vector<std::vector<double> > >&, std::vector<std::vector<std::string> >&, std::vector<double>&, std::vector<std::vector<double> >&) {}
