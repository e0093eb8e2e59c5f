// C interface: errors, the message sink, and model objects.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "interface/api_handles.h"
#include "interface/api_memory.h"
#include "model/settings.h"
#include "model/templet.h"
#include "modelfile/model_io.h"
#include "platform/file_checks.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/staged_file.h"

namespace {

// One string per thread, so calls failing at the same time on different threads do not overwrite
// each other's message.
thread_local std::string last_error;

}  // namespace

// Hands the status back so that a caller can record the error and return in one statement.
brisko_status api_fail(brisko_status status, const std::string& message) {
    last_error = message;
    return status;
}

brisko_status api_ok() {
    last_error.clear();
    return BRISKO_OK;
}

namespace {

// Appends to the list, so it may run only once per model, after the templates have been loaded.
void describe(brisko_model& model) {
    for (const templet& t : model.crf.templets) model.templates.push_back(templet_text(t));
}

}  // namespace

brisko_model* api_model_from_bytes(std::string& bytes, const char* name, brisko_status& status) {
    std::unique_ptr<brisko_model> model(new brisko_model());
    // The swap takes the caller's buffer without a copy and leaves the caller an empty string. It
    // comes before the load, so the loader reads from the buffer the model keeps.
    model->bytes.swap(bytes);
    // There is no source path to read from later, so the bytes must count as present from the
    // start.
    model->bytes_read = true;
    if (!model->crf.load_model_bytes(model->bytes.data(), model->bytes.size(), name)) {
        status = api_fail(BRISKO_ERROR_INPUT, last_said_line());
        // The unique_ptr deletes the half-made model here, as it also does when an allocation
        // throws.
        return nullptr;
    }
    describe(*model);
    status = api_ok();
    return model.release();
}

model_hold::model_hold(const brisko_model& model) : model(model) {
    // Taken from a hold the caller already has, so no ordering is needed.
    model.holders.fetch_add(1, std::memory_order_relaxed);
}

model_hold::~model_hold() { api_model_release(&model); }

