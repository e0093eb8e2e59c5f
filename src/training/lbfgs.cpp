// Placeholder: not built yet.
#include "training/lbfgs.h"

LBFGS::LBFGS() : n(0), m(5), iflag(0), k(0), converged(false), w(nullptr), disk(0), xold(nullptr), block(nullptr) {}
LBFGS::~LBFGS() {}
bool LBFGS::init(int, int, int) { return false; }
int LBFGS::optimize(double*, double*, double*, int, double*, double*) { return -1; }
void LBFGS::save(double*, const char*, int) {}
void LBFGS::load(double*, const char*, int) {}
