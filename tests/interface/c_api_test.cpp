// The C interface against the paths it must agree with: training from
// memory against training from files, the model's bytes against its file,
// tagging one sentence at a time against the test-file run, and a training
// stopped by the host against one that ran that long by itself.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "brisko_crf.h"
#include "support/fixtures.h"
#include "support/jobs.h"

namespace {

const char* const small_templates = "%x[-1,0]%y[0]\n%x[0,0]%y[0]\n%x[0,1]%y[0]\n%x[1,1]%y[0]\n%y[-1]%y[0]\n";

typedef std::vector<std::vector<std::string> > sentence_rows;  // [row][column]

// The sentences of a column file.
std::vector<sentence_rows> read_sentences(const std::string& path) {
    std::vector<sentence_rows> out(1);
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!out.back().empty()) out.emplace_back();
            continue;
        }
        std::vector<std::string> cols;
        std::istringstream fields(line);
        std::string f;
        while (std::getline(fields, f, '\t')) cols.push_back(f);
        out.back().push_back(cols);
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

// Row-major cell pointers of a sentence, as the C interface takes them.
std::vector<const char*> cells_of(const sentence_rows& s) {
    std::vector<const char*> cells;
    for (const auto& row : s)
        for (const auto& c : row) cells.push_back(c.c_str());
    return cells;
}

void collect(void* data, const char* text) { *static_cast<std::string*>(data) += text; }

std::string mask_times(const std::string& transcript) {
    return std::regex_replace(transcript, std::regex("elapse: [0-9.e+-]+ s"), "elapse: * s");
}

// A trainer with the small templates and `settings`, messages collected.
brisko_trainer* new_trainer(const std::vector<std::pair<const char*, const char*> >& settings,
                            std::string* messages) {
    brisko_trainer* t = nullptr;
    EXPECT_EQ(brisko_trainer_new(&t), BRISKO_OK);
    for (const auto& s : settings) EXPECT_EQ(brisko_trainer_set(t, s.first, s.second), BRISKO_OK) << s.first;
    EXPECT_EQ(brisko_trainer_templates_text(t, small_templates), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_set_messages(t, collect, messages), BRISKO_OK);
    return t;
}

std::string model_bytes(const brisko_model* m) {
    const void* bytes = nullptr;
    size_t size = 0;
    EXPECT_EQ(brisko_model_bytes(m, &bytes, &size), BRISKO_OK);
    return std::string(static_cast<const char*>(bytes), size);
}

void quiet(void*, const char*) {}

}  // namespace

// Sentences and templates given in memory make the same model, byte for
// byte, and the same transcript as the files they came from, for every
// algorithm.
TEST(CApi, TrainingFromMemoryEqualsTrainingFromFiles) {
    scratch_dir dir("c_api_memory");
    write_file("small.tpl", small_templates);
    const std::string corpus = source_path("examples/train.tsv");
    std::vector<sentence_rows> sentences = read_sentences(corpus);
    for (const char* algorithm : {"0", "1", "2", "3"}) {
        SCOPED_TRACE(algorithm);
        std::vector<std::pair<const char*, const char*> > settings = {
            {"algorithm", algorithm}, {"max_iter", "6"}, {"thread_num", "2"}};
        std::string file_messages, memory_messages;
        brisko_trainer* from_files = new_trainer(settings, &file_messages);
        ASSERT_EQ(brisko_trainer_templates_file(from_files, "small.tpl"), BRISKO_OK);
        ASSERT_EQ(brisko_trainer_corpus_file(from_files, corpus.c_str()), BRISKO_OK);
        ASSERT_EQ(brisko_trainer_train_file(from_files, "files.bin"), BRISKO_OK) << brisko_last_error();
        brisko_trainer_free(from_files);

        brisko_trainer* from_memory = new_trainer(settings, &memory_messages);
        for (const sentence_rows& s : sentences) {
            std::vector<const char*> cells = cells_of(s);
            ASSERT_EQ(brisko_trainer_add_sentence(from_memory, cells.data(), s.size(), s[0].size()), BRISKO_OK);
        }
        brisko_model* model = nullptr;
        ASSERT_EQ(brisko_trainer_train(from_memory, &model), BRISKO_OK) << brisko_last_error();
        brisko_trainer_free(from_memory);

        EXPECT_EQ(model_bytes(model), read_file("files.bin"));
        EXPECT_EQ(mask_times(memory_messages), mask_times(file_messages));
        EXPECT_NE(file_messages.find("iter: 5"), std::string::npos) << file_messages;
        brisko_model_free(model);
    }
}

