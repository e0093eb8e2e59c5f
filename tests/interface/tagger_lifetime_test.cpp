// A tagger holds its model: after the host frees the model, the tagger tags
// as a tagger of a live copy of the model does, and the model goes when its
// last tagger does. Uses the public header alone, as a host would; under
// AddressSanitizer a tagger reading a freed model fails these tests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brisko_crf.h"

namespace {

typedef std::vector<std::vector<std::string> > sentence_rows;  // [row][column]

std::string example(const char* name) { return std::string(BRISKO_SOURCE_DIR) + "/examples/" + name; }

// The sentences of a column file.
std::vector<sentence_rows> read_sentences(const std::string& path) {
    std::vector<sentence_rows> out(1);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!out.back().empty()) out.emplace_back();
            continue;
        }
        std::vector<std::string> columns;
        std::istringstream fields(line);
        std::string f;
        while (std::getline(fields, f, '\t')) columns.push_back(f);
        out.back().push_back(columns);
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

void quiet(void*, const char*) {}

// The bytes of a small model trained on the example corpus.
std::string trained_bytes() {
    brisko_trainer* t = nullptr;
    EXPECT_EQ(brisko_trainer_new(&t), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_set_messages(t, quiet, nullptr), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_set(t, "max_iter", "10"), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_templates_text(t, "%x[-1,0]%y[0]\n%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n"),
              BRISKO_OK);
    EXPECT_EQ(brisko_trainer_corpus_file(t, example("train.tsv").c_str()), BRISKO_OK);
    brisko_model* m = nullptr;
    EXPECT_EQ(brisko_trainer_train(t, &m), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);
    const void* bytes = nullptr;
    size_t size = 0;
    EXPECT_EQ(brisko_model_bytes(m, &bytes, &size), BRISKO_OK);
    std::string out(static_cast<const char*>(bytes), size);
    brisko_model_free(m);
    return out;
}

brisko_model* load(const std::string& bytes) {
    brisko_model* m = nullptr;
    EXPECT_EQ(brisko_model_load_bytes(bytes.data(), bytes.size(), &m), BRISKO_OK) << brisko_last_error();
    return m;
}

// Every sentence tagged with t (the gold column given): per token its best
// label's text and id, and per sentence its probability, as one text.
std::string tag_all(brisko_tagger* t, const std::vector<sentence_rows>& sentences) {
    brisko_tag_options o = brisko_tag_options_default();
    o.gold_column = 1;
    o.probabilities = 1;
    std::ostringstream out;
    std::vector<const char*> cells;
    for (const sentence_rows& s : sentences) {
        cells.clear();
        for (const auto& row : s)
            for (const auto& c : row) cells.push_back(c.c_str());
        if (brisko_tag(t, cells.data(), s.size(), s[0].size(), &o) != BRISKO_OK) return brisko_last_error();
        for (size_t r = 0; r < s.size(); ++r) {
            const char* label = brisko_tagger_label(t, 0, r);
            out << (label ? label : "(none)") << ' ' << brisko_tagger_label_id(t, 0, r) << '\n';
        }
        out << brisko_tagger_probability(t, 0) << "\n\n";
    }
    return out.str();
}

class TaggerLifetime : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        brisko_set_message_sink(quiet, nullptr);  // loading reports its counts
        bytes = new std::string(trained_bytes());
        sentences = new std::vector<sentence_rows>(read_sentences(example("test.tsv")));
        brisko_model* live = load(*bytes);
        brisko_tagger* t = nullptr;
        EXPECT_EQ(brisko_tagger_new(live, &t), BRISKO_OK);
        expected = new std::string(tag_all(t, *sentences));
        brisko_tagger_free(t);
        brisko_model_free(live);
    }
    static void TearDownTestSuite() {
        brisko_set_message_sink(nullptr, nullptr);
        delete bytes;
        delete sentences;
        delete expected;
    }
    static std::string* bytes;
    static std::vector<sentence_rows>* sentences;
    static std::string* expected;  // the labels of a tagger of a live model
};

std::string* TaggerLifetime::bytes = nullptr;
std::vector<sentence_rows>* TaggerLifetime::sentences = nullptr;
std::string* TaggerLifetime::expected = nullptr;

}  // namespace

TEST_F(TaggerLifetime, TagsAfterItsModelIsFreed) {
    ASSERT_GT(sentences->size(), 10u);
    ASSERT_NE(expected->find("B-NP"), std::string::npos) << *expected;
    brisko_model* m = load(*bytes);
    brisko_tagger* before = nullptr;
    ASSERT_EQ(brisko_tagger_new(m, &before), BRISKO_OK);
    // Tagged once while the model is held, once after the host let it go.
    EXPECT_EQ(tag_all(before, *sentences), *expected);
    brisko_model_free(m);
    EXPECT_EQ(tag_all(before, *sentences), *expected);
    brisko_tagger_free(before);
}

// Taggers on threads of their own, the model freed by the host before they
// start: the last tagger freed, on whichever thread, takes the model with it.
TEST_F(TaggerLifetime, TaggersOnThreadsOutliveTheirModel) {
    const int threads = 8;
    brisko_model* m = load(*bytes);
    std::vector<brisko_tagger*> taggers(threads, nullptr);
    for (brisko_tagger*& t : taggers) ASSERT_EQ(brisko_tagger_new(m, &t), BRISKO_OK);
    brisko_model_free(m);
    std::vector<std::string> got(threads);
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] {
            got[i] = tag_all(taggers[i], *sentences);
            brisko_tagger_free(taggers[i]);
        });
    for (std::thread& t : running) t.join();
    for (int i = 0; i < threads; ++i) EXPECT_EQ(got[i], *expected) << "tagger " << i;
}

// Freeing in any order, and a null model, are all well defined.
TEST_F(TaggerLifetime, ModelAndTaggersFreeInAnyOrder) {
    brisko_model_free(nullptr);
    brisko_model* m = load(*bytes);
    brisko_tagger* first = nullptr;
    brisko_tagger* second = nullptr;
    ASSERT_EQ(brisko_tagger_new(m, &first), BRISKO_OK);
    ASSERT_EQ(brisko_tagger_new(m, &second), BRISKO_OK);
    brisko_tagger_free(first);
    brisko_model_free(m);
    EXPECT_EQ(tag_all(second, *sentences), *expected);
    brisko_tagger* none = nullptr;
    EXPECT_EQ(brisko_tagger_new(nullptr, &none), BRISKO_ERROR_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    brisko_tagger_free(second);
}
