#ifndef BRISKO_MODELFILE_MODEL_PATHS_H
#define BRISKO_MODELFILE_MODEL_PATHS_H

#include <string>

// Work files of a training run, beside its model path: the intermediate
// model and the final model before it replaces the path.
std::string intermediate_model_path(const char* model_path);
std::string temporary_model_path(const char* model_path);

// Removes both work files (a training run that ends without a model).
void remove_model_work_files(const char* model_path);

#endif
