// Attribute tokens, given through the C interface and as CRFsuite data
// files: the same tokens make the same model by every road (and the same
// model as value-mode columns), tag alike, name their attributes in the
// model's feature texts, and bad tokens are refused before any model is
// written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brisko_crf.h"
#include "features/crfsuite_reader.h"
#include "model/crf_model.h"
#include "platform/line_source.h"
#include "platform/messages.h"
#include "support/fixtures.h"
#include "tagging/tagger.h"

namespace {

struct attribute_token {
    std::vector<std::string> names;
    std::vector<double> values;
    std::string label;
};
typedef std::vector<attribute_token> attribute_sentence;

// The first `limit` sentences of a (word, POS, label) column file as
// attribute tokens, with names that hold blanks, colons, backslashes and
// other bytes a column could not carry.
std::vector<attribute_sentence> attribute_sentences(const std::string& path, size_t limit) {
    std::vector<std::vector<std::vector<std::string> > > rows(1);
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!rows.back().empty()) rows.emplace_back();
            continue;
        }
        std::vector<std::string> cols;
        std::istringstream fields(line);
        std::string f;
        while (std::getline(fields, f, '\t')) cols.push_back(f);
        rows.back().push_back(cols);
    }
    if (rows.back().empty()) rows.pop_back();
    if (rows.size() > limit) rows.resize(limit);
    std::vector<attribute_sentence> out;
    for (const auto& s : rows) {
        out.emplace_back();
        for (size_t t = 0; t < s.size(); ++t) {
            attribute_token a;
            const std::string& w = s[t][0];
            const std::string& pos = s[t][1];
            auto add = [&](const std::string& name, double value) {
                a.names.push_back(name);
                a.values.push_back(value);
            };
            add("w[0]=" + w, 1);
            add("pos tag: " + pos, 1);            // a blank and a colon
            add("shape\\" + w.substr(0, 1), 1);   // a backslash
            add("\x01\xff" + pos, 1);             // bytes of no text
            add(t ? "w[-1]|w[0]=" + s[t - 1][0] + "|" + w : "__BOS__", 1);
            add("len", (double)w.size() / 7.0);    // a weight of many digits
            a.label = s[t][2];
            out.back().push_back(a);
        }
    }
    return out;
}

// A CRFsuite name: a backslash and a colon escaped.
std::string escaped(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '\\' || c == ':') out += '\\';
        out += c;
    }
    return out;
}

std::string crfsuite_text(const std::vector<attribute_sentence>& sentences) {
    std::string text;
    char weight[64];
    for (const auto& s : sentences) {
        for (const auto& a : s) {
            text += a.label;
            for (size_t k = 0; k < a.names.size(); ++k) {
                text += "\t" + escaped(a.names[k]);
                if (a.values[k] != 1) {
                    snprintf(weight, sizeof(weight), ":%.17g", a.values[k]);
                    text += weight;
                }
            }
            text += "\n";
        }
        text += "\n";
    }
    return text;
}

// The C interface's view of one sentence; it points into `s`.
struct c_sentence {
    std::vector<std::vector<const char*> > names;
    std::vector<brisko_attributes> tokens;
    std::vector<const char*> labels;

    explicit c_sentence(const attribute_sentence& s) {
        for (const auto& a : s) {
            names.emplace_back();
            for (const auto& n : a.names) names.back().push_back(n.c_str());
        }
        for (size_t t = 0; t < s.size(); ++t) {
            tokens.push_back(brisko_attributes{names[t].data(), s[t].values.data(), s[t].names.size()});
            labels.push_back(s[t].label.c_str());
        }
    }
};

void quiet(void*, const char*) {}

brisko_trainer* quiet_trainer(const char* max_iter) {
    brisko_trainer* t = nullptr;
    EXPECT_EQ(brisko_trainer_new(&t), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_set(t, "max_iter", max_iter), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_set_message_sink(t, quiet, nullptr), BRISKO_OK);
    return t;
}

