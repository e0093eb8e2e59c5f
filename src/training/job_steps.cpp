/*
 * Thin adapters that pass one job to the layers that read, prune, pack, compact and write, naming
 * it once for each record the callee takes.
 */
#include "training/job_steps.h"

#include "features/packing.h"
#include "features/pruning.h"
#include "modelfile/model_writer.h"

corpus_reader corpus_reader_of(CRF& m) { return corpus_reader(m, m, m, m.progress); }

void shrink_feature(CRF& m) { shrink_features(m, m, m.freq_thresh, m.all_transitions); }

bool compress(CRF& m) {
    // Bytes of two vectors of parameter_num doubles: 1000 parameters give 16000, or 0 when nothing
    // is lent.
    const size_t lent = lends_work_vectors(m) ? 2 * (size_t)m.parameter_num * sizeof(double) : 0;
    return pack_corpus(m, m, lent, m.short_of);
}

void adjust_data(CRF& m) { compact_weights(m, m, m.gradient); }

bool write_model(CRF& m, char* path, bool intermediate) {
    if (intermediate) {
        const feature_entries features{m.feature_dict.data(), m.feature_dict.size()};
        return write_intermediate_model(m, features, m.work, path);
    }
    const final_model_job job{m.work, m.compact, m.gradient, m.progress, m.short_of};
    return finish_model(m, job, path);
}
