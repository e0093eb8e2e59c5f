// The corpus reader and the model writer work on the records they read
// alone: a bare model, corpus and settings give what the training job gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "features/corpus_reader.h"
#include "features/pruning.h"
#include "model/settings.h"
#include "modelfile/model_writer.h"
#include "platform/job_folder.h"
#include "support/fixtures.h"
#include "training/crf.h"
#include "training/job_steps.h"

namespace {

std::string captured(std::function<void()> fn) {
    return capture_stdout([](void* a) { (*static_cast<std::function<void()>*>(a))(); }, &fn);
}

// The templates and corpus read as the training job reads them, then pruned.
bool read_sample(crf_model& model, corpus_reader reader, training_corpus& corpus, int freq_thresh) {
    const std::string tpl = source_path("examples/chunk-1st.tpl");
    const std::string train = source_path("examples/train.tsv");
    if (!model.load_templet(const_cast<char*>(tpl.c_str()))) return false;
    model.set_chain_type();
    if (!reader.check_training(const_cast<char*>(train.c_str()))) return false;
    if (!reader.generate_features(const_cast<char*>(train.c_str()))) return false;
    shrink_features(model, corpus, freq_thresh);
    return true;
}

}  // namespace

TEST(PlainRecords, ReaderAndWriterGiveWhatTheJobGives) {
    scratch_dir dir("plain_records");
    for (const char* freq : {"1", "2"}) {
        SCOPED_TRACE(freq);
        // A bare model, corpus, settings and progress hook.
        crf_model model;
        training_corpus corpus(model.begin_marks, model.end_marks);
        training_settings settings;
        apply_setting_defaults(settings);
        std::string why;
        ASSERT_TRUE(set_setting(settings, "freq_thresh", freq, why)) << why;
        progress_hook progress;
        bool plain_read = false;
        std::string plain_said = captured([&] {
            plain_read = read_sample(model, corpus_reader(model, corpus, settings, progress), corpus,
                                     settings.freq_thresh);
        });
        ASSERT_TRUE(plain_read) << plain_said;

        // The training job's records, read through its own steps.
        CRF job;
        job.set_para("freq_thresh", freq);
        bool job_read = false;
        std::string job_said =
            captured([&] { job_read = read_sample(job, corpus_reader_of(job), job, job.freq_thresh); });
        ASSERT_TRUE(job_read) << job_said;
        EXPECT_EQ(plain_said, job_said);

        EXPECT_EQ(model.parameter_num, job.parameter_num);
        EXPECT_EQ(corpus.sequences.size(), job.sequences.size());
        EXPECT_EQ(corpus.findex_map, job.findex_map);
        ASSERT_EQ(corpus.feature_dict.size(), job.feature_dict.size());
        for (size_t i = 0; i < corpus.feature_dict.size(); ++i) {
            EXPECT_STREQ(corpus.feature_dict.data()[i].first, job.feature_dict.data()[i].first);
            EXPECT_EQ(corpus.feature_dict.data()[i].second, job.feature_dict.data()[i].second);
        }

        // The intermediate model file from the bare records, byte for byte
        // the one the job writes.
        job_folder none;  // no folder: the work file goes beside the path
        const feature_entries entries{corpus.feature_dict.data(), corpus.feature_dict.size()};
        ASSERT_TRUE(write_intermediate_model(model, entries, none, "plain"));
        ASSERT_TRUE(write_model(job, const_cast<char*>("job"), true));
        const std::string plain_bytes = read_file("plain.intermediate");
        EXPECT_FALSE(plain_bytes.empty());
        EXPECT_TRUE(plain_bytes == read_file("job.intermediate"));
    }
}
