#ifndef BRISKO_INTERFACE_API_HANDLES_H
#define BRISKO_INTERFACE_API_HANDLES_H

// What the opaque handles of the C interface hold, and the error helpers the
// interface's files share. Nothing here crosses the C interface but pointers.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brisko_crf.h"
#include "features/attribute_tokens.h"
#include "model/crf_model.h"
#include "model/memory_shortage.h"
#include "platform/platform.h"
#include "tagging/tagger.h"

// A model made once (loaded or trained) and only read afterwards, by any
// number of taggers on any number of threads. The host and every tagger of
// the model each hold it once; the last of them to let go deletes it.
struct brisko_model {
    mutable std::atomic<long> holders{1};  // the host's hold, and one per tagger
    crf_model crf;                       // what the model file holds
    std::vector<std::string> templates;  // template lines in the model's order

    // The model file's bytes. A model loaded from a path reads them only when
    // asked, from that path, and only while the file is the one it loaded.
    std::string source_path;             // empty: loaded from bytes or trained
    platform::file_stamp source_stamp;   // of the file when it was loaded
    std::mutex bytes_lock;               // taggers on other threads may share the model
    bool bytes_read = false;
    std::string bytes;                   // [size] the model file

    // The feature list, read from the bytes when first asked for.
    std::mutex features_lock;
    bool features_read = false;
    std::vector<std::string> feature_texts;  // [features] in file order
    std::vector<int> feature_ids;            // [features] first weight slot of each
};

// Takes one hold on a model for as long as it lives.
class model_hold {
public:
    explicit model_hold(const brisko_model& model);
    ~model_hold();
    model_hold(const model_hold&) = delete;
    model_hold& operator=(const model_hold&) = delete;
private:
    const brisko_model& model;
};

// Lets go of one hold; deletes the model when it was the last.
void api_model_release(const brisko_model* model);

// One thread's tagger: its work storage and the results of its last call.
// Its hold is its first member, so the model outlives the engine that reads it.
struct brisko_tagger {
    explicit brisko_tagger(const brisko_model& model) : hold(model), model(model), engine(model.crf) {}
    model_hold hold;
    const brisko_model& model;
    tagger engine;
    std::vector<std::vector<std::string> > rows;  // [row][column] texts of the sentence being tagged
    attribute_corpus attributes;                  // the attribute sentence being tagged
    tag_options options;                          // of the last call
    tag_result result;                            // of the last call
};

// Records `message` as the calling thread's last error and returns `status`.
brisko_status api_fail(brisko_status status, const std::string& message);

// Clears the calling thread's last error and returns BRISKO_OK.
brisko_status api_ok();

// Makes a model object from model file bytes (moved in); `name` stands for
// the file in messages. Null, with the last error set, when they do not load.
brisko_model* api_model_from_bytes(std::string& bytes, const char* name, brisko_status& status);

// The model's feature list (feature_texts, feature_ids), read from its bytes
// once; a failure's status, with the last error set.
brisko_status api_read_features(const brisko_model* model);

// Template index of a feature text ("12:..." -> 12); the reader has checked it.
int template_of(const std::string& text);

// Weight slots of a feature of that template: L^m for m label offsets.
long long slots_of(const brisko_model& model, int template_index);

// The model file's bytes, or null with the last error set and its status
// in `status` (BRISKO_ERROR_MEMORY when they did not fit in memory).
const std::string* api_model_bytes(brisko_model& model, brisko_status& status);

// The C tagging options as the tagger's (null: the defaults).
tag_options api_tag_options(const brisko_tag_options* options);

// brisko_trainer_train_file, telling in `short_of` what a job that failed
// for want of memory ran short of (none for any other outcome).
brisko_status api_train_file(brisko_trainer* trainer, const char* model_path, memory_shortage& short_of);


// Why the attributes of a host's token cannot be used ("attribute 2 has a
// null name"), or empty (interface/api_attributes.cpp).
std::string attribute_fault(const brisko_attributes& token);

#endif
