// The training driver: templates, corpus, features, pruning, the
// intermediate model file, packing, the chosen algorithm, compaction and the
// final model file.
#include <climits>
#include <cmath>
#include <cstdio>

#include "features/line_source.h"
#include "interface/settings.h"
#include "model/crf.h"
#include "platform/messages.h"
#include "modelfile/model_paths.h"

// The optimiser and the model file count weights in 32 bits.
bool CRF::weights_fit() {
    if (parameter_num <= INT_MAX) return true;
    say("too many parameters: %lld\n", parameter_num);
    return false;
}

bool CRF::learn(char* templet_path, char* training_path, char* model_path) {
    file_lines templates(templet_path);
    file_lines corpus(training_path);
    return learn(templates, corpus, model_path);
}

bool CRF::learn(line_source& templates, line_source& corpus, const char* model_path_text) {
    char* model_path = const_cast<char*>(model_path_text);
    if (!settings_usable(*this)) return false;
    size_workers();
    say("brisko crf, version 0.%d\n", version);

    if (!load_templet(templates)) return false;
    say("templates loaded\n");
    set_chain_type();
    if (!check_training(corpus) || !generate_features(corpus)) return false;
    say("training data loaded\n");
    shrink_feature();
    say("features shrinked\n");

    // The writer reads the pruning result through these.
    feature_map = findex_map.empty() ? nullptr : findex_map.data();
    feature_map_size = (int)findex_map.size();
    seq_array = sequences.data();
    sequence_num = (int)sequences.size();
    // The final write rebuilds the model from this file, so without it the
    // training could not end in a model.
    if (!write_model(model_path, true)) return false;

    // Release what training does not need, before the optimiser allocates.
    feature_map = nullptr;
    seq_array = nullptr;
    std::vector<char*>().swap(tags);
    if (!tag_pool.released) tag_pool.clear();
    feature_dict.clear();
    std::vector<int>().swap(feature_freq);
    if (!feature_pool.released) feature_pool.clear();
    std::vector<templet>().swap(templets);
    group_table.shrink_to_fit();

    // From here on a run that fails leaves no work files beside the model.
    if (!compress() || !weights_fit()) {
        remove_model_work_files(model_path);
        return false;
    }

    tuple_num = (int)pow((double)tag_num, (double)(order + 1));
    state_num = (int)pow((double)tag_num, (double)order);
    init_log_prob = -log((double)state_num);

    weights = new double[(size_t)parameter_num];
    gradient = new double[(size_t)parameter_num];
    prepare_workers();

    bool trained = algorithm == 0 || algorithm == 3 ? train_likelihood(model_path) : train_online();
    if (!trained) {
        remove_model_work_files(model_path);
        return false;
    }
    return write_model(model_path, false);
}

// Chain type 0: the first-order lattice of a max_len sentence with zeros in
// every node block and the transition weights in every transition block.
// trans_table: [max_len * L + (max_len - 1) * E]; node block of position t at
// (E + L) * t - E (0 for t = 0), transition block into t + 1 at
// 2L + t (E + L).
void CRF::fill_trans_table() {
    if (!trans_table || max_len < 1) return;
    const long long L = tag_num, T = max_len, E = tuple_num;
    const long long size = T * L + (T - 1) * E;
    for (long long i = 0; i < size; ++i) trans_table[i] = 0.0;
    if (T < 2 || trans_fid < 0) return;
    for (long long e = 0; e < E; ++e) {
        double v = feature_map ? weights[feature_map[trans_fid + e]] : weights[trans_fid + e];
        for (long long t = 0; t + 2 <= T; ++t) trans_table[2 * L + e + t * (E + L)] = v;
    }
}