// fetch_sub returns the count before the subtraction, so 1 marks the last holder: with the host
// and two taggers the count is 3, and whichever lets go last sees 1 and deletes. Null is ignored.
void api_model_release(const brisko_model* model) {
    // Release and acquire: every holder's reads end before the delete.
    if (model && model->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete model;
}

namespace {

// Reads the bytes of a model loaded from a path (bytes_lock held).
brisko_status read_model_bytes(brisko_model& model) {
    platform::file_stamp now;
    const char* path = model.source_path.c_str();
    // A file that can not be stamped any more, for instance because it was removed, is reported as
    // changed too.
    if (!platform::stamp_file(path, now) || !(now == model.source_stamp))
        return api_fail(BRISKO_ERROR_FILE, std::string("model file: ") + path + " has changed since it was loaded");
    // The size is compared with the fresh stamp to catch a file that was cut short or grew between
    // the stamp and the read.
    if (!read_model_file(path, model.bytes) || (long long)model.bytes.size() != now.size) {
        model.bytes.clear();
        return api_fail(BRISKO_ERROR_FILE, std::string("can not read model file: ") + path);
    }
    model.bytes_read = true;
    return api_ok();
}

}  // namespace

// The lock covers both the test and the read, so threads asking together read the file once. The
// pointer is used after the lock is gone, which works because the bytes stay unchanged once
// bytes_read is set.
const std::string* api_model_bytes(brisko_model& model, brisko_status& status) {
    std::lock_guard<std::mutex> hold(model.bytes_lock);
    status = BRISKO_OK;
    if (model.bytes_read) return &model.bytes;
    status = guard_memory_quietly("reading a model file", [&] { return read_model_bytes(model); });
    if (status != BRISKO_OK) {
        // Frees the storage that a read cut off by a memory shortage may have left. bytes_read is
        // still false, so a later call tries again.
        std::string().swap(model.bytes);
        return nullptr;
    }
    return &model.bytes;
}

extern "C" {

// Points into the calling thread's string, so the text holds only until a later call on that
// thread sets or clears the error. A host that needs it longer has to copy it.
const char* brisko_last_error(void) { return last_error.c_str(); }

const char* brisko_version(void) {
    // Built once, on the first call, and kept until the program ends, so the returned pointer
    // stays valid.
    static const std::string text = "brisko crf, version 0." + std::to_string(version_number);
    return text.c_str();
}

void brisko_set_message_sink(brisko_message_sink sink, void* data) { set_message_sink(sink, data); }

brisko_status brisko_model_load(const char* path, brisko_model** out) {
    if (!path || !out) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_model_load: null argument");
    *out = nullptr;
    return guard_memory("loading a model", [&] {
        std::unique_ptr<brisko_model> model(new brisko_model());
        // Only the path and the stamp are kept here; the file's bytes are read again by
        // api_model_bytes if a caller asks for them.
        model->source_path = path;
        // Stamped before reading: a file replaced while it is read no longer
        // matches, so its bytes are never mistaken for the loaded model's.
        const bool stamped = platform::stamp_file(path, model->source_stamp);
        if (!model->crf.load_model(const_cast<char*>(path))) {
            // A path that could not be stamped or names a folder is a file error; a file that is
            // there but does not load is an input error.
            const bool unreadable = !stamped || platform::is_folder(path);
            return api_fail(unreadable ? BRISKO_ERROR_FILE : BRISKO_ERROR_INPUT, last_said_line());
        }
        describe(*model);
        *out = model.release();
        return api_ok();
    });
}

brisko_status brisko_model_load_bytes(const void* bytes, size_t size, brisko_model** out) {
    if (!out || (!bytes && size)) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_model_load_bytes: null argument");
    *out = nullptr;
    return guard_memory("loading a model", [&] {
        // The model gets its own copy, so the host may free its buffer after the call. The copy is
        // made inside the guard so that a shortage here is reported as well.
        std::string copy(static_cast<const char*>(bytes), size);
        brisko_status status;
        *out = api_model_from_bytes(copy, "(bytes)", status);
        return status;
    });
}

brisko_status brisko_model_bytes(const brisko_model* model, const void** bytes, size_t* size) {
    if (!model || !bytes || !size) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_model_bytes: null argument");
    brisko_status status;
    // The host receives pointers into the model's own buffer, not a copy, so they are valid only
    // while the model is held.
    const std::string* file = api_model_bytes(const_cast<brisko_model&>(*model), status);
    if (!file) return status;
    *bytes = file->data();
    *size = file->size();
    return api_ok();
}

brisko_status brisko_model_save(const brisko_model* model, const char* path) {
    if (!model || !path) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_model_save: null argument");
    if (!*path) return api_fail(BRISKO_ERROR_FILE, "model file: the path is empty");
    // Written beside the path (a symlink's target) and moved over it, so a
    // failed write leaves whatever was there before.
    brisko_status status;
    // The bytes are fetched before the output is opened, so a source file that has changed ends
    // the save with nothing written.
    const std::string* file = api_model_bytes(const_cast<brisko_model&>(*model), status);
    if (!file) return status;
    platform::staged_file out;
    std::string why;
    if (out.open(path, "wb", why)) {
        // Cleared first, so that a short write which sets no errno is reported as EIO and not with
        // the reason of some earlier failure.
        errno = 0;
        if (fwrite(file->data(), 1, file->size(), out.stream()) != file->size())
            why = strerror(errno ? errno : EIO);
        else
            why = out.install();
    }
    // `why` collects the reason from opening, writing or installing, whichever failed first; empty
    // means the file is in place.
    if (!why.empty()) return api_fail(BRISKO_ERROR_FILE, std::string("can not write model file: ") + path + " (" + why + ")");
    return api_ok();
}

// Drops only the host's hold: a model that taggers still use lives on until the last of them is
// gone.
void brisko_model_free(brisko_model* model) { api_model_release(model); }

int brisko_model_label_count(const brisko_model* model) { return model ? (int)model->crf.tags.size() : 0; }

const char* brisko_model_label(const brisko_model* model, int i) {
    // An index out of range gives null and leaves the last error alone, so a host can walk the
    // labels until null.
    if (!model || i < 0 || i >= (int)model->crf.tags.size()) return nullptr;
    return model->crf.tags[i];
}

int brisko_model_template_count(const brisko_model* model) { return model ? (int)model->templates.size() : 0; }

const char* brisko_model_template(const brisko_model* model, int i) {
    if (!model || i < 0 || i >= (int)model->templates.size()) return nullptr;
    return model->templates[i].c_str();
}

int brisko_model_order(const brisko_model* model) { return model ? model->crf.order : -1; }

// col_num counts the label column of the training corpus.
int brisko_model_column_count(const brisko_model* model) {
    // A col_num of 3 means 2 token columns. Below 2 no token column would be left, and the answer
    // is -1, as for a null model.
    return model && model->crf.col_num >= 2 ? model->crf.col_num - 1 : -1;
}

// With a slot map, a parameter_num of 1001 is reported as 1000; without one it is reported
// unchanged.
long long brisko_model_weight_count(const brisko_model* model) {
    if (!model) return 0;
    // A model with a slot map carries one extra zero weight for the slots
    // that were pruned; it is not one of the model's weights.
    return model->crf.feature_map ? model->crf.parameter_num - 1 : model->crf.parameter_num;
}

}  // extern "C"
