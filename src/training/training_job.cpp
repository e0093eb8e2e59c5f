// The training driver: templates, corpus, features, pruning, the
// intermediate model file, packing, the chosen algorithm, compaction and the
// final model file.
#include "training/training_job.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/line_source.h"
#include "platform/job_checks.h"
#include "model/settings.h"
#include "training/job_steps.h"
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
    if (!compress(m) || !run.weights_fit()) return false;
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

bool training_job::learn(char* templet_path, char* training_path, char* model_path) {
    file_lines templates(templet_path);
    file_lines corpus(training_path);
    return learn(templates, corpus, model_path);
}

bool training_job::learn(line_source& templates, line_source& corpus, const char* model_path_text) {
    if (!settings_usable(m) || !algorithm_spans_ranks(m)) return false;
    say("brisko crf, version 0.%d\n", m.version);
    training_paths paths;
    paths.templates = templates.file_path();
    paths.corpus = corpus.file_path();
    paths.holdout = m.holdout_path.c_str();
    paths.init_model = m.init_model ? m.init_model_path.c_str() : nullptr;
    paths.model = model_path_text;
    // From here on the model path is its target: the end of a symlink's
    // chain, beside which the job's folder is made and where the model goes.
    std::string model_target;
    if (!training_paths_usable(paths, model_target)) return false;
    char* model_path = &model_target[0];
    // Every work and scratch file of this job goes into its own folder.
    if (!m.work.make_beside(model_path)) return false;

    if (!read(templates, corpus)) return false;
    holdout_scorer holdout;
    if (!prepare(model_path, holdout)) return false;
    release_reading();

    // From here on a run that fails leaves no work files beside the model.
    bool trained = train();
    if (!m.holdout_path.empty()) {
        holdout.release_hook(m);
        holdout.restore_best(m);
    }
    if (!trained || !m.still_wanted()) {
        m.work.remove();
        return false;
    }
    // In a group of processes, rank 0 alone writes the model.
    bool written = !leads_ranks(m) || write_model(m, model_path, false);
    m.work.remove();
    return written;
}

bool training_job::read(line_source& templates, line_source& corpus) {
    if (!m.load_templet(templates)) return false;
    say("templates loaded\n");
    m.set_chain_type();
    if (!read_training_corpus(m, corpus) || !m.still_wanted()) return false;
    say("training data loaded\n");
    shrink_feature(m);
    say("features shrinked\n");
    return same_feature_space(m);
}

bool training_job::prepare(char* model_path, holdout_scorer& holdout) {
    // The writer reads the pruning result through these.
    m.feature_map = m.findex_map.empty() ? nullptr : m.findex_map.data();
    m.feature_map_size = (int)m.findex_map.size();
    m.seq_array = m.sequences.data();
    m.sequence_num = (int)m.sequences.size();
    if (m.init_model && !start_from_model(m)) return false;
    // The final write rebuilds the model from this file, so without it the
    // training could not end in a model.
    if (!write_model(m, model_path, true)) return false;
    if (!m.holdout_path.empty() && !start_holdout(m, model_path, holdout)) {
        m.work.remove();
        return false;
    }
    return true;
}

void training_job::release_reading() {
    m.feature_map = nullptr;
    m.seq_array = nullptr;
    std::vector<char*>().swap(m.tags);
    if (!m.tag_pool.released) m.tag_pool.clear();
    m.feature_dict.clear();
    std::vector<int>().swap(m.feature_freq);
    if (!m.feature_pool.released) m.feature_pool.clear();
    std::vector<templet>().swap(m.templets);
    m.group_table.shrink_to_fit();
    keep_rank_share(m);
}

bool training_job::train() {
    // The run's workers and their buffers are gone before the final write.
    training_run run(m);
    return train_packed(m, run);
}
