/*
 * Checks a fresh training model, the moves of its data buffer to and from disk, and the reading of
 * settings given as text. unload splits data_buffer over __data1 and __data2, and load fills the
 * buffer from them again, so the tests about these files first enter a scratch_dir. Settings take
 * two routes: set_para on the model, which accepts unknown names, and set_setting on
 * tagging_settings, which refuses them with a reason.
 */
#include <gtest/gtest.h>

#include "training/crf.h"
#include "training/job_steps.h"
#include "model/settings.h"
#include "platform/platform.h"
#include "support/fixtures.h"
#include "training/training_run.h"

TEST(ModelObject, ConstructorDefaults) {
    CRF m;
    EXPECT_TRUE(m.real_valued);
    EXPECT_EQ(m.order, -1);
    EXPECT_EQ(m.version, 47);
    EXPECT_DOUBLE_EQ(m.sigma, 1.0);
    EXPECT_EQ(m.freq_thresh, 0);
    EXPECT_EQ(m.max_iter, 10000);
    EXPECT_DOUBLE_EQ(m.eta, 0.0001);
    tagging_settings tagging;
    apply_setting_defaults(tagging);
    EXPECT_FALSE(tagging.margin);
    EXPECT_FALSE(tagging.seqp);
    EXPECT_EQ(tagging.nbest, 1);
    EXPECT_EQ(m.thread_num, 1);
    EXPECT_EQ(m.algorithm, 0);
    EXPECT_EQ(m.depth, 5);
    EXPECT_EQ(m.prior, 0);
    EXPECT_TRUE(m.weights.empty());
    EXPECT_TRUE(m.gradient.empty());
    EXPECT_EQ(m.feature_map, nullptr);
    EXPECT_EQ(m.data_buffer, nullptr);
    EXPECT_EQ(m.trans_table, nullptr);
    training_run run(m);
    // One worker matches the default thread_num of 1, and it must point back to m itself, not to a
    // copy.
    ASSERT_EQ(run.workers.size(), 1u);
    EXPECT_EQ(run.workers[0].index, 0);
    EXPECT_EQ(run.workers[0].owner, &m);
    ASSERT_NE(m.trie, nullptr);
    EXPECT_EQ(m.trie->units, nullptr);
    EXPECT_EQ(m.feature_pool.block_size, 131072u);
    EXPECT_EQ(m.tag_pool.block_size, 256u);
    EXPECT_EQ(m.pools.node_pool.block_size, 8192u);
}

// The destructor goes by file name: this model never unloaded anything, yet both files vanish when
// it leaves its scope.
TEST(ModelObject, DestructorRemovesDataScratchFilesOnly) {
    scratch_dir dir("crf_dtor");
    write_file("__data1", "x");
    write_file("__data2", "y");
    write_file("other", "z");
    { CRF m; }
    EXPECT_FALSE(platform::file_exists("__data1"));
    EXPECT_FALSE(platform::file_exists("__data2"));
    EXPECT_TRUE(platform::file_exists("other"));
}

TEST(ModelObject, UnloadSplitsOddSizeAndLoadRestoresIt) {
    scratch_dir dir("crf_unload");
    CRF m;
    m.data_size = 5;
    m.data_buffer.reset(new char[5]{'a', 'b', 'c', 'd', 'e'});
    ASSERT_TRUE(unload(m));
    // The first file gets size / 2 rounded down and the second the rest: 5 bytes split into 2 and
    // 3.
    EXPECT_EQ(read_file("__data1"), "ab");
    EXPECT_EQ(read_file("__data2"), "cde");
    // Clearing the buffer, which is still allocated after unload, makes sure that the text
    // compared below comes from the files.
    for (int i = 0; i < 5; ++i) m.data_buffer[i] = 0;
    ASSERT_TRUE(load(m));
    EXPECT_EQ(std::string(m.data_buffer.get(), 5), "abcde");
}

TEST(ModelObject, LoadReportsMissingScratchFile) {
    scratch_dir dir("crf_load_missing");
    CRF m;
    m.data_size = 4;
    m.data_buffer.reset(new char[4]());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load(m));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("__data1"), std::string::npos);
}

TEST(Settings, ConversionAndUnknownNames) {
    CRF m;
    EXPECT_TRUE(m.set_para("Sigma", "5"));  // case-sensitive: ignored
    EXPECT_DOUBLE_EQ(m.sigma, 1.0);
    EXPECT_TRUE(m.set_para("no_such_setting", "3"));
    // Text without a leading number gives 0, not the old value; below, digits count up to the
    // first other character.
    m.set_para("sigma", "abc");
    EXPECT_DOUBLE_EQ(m.sigma, 0.0);
    m.set_para("max_iter", "12xyz");
    EXPECT_EQ(m.max_iter, 12);
    // A tagging setting is not the training job's: set_para ignores it.
    EXPECT_TRUE(m.set_para("margin", "2"));
    tagging_settings tagging;
    apply_setting_defaults(tagging);
    std::string why;
    EXPECT_TRUE(set_setting(tagging, "margin", "2", why));
    EXPECT_TRUE(tagging.margin);
    EXPECT_TRUE(set_setting(tagging, "margin", "0", why));
    EXPECT_FALSE(tagging.margin);
    EXPECT_TRUE(set_setting(tagging, "nbest", "7", why));
    EXPECT_EQ(tagging.nbest, 7);
    EXPECT_TRUE(set_setting(tagging, "seqp", "1", why));
    EXPECT_TRUE(tagging.seqp);
    EXPECT_FALSE(set_setting(tagging, "sigma", "1", why));
    EXPECT_EQ(why, "not a tagging setting: sigma");
    m.set_para("eta", "0.5");
    EXPECT_DOUBLE_EQ(m.eta, 0.5);
    // None of these five fields defaults to 7, so a name that set_para ignored would show up.
    struct { const char* name; int CRF::*member; } ints[] = {
        {"freq_thresh", &CRF::freq_thresh}, {"depth", &CRF::depth},
        {"prior", &CRF::prior}, {"thread_num", &CRF::thread_num}, {"algorithm", &CRF::algorithm}};
    for (auto& s : ints) {
        m.set_para(s.name, "7");
        EXPECT_EQ(m.*(s.member), 7) << s.name;
    }
}