// A model loaded from its file gives back exactly those bytes, saves them
// to a file of the same bytes, and tells its labels, templates and sizes.
TEST(CApi, ModelBytesSaveAndDescription) {
    scratch_dir dir("c_api_model");
    std::string messages;
    brisko_trainer* t = new_trainer({{"algorithm", "1"}, {"max_iter", "3"}}, &messages);
    ASSERT_EQ(brisko_trainer_corpus_file(t, source_path("examples/train.tsv").c_str()), BRISKO_OK);
    ASSERT_EQ(brisko_trainer_train_file(t, "m.bin"), BRISKO_OK);
    brisko_trainer_free(t);

    brisko_set_message_sink(quiet, nullptr);
    brisko_model* model = nullptr;
    ASSERT_EQ(brisko_model_load("m.bin", &model), BRISKO_OK);
    brisko_set_message_sink(nullptr, nullptr);
    EXPECT_EQ(model_bytes(model), read_file("m.bin"));
    ASSERT_EQ(brisko_model_save(model, "copy.bin"), BRISKO_OK);
    EXPECT_EQ(read_file("copy.bin"), read_file("m.bin"));
    EXPECT_EQ(brisko_model_save(model, "no-such-folder/copy.bin"), BRISKO_ERROR_FILE);

    EXPECT_EQ(brisko_model_order(model), 1);
    ASSERT_EQ(brisko_model_template_count(model), 5);
    EXPECT_STREQ(brisko_model_template(model, 0), "%x[-1,0]%y[0]");
    EXPECT_STREQ(brisko_model_template(model, 4), "%y[-1]%y[0]");
    EXPECT_EQ(brisko_model_template(model, 5), nullptr);
    ASSERT_EQ(brisko_model_label_count(model), 19);
    EXPECT_STREQ(brisko_model_label(model, 0), "B-ADJP");
    EXPECT_GT(brisko_model_weight_count(model), 0);
    brisko_model_free(model);
}

// Tagging sentence by sentence gives the labels, sequence probabilities and
// marginals that the test-file run writes.
TEST(CApi, TaggingOneSentenceAtATimeMatchesTheTestFileRun) {
    scratch_dir dir("c_api_tag");
    std::string messages;
    brisko_trainer* t = new_trainer({{"max_iter", "15"}}, &messages);
    ASSERT_EQ(brisko_trainer_corpus_file(t, source_path("examples/train.tsv").c_str()), BRISKO_OK);
    brisko_model* model = nullptr;
    ASSERT_EQ(brisko_trainer_train(t, &model), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);

    const std::string test_path = source_path("examples/test.tsv");
    brisko_tag_options options = brisko_tag_options_default();
    ASSERT_EQ(brisko_tag_options_set(&options, "nbest", "2"), BRISKO_OK);
    ASSERT_EQ(brisko_tag_options_set(&options, "margin", "1"), BRISKO_OK);
    ASSERT_EQ(brisko_tag_options_set(&options, "seqp", "1"), BRISKO_OK);
    EXPECT_EQ(brisko_tag_options_set(&options, "sigma", "1"), BRISKO_ERROR_ARGUMENT);
    EXPECT_EQ(brisko_tag_options_set(&options, "dump_top", "5"), BRISKO_ERROR_ARGUMENT);  // a tagging setting it does not hold
    options.gold_column = 1;
    double precision = 0;
    brisko_set_message_sink(quiet, nullptr);
    ASSERT_EQ(brisko_test_file(model, test_path.c_str(), "result.tsv", &options, &precision), BRISKO_OK);
    EXPECT_EQ(brisko_test_file(model, "no-such.tsv", "r.tsv", &options, nullptr), BRISKO_ERROR_FILE);
    brisko_set_message_sink(nullptr, nullptr);
    EXPECT_GT(precision, 0.8);

    // The result file written from the tagger's answers, in the test run's format.
    brisko_tagger* tagger = nullptr;
    ASSERT_EQ(brisko_tagger_new(model, &tagger), BRISKO_OK);
    std::string written;
    char number[64];
    for (const sentence_rows& s : read_sentences(test_path)) {
        std::vector<const char*> cells = cells_of(s);
        ASSERT_EQ(brisko_tag(tagger, cells.data(), s.size(), s[0].size(), &options), BRISKO_OK);
        ASSERT_EQ(brisko_tagger_path_count(tagger), 2u);
        for (size_t p = 0; p < 2; ++p) {
            snprintf(number, sizeof(number), p ? "\t%g" : "%g", brisko_tagger_probability(tagger, p));
            written += number;
        }
        written += "\n";
        for (size_t r = 0; r < s.size(); ++r) {
            for (const std::string& c : s[r]) written += c + "\t";
            written += std::string(brisko_tagger_label(tagger, 0, r)) + "\t" + brisko_tagger_label(tagger, 1, r);
            for (int l = 0; l < brisko_model_label_count(model); ++l) {
                snprintf(number, sizeof(number), "\t%g", brisko_tagger_marginal(tagger, r, l));
                written += number;
            }
            written += "\n";
        }
        written += "\n";
    }
    EXPECT_EQ(written, read_file("result.tsv"));
    brisko_tagger_free(tagger);
    brisko_model_free(model);
}

