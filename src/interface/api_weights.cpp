// C interface: the largest weights of a model, with their features and labels.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/api_handles.h"
#include "interface/api_memory.h"
#include "model/slot_weight.h"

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

// Labels of tuple `tuple` of a feature with `digits` label offsets, its
// positions as base-L digits, the first most significant: "B-NP I-NP".
std::string tuple_text(const crf_model& m, long long tuple, int digits) {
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

// Offers every nonzero weight of the model's features to the heap.
void collect(const brisko_model& model, size_t count, std::vector<weight_entry>& heap) {
    for (size_t i = 0; i < model.feature_texts.size(); ++i) {
        const std::string& key = model.feature_texts[i];
        const int tp = template_of(key);
        const int digits = (int)model.crf.templets[(size_t)tp].y.size();
        const long long slots = slots_of(model, tp);
        for (long long t = 0; t < slots; ++t) {
            double w = slot_weight(model.crf, model.feature_ids[i] + t);
            if (w != 0.0 && (heap.size() < count || std::fabs(w) >= heap.front().size))
                offer(heap, count, weight_entry{std::fabs(w), w, (int32_t)i, t, digits, key});
        }
    }
}

}  // namespace

extern "C" {

brisko_status brisko_model_top_weights(const brisko_model* model, size_t count,
                                       brisko_weight_visitor visit, void* data) {
    if (!model || !visit) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_model_top_weights: null argument");
    const brisko_status status = api_read_features(model);
    if (status != BRISKO_OK) return status;
    return guard_memory_quietly("listing the largest weights", [&] {
        std::vector<weight_entry> heap;  // [<= count] the largest so far
        heap.reserve(std::min(count, (size_t)1 << 16));
        if (count > 0) collect(*model, count, heap);
        std::sort_heap(heap.begin(), heap.end(), comes_first);
        const crf_model& m = model->crf;
        for (const weight_entry& e : heap)
            visit(data, e.key.c_str(), tuple_text(m, e.tuple, e.digits).c_str(), e.weight);
        return api_ok();
    });
}

}  // extern "C"
