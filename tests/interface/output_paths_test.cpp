// The paths the C interface writes to: brisko_model_save, a training's model
// file and a test run's result go in place by a rename only over a missing
// path or a regular file, a symlink is written through, and an empty or
// refused path fails before any work. Special files are a FIFO and symlinks
// made in the test's own folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "brisko_crf.h"
#include "support/fixtures.h"
#include "support/jobs.h"
#include "support/special_paths.h"

namespace {

void collect(void* data, const char* text) { *static_cast<std::string*>(data) += text; }

// A trainer of the tiny corpus from files, with its messages in `log`.
brisko_trainer* file_trainer(std::string* log) {
    brisko_trainer* t = nullptr;
    EXPECT_EQ(brisko_trainer_new(&t), BRISKO_OK);
    brisko_trainer_set(t, "algorithm", "1");
    brisko_trainer_set(t, "max_iter", "2");
    brisko_trainer_templates_file(t, "T.tpl");
    brisko_trainer_corpus_file(t, "train.tsv");
    brisko_trainer_set_messages(t, collect, log);
    return t;
}

class OutputPathsApi : public testing::Test {
protected:
    OutputPathsApi() : dir(std::string("output_paths_api_") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    void SetUp() override {
        write_file("T.tpl", "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n");
        write_file("train.tsv", tiny_corpus);
        write_file("dev.tsv", tiny_corpus);
        ASSERT_NO_FATAL_FAILURE(make_special_paths());
        std::string log;
        brisko_trainer* t = file_trainer(&log);
        ASSERT_EQ(brisko_trainer_train(t, &model), BRISKO_OK) << log;
        brisko_trainer_free(t);
        const void* data;
        size_t size;
        ASSERT_EQ(brisko_model_bytes(model, &data, &size), BRISKO_OK);
        bytes.assign(static_cast<const char*>(data), size);
    }
    void TearDown() override { brisko_model_free(model); }
    scratch_dir dir;
    brisko_model* model = nullptr;
    std::string bytes;  // the model's file
};

}  // namespace

// brisko_model_save refuses a FIFO, a symlink to one and an empty path, and
// writes through a symlink to a regular file or a dangling one; nothing is
// left beside the path either way.
TEST_F(OutputPathsApi, ModelSaveInstallsOnlyOverRegularFiles) {
    const std::vector<std::string> entries = entries_of(".");
    struct {
        const char* path;
        brisko_status status;
        const char* error;
    } refused[] = {
        {"fifo", BRISKO_ERROR_FILE, "can not write model file: fifo (a FIFO, not a regular file)"},
        {"to-fifo", BRISKO_ERROR_FILE, "can not write model file: to-fifo (a symlink to a FIFO, not a regular file)"},
        {"", BRISKO_ERROR_FILE, "model file: the path is empty"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(brisko_model_save(model, c.path), c.status);
        EXPECT_STREQ(brisko_last_error(), c.error);
        EXPECT_TRUE(is_fifo("fifo"));
        EXPECT_EQ(entries_of("."), entries);
    }

    struct {
        const char* path;
        const char* written;
    } through[] = {{"to-old", "old.model"}, {"dangling", "made.model"}, {"plain.model", "plain.model"}};
    for (const auto& c : through) {
        SCOPED_TRACE(c.path);
        write_file("old.model", "old model");
        write_file("plain.model", "old model");
        unlink("made.model");
        EXPECT_EQ(brisko_model_save(model, c.path), BRISKO_OK) << brisko_last_error();
        EXPECT_TRUE(read_file(c.written) == bytes);
        if (std::string(c.path) != c.written) EXPECT_EQ(link_target(c.path), c.written);
    }
    EXPECT_EQ(link_target("to-old"), "old.model");
    EXPECT_EQ(link_target("dangling"), "made.model");
}

// A training refuses an empty or special model path, and one that names the
// held-out file, and finds a missing held-out file, before the templates are
// read. Through a symlink it writes what a plain path gets.
TEST_F(OutputPathsApi, TrainingChecksEveryPathFirst) {
    struct {
        const char* model;
        const char* holdout;
        const char* error;
    } refused[] = {
        {"", "", "model file: the path is empty"},
        {"fifo", "", "can not write model file: fifo (a FIFO, not a regular file)"},
        {"dev.tsv", "dev.tsv", "model file: dev.tsv is the holdout file: refusing to overwrite an input"},
        {"m.model", "missing.tsv", "holdout file: missing.tsv not found"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.model);
        std::string log;
        brisko_trainer* t = file_trainer(&log);
        brisko_trainer_holdout(t, c.holdout);
        EXPECT_NE(brisko_trainer_train_file(t, c.model), BRISKO_OK);
        EXPECT_EQ(std::string(brisko_last_error()), c.error);
        EXPECT_EQ(log.find("templates loaded"), std::string::npos) << log;
        brisko_trainer_free(t);
        EXPECT_EQ(job_folder_here(), "");
        EXPECT_EQ(read_file("dev.tsv"), tiny_corpus);
    }
    std::string log;
    brisko_trainer* t = file_trainer(&log);
    write_file("old.model", "old model");
    EXPECT_EQ(brisko_trainer_train_file(t, "to-old"), BRISKO_OK) << log;
    brisko_trainer_free(t);
    EXPECT_EQ(link_target("to-old"), "old.model");
    EXPECT_TRUE(read_file("old.model") == bytes);
}

// A test run refuses a FIFO and an empty path as its result before tagging
// (nothing printed but the reason), and writes through a symlink.
TEST_F(OutputPathsApi, TestRunResultPaths) {
    write_file("t.tsv", tiny_corpus);
    std::string log;
    brisko_set_message_sink(collect, &log);
    brisko_tag_options options = brisko_tag_options_default();
    options.gold_column = 1;
    for (const char* path : {"fifo", "to-fifo", ""}) {
        SCOPED_TRACE(path);
        log.clear();
        EXPECT_EQ(brisko_test_file(model, "t.tsv", path, &options, nullptr), BRISKO_ERROR_FILE);
        EXPECT_EQ(log, std::string(brisko_last_error()) + "\n");
        EXPECT_TRUE(is_fifo("fifo"));
    }
    ASSERT_EQ(brisko_test_file(model, "t.tsv", "plain.result", &options, nullptr), BRISKO_OK);
    ASSERT_EQ(symlink("old.result", "to-result"), 0);
    write_file("old.result", "old result");
    EXPECT_EQ(brisko_test_file(model, "t.tsv", "to-result", &options, nullptr), BRISKO_OK);
    brisko_set_message_sink(nullptr, nullptr);
    EXPECT_EQ(link_target("to-result"), "old.result");
    EXPECT_EQ(read_file("old.result"), read_file("plain.result"));
}