// Trains on the sentences through the C interface into `path`, scoring
// the held-out CRFsuite file `holdout` (may be null) with messages into
// `said` (may be null).
void train_in_memory(const std::vector<attribute_sentence>& sentences, const char* path,
                     const char* holdout = nullptr, std::string* said = nullptr) {
    brisko_trainer* t = quiet_trainer("20");
    if (holdout) ASSERT_EQ(brisko_trainer_set_holdout(t, holdout), BRISKO_OK);
    if (said)
        brisko_trainer_set_message_sink(t, [](void* d, const char* s) { *static_cast<std::string*>(d) += s; }, said);
    for (const auto& s : sentences) {
        c_sentence c(s);
        ASSERT_EQ(brisko_trainer_add_attribute_sentence(t, c.tokens.data(), c.labels.data(), s.size()), BRISKO_OK)
            << brisko_last_error();
    }
    ASSERT_EQ(brisko_trainer_train_file(t, path), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);
}

// The token lines of a result file: [token][field].
std::vector<std::vector<std::string> > result_tokens(const std::string& path) {
    std::vector<std::vector<std::string> > out;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        out.emplace_back();
        std::istringstream fields(line);
        std::string f;
        while (std::getline(fields, f, '\t')) out.back().push_back(f);
    }
    return out;
}

class AttributeTokens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        train = attribute_sentences(source_path("examples/train.tsv"), 120);
        test = attribute_sentences(source_path("examples/test.tsv"), 40);
    }
    static std::vector<attribute_sentence> train, test;
};

std::vector<attribute_sentence> AttributeTokens::train, AttributeTokens::test;

}  // namespace

// A CRFsuite file (through the command line and through the C interface)
// and the same tokens given as attribute sentences make one model, byte for
// byte.
TEST_F(AttributeTokens, FileAndSentencesMakeTheSameModel) {
    scratch_dir dir("attribute_models");
    write_file("train.crfsuite", crfsuite_text(train));
    train_in_memory(train, "memory.model");

    const outcome cli = run_cli("learn --format crfsuite -i 20 train.crfsuite cli.model");
    ASSERT_EQ(cli.status, 0) << cli.out << cli.err;

    brisko_trainer* t = quiet_trainer("20");
    ASSERT_EQ(brisko_trainer_set(t, "data_format", "1"), BRISKO_OK);
    ASSERT_EQ(brisko_trainer_corpus_file(t, "train.crfsuite"), BRISKO_OK);
    ASSERT_EQ(brisko_trainer_train_file(t, "file.model"), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);

    const std::string memory = read_file("memory.model");
    ASSERT_FALSE(memory.empty());
    EXPECT_EQ(read_file("cli.model"), memory);
    EXPECT_EQ(read_file("file.model"), memory);

    // The held-out file of attribute sentences is a CRFsuite file; scoring
    // it changes nothing of the model.
    write_file("test.crfsuite", crfsuite_text(test));
    std::string said;
    train_in_memory(train, "scored.model", "test.crfsuite", &said);
    EXPECT_NE(said.find("holdout: iter: 0 accuracy: "), std::string::npos) << said;
    EXPECT_EQ(read_file("scored.model"), memory);
}

