#ifndef BRISKO_MODEL_VERSION_H
#define BRISKO_MODEL_VERSION_H

// The version of this toolkit and of the model files it writes: printed as
// "0.47" by the training banner and --version, stored first in a model file.
constexpr int version_number = 47;

#endif
