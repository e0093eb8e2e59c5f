// The training driver: templates, corpus, features, pruning, the
// intermediate model file, packing, the chosen algorithm, compaction and the
// final model file.
#include <climits>
#include <cmath>
#include <cstdio>

#include "model/crf.h"
#include "platform/messages.h"
#include "modelfile/model_paths.h"
#include "training/training_run.h"

namespace {

// Settings that would make a run meaningless are refused before anything is
// read or written.
bool settings_usable(const CRF& m) {
    if (m.algorithm < 0 || m.algorithm > 3) {
        say("unknown algorithm: %d (use 0: crf l2, 1: ap, 2: pa, 3: crf l1)\n", m.algorithm);
        return false;
    }
    if (m.algorithm != 1 && !(m.sigma > 0.0 && std::isfinite(m.sigma))) {
        say("sigma must be a positive number, got %g\n", m.sigma);
        return false;
    }
    if ((m.algorithm == 1 || m.algorithm == 2) && m.max_iter < 1) {
        say("max_iter must be at least 1 for online training (algorithm %d)\n", m.algorithm);
        return false;
    }
    if (m.prior != 0 && m.prior != 1) {
        say("prior must be 0 or 1, got %d\n", m.prior);
        return false;
    }
    return true;
}

// Packs the training data, sizes the lattice, allocates the weights and the
// gradient and runs the chosen algorithm.
bool train_packed(CRF& m, training_run& run) {
    if (!m.compress() || !run.weights_fit()) return false;
    m.tuple_num = (int)pow((double)m.tag_num, (double)(m.order + 1));
    m.state_num = (int)pow((double)m.tag_num, (double)m.order);
    m.init_log_prob = -log((double)m.state_num);

    m.weights.assign((size_t)m.parameter_num, 0.0);
    m.gradient.assign((size_t)m.parameter_num, 0.0);
    run.prepare_workers();
    return run.train();
}

}  // namespace

bool CRF::learn(char* templet_path, char* training_path, char* model_path) {
    if (!settings_usable(*this)) return false;
    say("brisko crf, version 0.%d\n", version);

    if (!load_templet(templet_path)) return false;
    say("templates loaded\n");
    set_chain_type();
    if (!check_training(training_path) || !generate_features(training_path)) return false;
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
    // The run's workers and their buffers are gone before the final write.
    bool trained;
    {
        training_run run(*this);
        trained = train_packed(*this, run);
    }
    if (!trained) {
        remove_model_work_files(model_path);
        return false;
    }
    return write_model(model_path, false);
}
