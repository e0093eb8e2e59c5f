// C interface: the features and weights of a model, for inspection.
#include <cmath>
#include <cstdlib>

#include "interface/api_handles.h"
#include "model/templet.h"

namespace {

const std::vector<trie_key>& features_of(const brisko_model& model) {
    brisko_model& m = const_cast<brisko_model&>(model);  // the list is built once, under once_flag
    std::call_once(m.features_once, [&m]() {
        if (m.crf.trie && m.crf.trie->units) m.features = trie_keys(*m.crf.trie);
    });
    return m.features;
}

// The template index before the ':' of a feature string, or -1.
int template_of(const std::string& key) {
    const size_t colon = key.find(':');
    if (colon == 0 || colon == std::string::npos) return -1;
    return atoi(key.c_str());
}

}  // namespace

extern "C" {

int brisko_model_chain_type(const brisko_model* model) {
    return model ? chain_type_of(model->crf.templets, model->crf.order) : -1;
}

long long brisko_model_feature_count(const brisko_model* model) {
    return model ? (long long)features_of(*model).size() : 0;
}

brisko_status brisko_model_feature(const brisko_model* model, long long i, const char** text, int* template_index,
                                   long long* first_slot, long long* slots) {
    if (!model) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_model_feature: null model");
    const std::vector<trie_key>& features = features_of(*model);
    if (i < 0 || i >= (long long)features.size())
        return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_model_feature: no feature " + std::to_string(i));
    const trie_key& f = features[(size_t)i];
    const int t = template_of(f.key);
    const CRF& crf = model->crf;
    const size_t offsets = t >= 0 && t < (int)crf.templets.size() ? crf.templets[t].y.size() : 0;
    if (text) *text = f.key.c_str();
    if (template_index) *template_index = t;
    if (first_slot) *first_slot = f.value;
    if (slots) *slots = (long long)std::llround(std::pow((double)crf.tag_num, (double)offsets));
    return api_ok();
}

double brisko_model_weight(const brisko_model* model, long long slot) {
    if (!model || slot < 0) return 0.0;
    const CRF& crf = model->crf;
    if (crf.feature_map) {
        if (slot >= crf.feature_map_size) return 0.0;
        const int w = crf.feature_map[slot];
        return w >= 0 && (size_t)w < crf.weights.size() ? crf.weights[(size_t)w] : 0.0;
    }
    return (size_t)slot < crf.weights.size() ? crf.weights[(size_t)slot] : 0.0;
}

}  // extern "C"