// Attribute sentences make the model of one value-mode column of
// name:value items with the attribute templates: attributes ride on value
// mode, and the model file is today's.
TEST_F(AttributeTokens, SentencesMakeTheModelOfValueModeColumns) {
    scratch_dir dir("attribute_columns");
    // Names a column can hold: no blank, no colon.
    std::vector<attribute_sentence> plain = train;
    for (auto& s : plain)
        for (auto& a : s)
            for (auto& n : a.names)
                for (char& c : n)
                    if (c == ' ' || c == ':') c = '_';
    train_in_memory(plain, "attributes.model");

    brisko_trainer* t = quiet_trainer("20");
    ASSERT_EQ(brisko_trainer_templates_text(t, "%x[0,0]%y[0]\n%y[-1]%y[0]\n"), BRISKO_OK);
    char value[64];
    for (const auto& s : plain) {
        std::vector<std::string> cells;
        for (const auto& a : s) {
            std::string items;
            for (size_t k = 0; k < a.names.size(); ++k) {
                snprintf(value, sizeof(value), ":%.17g", a.values[k]);
                items += (k ? " " : "") + a.names[k] + value;
            }
            cells.push_back(items);
            cells.push_back(a.label);
        }
        std::vector<const char*> pointers;
        for (const auto& c : cells) pointers.push_back(c.c_str());
        ASSERT_EQ(brisko_trainer_add_sentence(t, pointers.data(), s.size(), 2), BRISKO_OK) << brisko_last_error();
    }
    ASSERT_EQ(brisko_trainer_train_file(t, "columns.model"), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);
    EXPECT_EQ(read_file("columns.model"), read_file("attributes.model"));
}

// Tagging attribute sentences through the C interface, the library's
// reading of the CRFsuite test file and the command line's test run give
// the same labels and marginals (the result file prints them with %g).
TEST_F(AttributeTokens, TaggingAgreesAcrossRoads) {
    scratch_dir dir("attribute_tagging");
    write_file("test.crfsuite", crfsuite_text(test));
    train_in_memory(train, "m.model");
    brisko_model* model = nullptr;
    ASSERT_EQ(brisko_model_load("m.model", &model), BRISKO_OK);
    EXPECT_EQ(brisko_model_takes_attributes(model), 1);
    const int L = brisko_model_label_count(model);
    brisko_tagger* tg = nullptr;
    ASSERT_EQ(brisko_tagger_new(model, &tg), BRISKO_OK);
    brisko_tag_options options = brisko_tag_options_default();
    options.marginals = 1;

    // The file as the test run reads it, tagged by the library's tagger.
    crf_model loaded;
    const std::string bytes = read_file("m.model");
    {
        scoped_message_sink silent(quiet, nullptr);
        ASSERT_TRUE(loaded.load_model_bytes(bytes.data(), bytes.size(), "m"));
    }
    attribute_corpus parsed;
    file_lines lines("test.crfsuite");
    ASSERT_TRUE(lines.open());
    ASSERT_TRUE(read_crfsuite(lines, parsed));
    ASSERT_EQ(parsed.sentences(), test.size());
    tagger direct(loaded);
    tag_options direct_options;
    direct_options.marginals = true;
    tag_result direct_result;
    std::string error;

    ASSERT_EQ(run_cli("test --format crfsuite -v m.model test.crfsuite result.txt").status, 0);
    const std::vector<std::vector<std::string> > printed = result_tokens("result.txt");
    size_t token = 0;
    for (size_t s = 0; s < test.size(); ++s) {
        c_sentence c(test[s]);
        ASSERT_EQ(brisko_tagger_tag_attributes(tg, c.tokens.data(), c.tokens.size(), &options), BRISKO_OK)
            << brisko_last_error();
        ASSERT_TRUE(direct.tag(parsed, s, direct_options, direct_result, error)) << error;
        for (size_t t = 0; t < test[s].size(); ++t, ++token) {
            ASSERT_LT(token, printed.size());
            const std::vector<std::string>& line = printed[token];
            ASSERT_EQ(line.size(), 2u + L);
            EXPECT_EQ(line[0], test[s][t].label);
            EXPECT_EQ(line[1], brisko_tagger_label(tg, 0, t));
            EXPECT_EQ(direct_result.paths[0][t], brisko_tagger_label_id(tg, 0, t));
            for (int y = 0; y < L; ++y) {
                const double p = brisko_tagger_marginal(tg, t, y);
                EXPECT_NEAR(direct_result.marginals[t][y], p, 1e-12);
                EXPECT_NEAR(atof(line[2 + y].c_str()), p, 1e-6);
            }
        }
    }
    EXPECT_EQ(token, printed.size());
    brisko_tagger_free(tg);
    brisko_model_free(model);
}