namespace {

struct stop_at {
    int iteration;
    int reports = 0;
    int last_seen = -1;
};

int stop_when_reached(void* data, int iteration, double objective, double diff, long long active) {
    stop_at* s = static_cast<stop_at*>(data);
    ++s->reports;
    s->last_seen = iteration;
    EXPECT_TRUE(std::isfinite(objective) && std::isfinite(diff) && active >= 0);
    return iteration == s->iteration;
}

// The weights of a model's bytes, loaded through the model object.
std::vector<double> weights_of(const std::string& bytes) {
    CRF m;
    brisko_set_message_sink(quiet, nullptr);
    EXPECT_TRUE(m.load_model_bytes(bytes.data(), bytes.size(), "model"));
    brisko_set_message_sink(nullptr, nullptr);
    return m.weights;
}

}  // namespace

// A host that stops training after iteration k gets the model of a run
// limited to that many iterations: for likelihood training the same bytes
// (the optimiser has taken k steps), for the perceptron the same averaged
// weights up to rounding (the average covers the passes taken), for
// stochastic gradient training the same bytes as a run of k + 1 epochs.
TEST(CApi, ProgressCallbackStopsTraining) {
    scratch_dir dir("c_api_stop");
    const std::string corpus = source_path("examples/train.tsv");
    struct {
        const char* algorithm;
        const char* limited_iter;  // the run the stopped one must equal
        bool same_bytes;
    } cases[] = {{"0", "3", true}, {"3", "3", true}, {"1", "4", false}, {"4", "4", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        std::string messages;
        stop_at stop{3};
        brisko_trainer* stopped = new_trainer({{"algorithm", c.algorithm}, {"max_iter", "40"}}, &messages);
        ASSERT_EQ(brisko_trainer_corpus_file(stopped, corpus.c_str()), BRISKO_OK);
        ASSERT_EQ(brisko_trainer_set_progress(stopped, stop_when_reached, &stop), BRISKO_OK);
        brisko_model* a = nullptr;
        ASSERT_EQ(brisko_trainer_train(stopped, &a), BRISKO_OK) << brisko_last_error();
        brisko_trainer_free(stopped);
        EXPECT_EQ(stop.reports, 4);
        EXPECT_EQ(stop.last_seen, 3);

        brisko_trainer* limited = new_trainer({{"algorithm", c.algorithm}, {"max_iter", c.limited_iter}}, &messages);
        ASSERT_EQ(brisko_trainer_corpus_file(limited, corpus.c_str()), BRISKO_OK);
        brisko_model* b = nullptr;
        ASSERT_EQ(brisko_trainer_train(limited, &b), BRISKO_OK) << brisko_last_error();
        brisko_trainer_free(limited);

        if (c.same_bytes) {
            EXPECT_EQ(model_bytes(a), model_bytes(b));
        } else {
            std::vector<double> wa = weights_of(model_bytes(a)), wb = weights_of(model_bytes(b));
            ASSERT_EQ(wa.size(), wb.size());
            for (size_t j = 0; j < wa.size(); ++j) ASSERT_NEAR(wa[j], wb[j], 1e-9 * (1 + fabs(wb[j]))) << j;
        }
        brisko_model_free(a);
        brisko_model_free(b);
    }
}

namespace {

// Raises the host's stop flag at iteration 2, as a signal handler would.
int raise_flag_at_two(void* data, int iteration, double, double, long long) {
    if (iteration == 2) *static_cast<int*>(data) = 1;
    return 0;
}

}  // namespace

// The host's stop flag abandons the training: BRISKO_STOPPED, the model at
// the path as it was, and no work folder left, in every kind of training.
TEST(CApi, StopFlagAbandonsTheTraining) {
    scratch_dir dir("c_api_stop_flag");
    const std::string corpus = source_path("examples/train.tsv");
    const std::vector<std::vector<std::pair<const char*, const char*> > > runs = {
        {{"algorithm", "0"}}, {{"algorithm", "0"}, {"prior", "1"}}, {{"algorithm", "1"}}};
    for (const auto& settings : runs) {
        write_file("m.model", "old model");
        std::string messages;
        int flag = 0;
        brisko_trainer* t = new_trainer(settings, &messages);
        ASSERT_EQ(brisko_trainer_corpus_file(t, corpus.c_str()), BRISKO_OK);
        ASSERT_EQ(brisko_trainer_set_progress(t, raise_flag_at_two, &flag), BRISKO_OK);
        ASSERT_EQ(brisko_trainer_set_stop_flag(t, &flag), BRISKO_OK);
        EXPECT_EQ(brisko_trainer_train_file(t, "m.model"), BRISKO_STOPPED);
        EXPECT_STREQ(brisko_last_error(), "training stopped on request: no model written");
        brisko_trainer_free(t);
        EXPECT_EQ(messages.find("iter: 3"), std::string::npos) << messages;
        EXPECT_EQ(read_file("m.model"), "old model");
        EXPECT_EQ(job_folder_here(), "");
    }
}

// Failures come back as statuses with the message the job printed.
TEST(CApi, FailuresReportStatusAndReason) {
    scratch_dir dir("c_api_errors");
    write_file("bad.tsv", "a\tB\nb\tc\tD\n");
    std::string messages;
    brisko_trainer* t = new_trainer({}, &messages);
    ASSERT_EQ(brisko_trainer_corpus_file(t, "bad.tsv"), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_train_file(t, "m.bin"), BRISKO_ERROR_TRAINING);
    EXPECT_STREQ(brisko_last_error(), "line 2: columns incompatible");
    EXPECT_EQ(read_file("m.bin"), "");
    EXPECT_EQ(brisko_trainer_set(t, "thread_num", "x"), BRISKO_OK);  // converted as the settings always are
    EXPECT_EQ(brisko_trainer_set(t, "colour", "1"), BRISKO_ERROR_ARGUMENT);
    EXPECT_STREQ(brisko_last_error(), "not a training setting: colour");
    brisko_trainer_free(t);

    brisko_setting_info info;
    ASSERT_EQ(brisko_setting_find("max_iter", &info), BRISKO_OK);
    EXPECT_STREQ(info.default_text, "10000");
    EXPECT_EQ(info.kind, BRISKO_SETTING_INT);
    EXPECT_FALSE(info.for_tagging);
    // The fourteen settings of the entry points come first; every entry is found by its name.
    ASSERT_GE(brisko_setting_count(), 14);
    for (int i = 0; i < brisko_setting_count(); ++i) {
        brisko_setting_info at, found;
        ASSERT_EQ(brisko_setting_at(i, &at), BRISKO_OK);
        ASSERT_EQ(brisko_setting_find(at.name, &found), BRISKO_OK);
        EXPECT_STREQ(found.help, at.help);
    }
    EXPECT_STREQ(brisko_version(), "brisko crf, version 0.47");
}
