// C interface: the feature list of a model and the weights of each feature,
// read from the model's bytes (a loaded model keeps only the trie).
#include <string>

#include "interface/api_handles.h"
#include "interface/api_memory.h"
#include "model/slot_weight.h"
#include "model/templet.h"
#include "modelfile/model_io.h"
#include "modelfile/model_layout.h"
#include "platform/messages.h"

namespace {

// Reads the feature entries (text, first slot) of the model file's bytes.
brisko_status read_features(brisko_model& model) {
    brisko_status status;
    const std::string* bytes = api_model_bytes(model, status);
    if (!bytes) return status;
    model_input in;
    crf_model scratch;  // receives the structure fields the feature entries are checked against
    scoped_message_sink quiet(discard_messages, nullptr);
    int32_t version, real_flag, count;
    std::string why;
    // `why` steers the whole read: each later step runs only while it is empty, so the first
    // failure names the spot and nothing after it is read.
    if (!in.open_bytes(bytes->data(), bytes->size()) || !in.get_int(version)) why = "model bytes";
    // The structure has to be read first: it brings the input up to the feature count and fills
    // the `scratch` model that read_feature is given.
    if (why.empty()) why = read_structure(in, scratch, real_flag, false);
    if (why.empty() && !in.get_int(count)) why = "feature count";
    std::string key, prev;
    for (int32_t i = 0; why.empty() && i < count; ++i) {
        int32_t id;
        long long slots;
        why = read_feature(in, scratch, i, i == 0, prev, key, id, slots);
        // The entry is stored even when read_feature has just failed; the loop then ends and the
        // cleanup below drops it with the rest.
        model.feature_texts.push_back(key);
        model.feature_ids.push_back(id);
        // Hands this text on as the next entry's `prev` without copying it.
        prev.swap(key);
    }
    if (!why.empty()) {
        model.feature_texts.clear();
        model.feature_ids.clear();
        return api_fail(BRISKO_ERROR_INPUT, "feature list: " + why);
    }
    // Set only after the complete list is in, so a failed read is tried again on the next call.
    model.features_read = true;
    return api_ok();
}

}  // namespace

brisko_status api_read_features(const brisko_model* model) {
    if (!model) return api_fail(BRISKO_ERROR_ARGUMENT, "null model");
    brisko_model& m = const_cast<brisko_model&>(*model);  // the list is a cache of the bytes
    // Held during the whole read, so a second thread waits and then finds the list ready. The read
    // takes bytes_lock while this lock is held; code that needs both must take them in the same
    // order.
    std::lock_guard<std::mutex> hold(m.features_lock);
    if (m.features_read) return BRISKO_OK;
    const brisko_status status = guard_memory_quietly("reading the feature list", [&] { return read_features(m); });
    if (status != BRISKO_OK) {
        // Swapping with an empty vector gives the storage back, which clear() would not. It also
        // covers a read that ran out of memory between the two push_backs and left the lists
        // unequal in length.
        std::vector<std::string>().swap(m.feature_texts);
        std::vector<int>().swap(m.feature_ids);
    }
    return status;
}

// atoi stops at the first character that is not a digit, so the rest of the text is ignored.
int template_of(const std::string& text) { return atoi(text.c_str()); }

// Each label offset multiplies by the number of labels: with 5 labels, two offsets give 1 * 5 * 5
// = 25 slots, and a template without offsets gives 1.
long long slots_of(const brisko_model& m, int template_index) {
    long long n = 1;
    for (size_t k = 0; k < m.crf.templets[(size_t)template_index].y.size(); ++k) n *= m.crf.tag_num;
    return n;
}

extern "C" {

int brisko_model_chain_type(const brisko_model* model) {
    return model ? (int)chain_type_of(model->crf.templets, model->crf.order) : -1;
}

// Returns -1 for a null model or an unreadable list, with the reason in the last error; 0 means a
// list that is truly empty.
long long brisko_model_feature_count(const brisko_model* model) {
    return api_read_features(model) == BRISKO_OK ? (long long)model->feature_texts.size() : -1;
}

brisko_status brisko_model_feature(const brisko_model* model, long long i, const char** text, int* template_index,
                                   long long* weight_count) {
    // The list is read below without the lock, which works because it no longer changes once it
    // has been read successfully.
    const brisko_status status = api_read_features(model);
    if (status != BRISKO_OK) return status;
    if (i < 0 || i >= (long long)model->feature_texts.size())
        return api_fail(BRISKO_ERROR_ARGUMENT, "feature index out of range");
    const std::string& t = model->feature_texts[(size_t)i];
    // Points into the model's own list, so the text lasts as long as the model does.
    if (text) *text = t.c_str();
    if (template_index) *template_index = template_of(t);
    if (weight_count) *weight_count = slots_of(*model, template_of(t));
    return api_ok();
}

brisko_status brisko_model_feature_weight(const brisko_model* model, long long i, long long s, double* weight) {
    long long slots;
    // This call reads the list if needed and checks `i`, so feature_ids can be indexed below.
    brisko_status status = brisko_model_feature(model, i, nullptr, nullptr, &slots);
    if (status != BRISKO_OK) return status;
    if (!weight || s < 0 || s >= slots) return api_fail(BRISKO_ERROR_ARGUMENT, "weight index out of range");
    const crf_model& crf = model->crf;
    // A feature's slots are consecutive: with first slot 40, weight 3 is slot 43.
    const long long slot = model->feature_ids[(size_t)i] + s;
    *weight = slot_weight(crf, slot);  // 0 for a slot the index map drops
    return api_ok();
}

// The result is the furthest end of a feature's slots, not their sum, and needs no order among the
// features. Features at slot 0 with 5 slots and at slot 5 with 25 give 30; no features give 0.
long long brisko_model_slot_count(const brisko_model* model) {
    if (api_read_features(model) != BRISKO_OK) return -1;
    long long end = 0;
    for (size_t i = 0; i < model->feature_ids.size(); ++i) {
        const long long last = model->feature_ids[i] + slots_of(*model, template_of(model->feature_texts[i]));
        if (last > end) end = last;
    }
    return end;
}

}  // extern "C"