// A feature text of the attribute template is "0:" NAME "\x01": every
// attribute name of the training data comes back exactly, whatever its
// bytes (a tab and a line break too, which only the C interface carries).
TEST_F(AttributeTokens, FeatureTextsGiveBackTheNames) {
    std::vector<attribute_sentence> sentences(train.begin(), train.begin() + 20);
    sentences[0][0].names.push_back("tab\there\nand a line: end");
    sentences[0][0].values.push_back(0.5);
    std::set<std::string> given;
    for (const auto& s : sentences)
        for (const auto& a : s) given.insert(a.names.begin(), a.names.end());

    brisko_trainer* t = quiet_trainer("20");
    for (const auto& s : sentences) {
        c_sentence c(s);
        ASSERT_EQ(brisko_trainer_add_attribute_sentence(t, c.tokens.data(), c.labels.data(), s.size()), BRISKO_OK);
    }
    brisko_model* model = nullptr;
    ASSERT_EQ(brisko_trainer_train(t, &model), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);
    ASSERT_EQ(brisko_model_template_count(model), 2);
    EXPECT_STREQ(brisko_model_template(model, 0), "%x[0,0]%y[0]");
    EXPECT_STREQ(brisko_model_template(model, 1), "%y[-1]%y[0]");

    std::set<std::string> found;
    bool transitions = false;
    for (long long i = 0; i < brisko_model_feature_count(model); ++i) {
        const char* text = nullptr;
        int index = -1;
        long long weights = 0;
        ASSERT_EQ(brisko_model_feature(model, i, &text, &index, &weights), BRISKO_OK);
        const std::string feature = text;
        if (index == 1) {
            EXPECT_EQ(feature, "1:");
            transitions = true;
            continue;
        }
        ASSERT_EQ(index, 0);
        ASSERT_GE(feature.size(), 3u);
        EXPECT_EQ(feature.substr(0, 2), "0:");
        EXPECT_EQ(feature.back(), '\x01');
        found.insert(feature.substr(2, feature.size() - 3));
    }
    EXPECT_TRUE(transitions);
    EXPECT_EQ(found, given);
    brisko_model_free(model);
}

