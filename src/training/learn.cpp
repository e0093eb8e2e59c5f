// The training driver: templates, corpus, features, pruning, the
// intermediate model file, packing, the chosen algorithm, compaction and the
// final model file.
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/line_source.h"
#include "platform/job_checks.h"
#include "model/settings.h"
#include "training/crf.h"
#include "platform/memory_pages.h"
#include "platform/messages.h"
#include "modelfile/model_paths.h"
#include "training/rank_share.h"
#include "training/training_run.h"
#include "training/holdout.h"
#include "training/attribute_reading.h"
#include "training/block_dot.h"
#include "training/warm_start.h"

namespace {

// Has the kernel clear the pages of the weights and the gradient on
// thread_num threads at once, each in slices of whole large pages, before
// their zeros are written: one thread alone spends up to 0.2 s on it for
// 7M weights.
void prefault_weights(CRF& m) {
    if (m.thread_num < 2) return;
    parallel_team team;
    team.start(m.thread_num);
    for (std::vector<double>* v : {&m.weights, &m.gradient}) {
        const size_t bytes = sizeof(double) * v->capacity();
        const char* first = reinterpret_cast<const char*>(v->data());
        parallel::for_parts(&team, [&](int part, int parts) {
            size_t begin, end;
            parallel::part_range(bytes, (size_t)2 << 20, part, parts, begin, end);
            if (begin < end) platform::prefault(first + begin, end - begin);
        });
    }
}

// Packs the training data, sizes the lattice, allocates the weights and the
// gradient and runs the chosen algorithm.
bool train_packed(CRF& m, training_run& run) {
    if (!m.compress() || !run.weights_fit()) return false;
    m.tuple_num = (int)pow((double)m.tag_num, (double)(m.order + 1));
    m.state_num = (int)pow((double)m.tag_num, (double)m.order);
    m.init_log_prob = -log((double)m.state_num);

    const size_t bytes = 2 * sizeof(double) * (size_t)m.parameter_num;
    try {
        // Storage first, large pages asked for before the zeros touch it.
        m.weights.reserve((size_t)m.parameter_num);
        m.gradient.reserve((size_t)m.parameter_num);
        platform::advise_huge_pages(m.weights.data(), sizeof(double) * m.weights.capacity());
        platform::advise_huge_pages(m.gradient.data(), sizeof(double) * m.gradient.capacity());
        prefault_weights(m);
        m.weights.assign((size_t)m.parameter_num, 0.0);
        m.gradient.assign((size_t)m.parameter_num, 0.0);
    } catch (const std::bad_alloc&) {
        m.short_of = memory_shortage::other;
        say("can not allocate %zu bytes for the weights and the gradient\n", bytes);
        return false;
    }
    run.prepare_workers();
    return run.train();
}

// Warm start: the likelihood algorithms start from the model's weights; the
// online learners average from zero, so they are refused.
bool start_from_model(CRF& m) {
    if (!is_likelihood(training_algorithm_of(m.algorithm))) {
        say("a warm start needs a likelihood algorithm (crf-l2, crf-l1), not algorithm %d\n", m.algorithm);
        return false;
    }
    return warm_start_weights(m, *m.init_model, m.start_weights);
}

}  // namespace

bool CRF::still_wanted() const {
    if (!progress.cancelled()) return true;
    say("training stopped on request: no model written\n");
    return false;
}

bool CRF::learn(char* templet_path, char* training_path, char* model_path) {
    file_lines templates(templet_path);
    file_lines corpus(training_path);
    return learn(templates, corpus, model_path);
}

bool CRF::learn(line_source& templates, line_source& corpus, const char* model_path_text) {
    if (!settings_usable(*this) || !algorithm_spans_ranks(*this)) return false;
    say("brisko crf, version 0.%d\n", version);
    training_paths paths;
    paths.templates = templates.file_path();
    paths.corpus = corpus.file_path();
    paths.holdout = holdout_path.c_str();
    paths.init_model = init_model ? init_model_path.c_str() : nullptr;
    paths.model = model_path_text;
    // From here on the model path is its target: the end of a symlink's
    // chain, beside which the job's folder is made and where the model goes.
    std::string model_target;
    if (!training_paths_usable(paths, model_target)) return false;
    char* model_path = &model_target[0];
    // Every work and scratch file of this job goes into its own folder.
    if (!work.make_beside(model_path)) return false;

    if (!load_templet(templates)) return false;
    say("templates loaded\n");
    set_chain_type();
    if (!read_training_corpus(*this, corpus) || !still_wanted()) return false;
    say("training data loaded\n");
    shrink_feature();
    say("features shrinked\n");
    if (!same_feature_space(*this)) return false;

    // The writer reads the pruning result through these.
    feature_map = findex_map.empty() ? nullptr : findex_map.data();
    feature_map_size = (int)findex_map.size();
    seq_array = sequences.data();
    sequence_num = (int)sequences.size();
    if (init_model && !start_from_model(*this)) return false;
    // The final write rebuilds the model from this file, so without it the
    // training could not end in a model.
    if (!write_model(model_path, true)) return false;
    holdout_scorer holdout;
    if (!holdout_path.empty() && !start_holdout(*this, model_path, holdout)) {
        work.remove();
        return false;
    }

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
    keep_rank_share(*this);

    // From here on a run that fails leaves no work files beside the model.
    // The run's workers and their buffers are gone before the final write.
    bool trained;
    {
        training_run run(*this);
        trained = train_packed(*this, run);
    }
    if (!holdout_path.empty()) {
        holdout.release_hook(*this);
        holdout.restore_best(*this);
    }
    if (!trained || !still_wanted()) {
        work.remove();
        return false;
    }
    // In a group of processes, rank 0 alone writes the model.
    bool written = !leads_ranks(*this) || write_model(model_path, false);
    work.remove();
    return written;
}
