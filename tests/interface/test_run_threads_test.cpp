// brisko_test_run on several threads: the "threads" test option, set
// through the settings table, changes nothing but the time a run takes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "brisko_crf.h"
#include "support/fixtures.h"

namespace {

void collect(void* data, const char* text) { *static_cast<std::string*>(data) += text; }

// What one brisko_test_run gave.
struct run_record {
    brisko_status status = BRISKO_OK;
    std::string messages;
    std::string result;
    double precision = -1;
    brisko_eval_summary summary = {};
};

run_record run_test(const brisko_model* m, const char* test_path, const brisko_tag_options& tag,
                    const brisko_test_options& run) {
    run_record r;
    unlink("r.tsv");
    brisko_set_message_sink(collect, &r.messages);
    r.status = brisko_test_run(m, test_path, "r.tsv", &tag, &run, &r.precision, &r.summary);
    brisko_set_message_sink(nullptr, nullptr);
    r.result = read_file("r.tsv");
    return r;
}

// A model of the bundled sample (two perceptron passes), and 30 copies of
// the sample test file: many chunks of sentences.
class TestRunThreads : public testing::Test {
protected:
    // A folder per test: CTest runs them side by side.
    TestRunThreads()
        : dir(std::string("test_run_threads_") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    void SetUp() override {
        const std::string args = "learn -a ap -i 2 '" + source_path("examples/chunk-1st.tpl") + "' '" +
                                 source_path("examples/train.tsv") + "' m.bin";
        ASSERT_EQ(run_cli(args).status, 0);
        std::string quiet;
        brisko_set_message_sink(collect, &quiet);
        ASSERT_EQ(brisko_model_load("m.bin", &model), BRISKO_OK);
        brisko_set_message_sink(nullptr, nullptr);
        const std::string sample = read_file(source_path("examples/test.tsv"));
        std::string text;
        for (int i = 0; i < 30; ++i) text += sample + "\n";
        write_file("big.tsv", text);
        ASSERT_EQ(run_shell("cut -f 1,2 big.tsv > plain.tsv").status, 0);
    }
    void TearDown() override { brisko_model_free(model); }
    scratch_dir dir;
    brisko_model* model = nullptr;
};

// Every tagging and test option at 1 and at 7 threads: the same result
// bytes, messages, precision and report figures.
TEST_F(TestRunThreads, SevenThreadsGiveWhatOneGives) {
    struct {
        const char* file;
        int nbest, marginals, probabilities;
        const char* no_gold;
        const char* report;
    } cases[] = {
        {"big.tsv", 1, 0, 0, "0", "0"}, {"big.tsv", 3, 1, 1, "0", "1"}, {"plain.tsv", 2, 0, 1, "1", "0"},
        {"plain.tsv", 1, 0, 0, "0", "0"},  // unlabelled rows read as labelled: the warning
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " nbest " + std::to_string(c.nbest) + " no_gold " + c.no_gold);
        brisko_tag_options tag = brisko_tag_options_default();
        tag.gold_column = 1;
        tag.nbest = c.nbest;
        tag.marginals = c.marginals;
        tag.probabilities = c.probabilities;
        brisko_test_options run = brisko_test_options_default();
        EXPECT_EQ(run.threads, 1);
        ASSERT_EQ(brisko_test_options_set(&run, "no_gold", c.no_gold), BRISKO_OK);
        ASSERT_EQ(brisko_test_options_set(&run, "report", c.report), BRISKO_OK);
        const run_record one = run_test(model, c.file, tag, run);
        ASSERT_EQ(one.status, BRISKO_OK) << one.messages;
        EXPECT_GT(one.result.size(), 100000u);
        ASSERT_EQ(brisko_test_options_set(&run, "threads", "7"), BRISKO_OK);
        EXPECT_EQ(run.threads, 7);
        const run_record seven = run_test(model, c.file, tag, run);
        EXPECT_EQ(seven.status, BRISKO_OK);
        EXPECT_EQ(seven.messages, one.messages);
        EXPECT_TRUE(seven.result == one.result) << "the results differ";
        EXPECT_TRUE(seven.precision == one.precision || (std::isnan(seven.precision) && std::isnan(one.precision)));
        EXPECT_EQ(seven.summary.tokens, one.summary.tokens);
        EXPECT_EQ(seven.summary.correct, one.summary.correct);
        EXPECT_EQ(seven.summary.f1, one.summary.f1);
    }
}

// The option is a row of the one settings table, for a test run; values
// out of its range are refused, and a struct the host cleared runs one
// thread.
TEST_F(TestRunThreads, TheOptionIsATestSettingWithARange) {
    brisko_setting_info info;
    ASSERT_EQ(brisko_setting_find("threads", &info), BRISKO_OK);
    EXPECT_EQ(info.kind, BRISKO_SETTING_INT);
    EXPECT_NE(info.for_tagging, 0);
    EXPECT_EQ(info.min, 1);
    EXPECT_EQ(info.max, 1024);
    EXPECT_STREQ(info.default_text, "1");

    brisko_test_options run = brisko_test_options_default();
    EXPECT_EQ(brisko_test_options_set(&run, "threads", "0"), BRISKO_ERROR_ARGUMENT);
    EXPECT_EQ(brisko_test_options_set(&run, "threads", "1025"), BRISKO_ERROR_ARGUMENT);
    EXPECT_EQ(run.threads, 1);
    brisko_tag_options tag = brisko_tag_options_default();
    EXPECT_EQ(brisko_tag_options_set(&tag, "threads", "2"), BRISKO_ERROR_ARGUMENT);
    tag.gold_column = 1;

    const run_record plain = run_test(model, "big.tsv", tag, run);
    brisko_test_options cleared = {};
    const run_record zero = run_test(model, "big.tsv", tag, cleared);
    EXPECT_EQ(zero.status, BRISKO_OK);
    EXPECT_TRUE(zero.result == plain.result);
    EXPECT_EQ(zero.messages, plain.messages);
}

// A run that fails on many threads fails as on one: a test file without a
// token leaves the old result and says so.
TEST_F(TestRunThreads, AFailedRunLeavesTheOldResult) {
    write_file("empty.tsv", "\n\n\n");
    brisko_tag_options tag = brisko_tag_options_default();
    tag.gold_column = 1;
    brisko_test_options run = brisko_test_options_default();
    write_file("r.tsv", "old\n");
    std::string one_messages;
    brisko_set_message_sink(collect, &one_messages);
    EXPECT_EQ(brisko_test_run(model, "empty.tsv", "r.tsv", &tag, &run, nullptr, nullptr), BRISKO_ERROR_FILE);
    const std::string one_error = brisko_last_error();
    run.threads = 7;
    std::string seven_messages;
    brisko_set_message_sink(collect, &seven_messages);
    EXPECT_EQ(brisko_test_run(model, "empty.tsv", "r.tsv", &tag, &run, nullptr, nullptr), BRISKO_ERROR_FILE);
    brisko_set_message_sink(nullptr, nullptr);
    EXPECT_EQ(brisko_last_error(), one_error);
    EXPECT_EQ(seven_messages, one_messages);
    EXPECT_EQ(read_file("r.tsv"), "old\n");
}

}  // namespace