// Attribute sentences that cannot be trained on are refused with the
// sentence, the token and the reason, and nothing of them is kept; a
// trainer takes column or attribute sentences, not both; a column model
// does not tag attributes.
TEST_F(AttributeTokens, BadSentencesAreRefused) {
    scratch_dir dir("attribute_refusals");
    const char* names[] = {"a", "", "c"};
    const char* null_name[] = {"a", nullptr};
    const char* two_names[] = {"a", "b"};
    const double nan_values[] = {1, NAN};
    const char* labels[] = {"X", "X"};
    struct bad_case {
        brisko_attributes second;  // the second token; the first is fine
        const char* label;
        const char* message;
    };
    const bad_case cases[] = {
        {{names, nullptr, 3}, "Y", "sentence 2, token 2: attribute 2 has an empty name"},
        {{null_name, nullptr, 2}, "Y", "sentence 2, token 2: attribute 2 has a null name"},
        {{two_names, nan_values, 2}, "Y", "sentence 2, token 2: attribute 2 has a value that is not a finite number"},
        {{names, nullptr, 1}, "", "sentence 2, token 2: an empty label"},
        {{names, nullptr, 1}, "Y\tZ", "sentence 2, token 2: a label with a tab or a line break"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.message);
        brisko_trainer* t = quiet_trainer("5");
        brisko_attributes good = {names, nullptr, 1};
        brisko_attributes tokens[] = {good, good};
        ASSERT_EQ(brisko_trainer_add_attribute_sentence(t, tokens, labels, 2), BRISKO_OK);
        tokens[1] = c.second;
        const char* these_labels[] = {"X", c.label};
        EXPECT_EQ(brisko_trainer_add_attribute_sentence(t, tokens, these_labels, 2), BRISKO_ERROR_ARGUMENT);
        EXPECT_STREQ(brisko_last_error(), c.message);
        // The sentence before is all the trainer holds: its model has the labels X alone.
        brisko_model* model = nullptr;
        ASSERT_EQ(brisko_trainer_train(t, &model), BRISKO_OK) << brisko_last_error();
        EXPECT_EQ(brisko_model_label_count(model), 1);
        brisko_model_free(model);
        brisko_trainer_free(t);
    }

    brisko_trainer* t = quiet_trainer("5");
    brisko_attributes token = {names, nullptr, 1};
    const char* cells[] = {"a", "X"};
    ASSERT_EQ(brisko_trainer_add_sentence(t, cells, 1, 2), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_add_attribute_sentence(t, &token, labels, 1), BRISKO_ERROR_ARGUMENT);
    EXPECT_NE(std::string(brisko_last_error()).find("not both"), std::string::npos) << brisko_last_error();
    brisko_trainer_free(t);

    t = quiet_trainer("5");
    ASSERT_EQ(brisko_trainer_add_attribute_sentence(t, &token, labels, 1), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_add_sentence(t, cells, 1, 2), BRISKO_ERROR_ARGUMENT);
    EXPECT_NE(std::string(brisko_last_error()).find("not both"), std::string::npos) << brisko_last_error();
    // Templates over attributes read column 0 alone.
    ASSERT_EQ(brisko_trainer_templates_text(t, "%x[0,1]%y[0]\n"), BRISKO_OK);
    std::string said;
    brisko_trainer_set_message_sink(t, [](void* d, const char* s) { *static_cast<std::string*>(d) += s; }, &said);
    EXPECT_EQ(brisko_trainer_train_file(t, "never.model"), BRISKO_ERROR_TRAINING);
    EXPECT_NE(said.find("templet column 1 out of range: attribute tokens have one column, 0"), std::string::npos)
        << said;
    EXPECT_EQ(read_file("never.model"), "");
    brisko_trainer_free(t);

    // A column model takes no attribute tokens; an attribute model no empty names.
    t = quiet_trainer("5");
    ASSERT_EQ(brisko_trainer_templates_text(t, "%x[0,0]%y[0]\n"), BRISKO_OK);
    ASSERT_EQ(brisko_trainer_add_sentence(t, cells, 1, 2), BRISKO_OK);
    brisko_model* columns = nullptr;
    ASSERT_EQ(brisko_trainer_train(t, &columns), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);
    EXPECT_EQ(brisko_model_takes_attributes(columns), 0);
    brisko_tagger* tg = nullptr;
    ASSERT_EQ(brisko_tagger_new(columns, &tg), BRISKO_OK);
    EXPECT_EQ(brisko_tagger_tag_attributes(tg, &token, 1, nullptr), BRISKO_ERROR_INPUT);
    EXPECT_NE(std::string(brisko_last_error()).find("not on attributes"), std::string::npos);
    brisko_tagger_free(tg);
    brisko_model_free(columns);

    t = quiet_trainer("5");
    ASSERT_EQ(brisko_trainer_add_attribute_sentence(t, &token, labels, 1), BRISKO_OK);
    brisko_model* attributes = nullptr;
    ASSERT_EQ(brisko_trainer_train(t, &attributes), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);
    ASSERT_EQ(brisko_tagger_new(attributes, &tg), BRISKO_OK);
    brisko_attributes bad = {names, nullptr, 2};
    brisko_attributes two[] = {token, bad};
    EXPECT_EQ(brisko_tagger_tag_attributes(tg, two, 2, nullptr), BRISKO_ERROR_INPUT);
    EXPECT_STREQ(brisko_last_error(), "token 2: attribute 2 has an empty name");
    EXPECT_EQ(brisko_tagger_path_count(tg), 0u);
    EXPECT_EQ(brisko_tagger_tag_attributes(tg, &token, 1, nullptr), BRISKO_OK);
    EXPECT_STREQ(brisko_tagger_label(tg, 0, 0), "X");
    brisko_tagger_free(tg);
    brisko_model_free(attributes);
}
