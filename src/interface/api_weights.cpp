// C interface: the largest weights of a model, with their features and labels.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/api_handles.h"
#include "modelfile/model_io.h"
#include "modelfile/model_layout.h"

namespace {

// One weight slot: the feature (index in the model's feature list) and the
// slot's label tuple (0 .. L^m - 1) within it.
struct weight_entry {
    double size;       // |weight|
    double weight;
    int32_t feature;
    long long tuple;
    int digits;        // m: the label offsets of the feature's template
    std::string key;   // the feature's text
};

// True when a comes before b in the answer: larger first, then feature order.
bool comes_first(const weight_entry& a, const weight_entry& b) {
    if (a.size != b.size) return a.size > b.size;
    if (a.feature != b.feature) return a.feature < b.feature;
    return a.tuple < b.tuple;
}

double slot_weight(const CRF& m, long long slot) {
    if (!m.feature_map) return slot < (long long)m.weights.size() ? m.weights[(size_t)slot] : 0.0;
    if (slot >= m.feature_map_size) return 0.0;
    int j = m.feature_map[slot];
    return j >= 0 && j < (int)m.weights.size() ? m.weights[(size_t)j] : 0.0;
}

// Labels of tuple `tuple` of a feature with `digits` label offsets, its
// positions as base-L digits, the first most significant: "B-NP I-NP".
std::string tuple_text(const CRF& m, long long tuple, int digits) {
    std::vector<int> labels;  // [digits] label ids, last position first
    for (int d = 0; d < digits; ++d) {
        labels.push_back((int)(tuple % m.tag_num));
        tuple /= m.tag_num;
    }
    std::string text;
    for (size_t k = labels.size(); k-- > 0;) {
        if (!text.empty()) text += ' ';
        text += m.tags[(size_t)labels[k]];
    }
    return text;
}

// Keeps the `count` first entries in a heap whose top is the last of them.
void offer(std::vector<weight_entry>& heap, size_t count, weight_entry&& e) {
    if (heap.size() == count) {
        if (!comes_first(e, heap.front())) return;
        std::pop_heap(heap.begin(), heap.end(), comes_first);
        heap.pop_back();
    }
    heap.push_back(std::move(e));
    std::push_heap(heap.begin(), heap.end(), comes_first);
}

// Walks the model file's feature list (after fields 1-7 and the count).
std::string collect(const std::string& bytes, const CRF& model, size_t count,
                    std::vector<weight_entry>& heap) {
    model_input in;
    if (!in.open_bytes(bytes.data(), bytes.size())) return "model bytes can not be read";
    CRF layout;  // templates and labels as stored, to size each feature
    int32_t version, real_flag, features;
    if (!in.get_int(version)) return "version";
    std::string why = read_structure(in, layout, real_flag, false);
    if (!why.empty()) return why;
    if (!in.get_int(features)) return "feature count";
    std::string key, prev;
    for (int32_t i = 0; i < features; ++i) {
        int32_t id;
        long long slots;
        why = read_feature(in, layout, i, i == 0, prev, key, id, slots);
        if (!why.empty()) return why;
        // read_feature has checked that the key starts with a template index.
        int digits = (int)layout.templets[(size_t)atoi(key.c_str())].y.size();
        for (long long t = 0; t < slots; ++t) {
            double w = slot_weight(model, id + t);
            if (w != 0.0 && (heap.size() < count || std::fabs(w) >= heap.front().size))
                offer(heap, count, weight_entry{std::fabs(w), w, i, t, digits, key});
        }
        prev.swap(key);
    }
    return "";
}

}  // namespace

extern "C" {

brisko_status brisko_model_top_weights(const brisko_model* model, size_t count,
                                       brisko_weight_visitor visit, void* data) {
    if (!model || !visit) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_model_top_weights: null argument");
    const std::string* bytes = api_model_bytes(const_cast<brisko_model&>(*model));
    if (!bytes) return BRISKO_ERROR_FILE;
    std::vector<weight_entry> heap;  // [<= count] the largest so far
    heap.reserve(std::min(count, (size_t)1 << 16));
    if (count > 0) {
        std::string why = collect(*bytes, model->crf, count, heap);
        if (!why.empty()) return api_fail(BRISKO_ERROR_INPUT, "model weights: " + why);
    }
    std::sort_heap(heap.begin(), heap.end(), comes_first);
    const CRF& m = model->crf;
    for (const weight_entry& e : heap)
        visit(data, e.key.c_str(), tuple_text(m, e.tuple, e.digits).c_str(), e.weight);
    return api_ok();
}

}  // extern "C"
