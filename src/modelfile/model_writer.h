#ifndef BRISKO_MODELFILE_MODEL_WRITER_H
#define BRISKO_MODELFILE_MODEL_WRITER_H

#include <cstddef>
#include <utility>
#include <vector>

#include "model/crf_model.h"
#include "model/memory_shortage.h"
#include "platform/job_folder.h"
#include "platform/progress.h"

// The feature dictionary as the intermediate file lists it: [count]
// (feature string, first slot) in strcmp order of the strings. The strings
// belong to the caller.
struct feature_entries {
    const std::pair<char*, int>* entries;
    size_t count;
};

// The first write, right after feature extraction: the model's structure
// and the whole dictionary go to an intermediate file in the job's folder
// `work` (beside `path` when it has none), so that training can release
// them. False, with a message, when a string is too long for a model file,
// there are too many features or the file can not be written.
bool write_intermediate_model(const crf_model& model, feature_entries features, const job_folder& work,
                              const char* path);

// What the finishing write takes from the training job besides the model.
struct final_model_job {
    const job_folder& work;         // where the work files are
    bool compact;                   // write the trie compacted (the compact setting)
    std::vector<double>& gradient;  // [parameter_num] the job's scratch, freed with the weights before the trie goes out
    const progress_hook& progress;  // a host that abandons the job keeps the model already at the path
    memory_shortage& short_of;      // set to trie when the trie can not be built for want of memory
};

// The finishing write: reads the intermediate file back into the model's
// structure, drops the features whose weights all ended at zero, builds the
// trie and writes the final model (index map, weights, dictionary trie) to
// a second work file, which replaces `path` in one rename once it is
// complete, and only when the path is missing or a regular file. Both work
// files are removed. False, with a message, and a model already at the path
// left as it was, when anything fails.
bool finish_model(crf_model& model, const final_model_job& job, const char* path);

#endif
