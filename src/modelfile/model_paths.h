#ifndef BRISKO_MODELFILE_MODEL_PATHS_H
#define BRISKO_MODELFILE_MODEL_PATHS_H

#include <string>

#include "platform/job_folder.h"

// Work files of a training run, in the job's folder (or beside the model
// path when the job has none): the intermediate model and the final model
// before it replaces the path.
std::string intermediate_model_path(const job_folder& work, const char* model_path);
std::string temporary_model_path(const job_folder& work, const char* model_path);

// Removes both work files (a training run that ends without a model).
void remove_model_work_files(const job_folder& work, const char* model_path);

#endif
