// What every host gets from the C interface without checks of its own: rows
// of the wrong width refused by brisko_tag, template lines checked before a
// training, a folder named as a model, and the compact setting acting on the
// trained model.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "brisko_crf.h"
#include "support/fixtures.h"

namespace {

const char* const templates = "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n";

void quiet(void*, const char*) {}

// A trainer over the sample corpus (word, POS, label) with `settings`.
brisko_trainer* sample_trainer(const std::vector<std::pair<const char*, const char*> >& settings) {
    brisko_trainer* t = nullptr;
    EXPECT_EQ(brisko_trainer_new(&t), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_set(t, "max_iter", "3"), BRISKO_OK);
    for (const auto& s : settings) EXPECT_EQ(brisko_trainer_set(t, s.first, s.second), BRISKO_OK) << s.first;
    EXPECT_EQ(brisko_trainer_templates_text(t, templates), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_corpus_file(t, source_path("examples/train.tsv").c_str()), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_set_messages(t, quiet, nullptr), BRISKO_OK);
    return t;
}

std::string bytes_of(const brisko_model* m) {
    const void* bytes = nullptr;
    size_t size = 0;
    EXPECT_EQ(brisko_model_bytes(m, &bytes, &size), BRISKO_OK);
    return std::string(static_cast<const char*>(bytes), size);
}

struct refusal {
    size_t number;
    std::string line, why;
};

void keep(void* data, size_t number, const char* line, const char* why) {
    static_cast<std::vector<refusal>*>(data)->push_back(refusal{number, line, why});
}

}  // namespace

// Rows one column short or long are refused, with and without a gold
// column, and leave no results of an earlier call behind.
TEST(HostChecks, RowsOfTheWrongWidthAreRefused) {
    brisko_trainer* t = sample_trainer({});
    brisko_model* model = nullptr;
    ASSERT_EQ(brisko_trainer_train(t, &model), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);
    EXPECT_EQ(brisko_model_column_count(model), 2);
    EXPECT_EQ(brisko_model_column_count(nullptr), -1);

    brisko_tagger* tagger = nullptr;
    ASSERT_EQ(brisko_tagger_new(model, &tagger), BRISKO_OK);
    const char* cells[] = {"He", "PRP", "B-NP", "is", "VBZ", "B-VP"};
    brisko_tag_options plain = brisko_tag_options_default();
    brisko_tag_options gold = plain;
    gold.gold_column = 1;
    struct {
        size_t columns;
        const brisko_tag_options* options;
        brisko_status want;
        const char* message;
    } cases[] = {
        {2, &plain, BRISKO_OK, ""},
        {3, &gold, BRISKO_OK, ""},
        {1, &plain, BRISKO_ERROR_INPUT, "rows of 1 columns: the model was trained on 2 observation columns"},
        {3, &plain, BRISKO_ERROR_INPUT, "rows of 3 columns: the model was trained on 2 observation columns"},
        {2, &gold, BRISKO_ERROR_INPUT,
         "rows of 2 columns: the model was trained on 2 observation columns, and the gold label column makes 3"},
        {3, nullptr, BRISKO_ERROR_INPUT, "rows of 3 columns"},
    };
    // The six cells as rows of 1, 2 or 3 columns.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_EQ(brisko_tag(tagger, cells, 2, 2, &plain), BRISKO_OK);
        ASSERT_EQ(brisko_tagger_path_count(tagger), 1u);
        EXPECT_EQ(brisko_tag(tagger, cells, 6 / c.columns, c.columns, c.options), c.want);
        EXPECT_NE(std::string(brisko_last_error()).find(c.message), std::string::npos) << brisko_last_error();
        if (c.want != BRISKO_OK) {
            EXPECT_EQ(brisko_tagger_path_count(tagger), 0u);
        }
    }
    // A sentence without rows has no width to check.
    EXPECT_EQ(brisko_tag(tagger, cells, 0, 5, nullptr), BRISKO_OK);
    brisko_tagger_free(tagger);
    brisko_model_free(model);
}

// Each refused line is reported with its number and why, and the call
// fails naming the first; strict also refuses numbers that are not numbers.
TEST(HostChecks, TemplateLinesAreCheckedAsTrainingReadsThem) {
    const std::string text =
        "# comment\n"
        "\n"
        "%x[0,0]%y[0]\n"
        "B\n"
        "%x[a,b]%y[0]\r\n"
        "%x[0]%y[0]\n"
        "%x[ -1 ,+1]%y[-1]%y[0]\n"
        "%y[0]%y[-1]\n"
        "%x[2000,0]%y[0]\n"
        "%x[0,0]%y[z]";
    std::vector<refusal> loose, strict;
    EXPECT_EQ(brisko_templates_check(text.c_str(), 0, keep, &loose), BRISKO_ERROR_INPUT);
    // B is a bigram line, of the other form than line 3's.
    EXPECT_EQ(std::string(brisko_last_error()),
              "template line 4: B (a unigram/bigram line, but line 3 ends in label offsets %y[...])");
    EXPECT_EQ(brisko_templates_check(text.c_str(), 1, keep, &strict), BRISKO_ERROR_INPUT);
    std::vector<size_t> loose_lines, strict_lines;
    for (const refusal& r : loose) loose_lines.push_back(r.number);
    for (const refusal& r : strict) strict_lines.push_back(r.number);
    EXPECT_EQ(loose_lines, (std::vector<size_t>{4, 6, 8, 9}));
    EXPECT_EQ(strict_lines, (std::vector<size_t>{4, 5, 6, 8, 9, 10}));
    ASSERT_EQ(strict.size(), 6u);
    EXPECT_EQ(strict[1].line, "%x[a,b]%y[0]");  // without its line end
    EXPECT_EQ(strict[1].why, "a cell or label offset number that is not a whole number");
    EXPECT_EQ(strict[2].why, "a %x[ cell without its ',' and ']'");
    EXPECT_EQ(strict[3].why, "label offsets that do not increase to at most %y[0]");
    EXPECT_EQ(strict[4].why, "a cell row beyond 1000 tokens away or a negative column");

    EXPECT_EQ(brisko_templates_check(templates, 1, nullptr, nullptr), BRISKO_OK);
    EXPECT_STREQ(brisko_last_error(), "");
    EXPECT_EQ(brisko_templates_check("%x[0,0]\n", 0, nullptr, nullptr), BRISKO_ERROR_INPUT);
    EXPECT_EQ(brisko_templates_check("B\n", 0, nullptr, nullptr), BRISKO_OK);  // the label transition
    EXPECT_EQ(brisko_templates_check(nullptr, 0, nullptr, nullptr), BRISKO_ERROR_ARGUMENT);
}

// A folder is not a damaged model: it can not be read, and the hosts say so.
TEST(HostChecks, AFolderNamedAsAModelIsAFolder) {
    scratch_dir dir("host_checks_folder");
    ASSERT_EQ(mkdir("folder", 0700), 0);
    brisko_set_message_sink(quiet, nullptr);
    brisko_model* model = nullptr;
    EXPECT_EQ(brisko_model_load("folder", &model), BRISKO_ERROR_FILE);
    brisko_set_message_sink(nullptr, nullptr);
    EXPECT_EQ(model, nullptr);
    EXPECT_STREQ(brisko_last_error(), "can not read model file: folder (Is a directory)");
    for (const char* command : {"dump folder", "test folder t.tsv r.tsv"}) {
        write_file("t.tsv", "He\tPRP\tB-NP\n");
        outcome o = run_cli(command);
        EXPECT_EQ(o.status, 1) << command;
        EXPECT_NE((o.out + o.err).find("can not read model file: folder (Is a directory)"), std::string::npos)
            << command << ": " << o.out << o.err;
    }
}

// With compact set, training writes the file that compacting the full model
// makes, into a file and into a model object alike.
TEST(HostChecks, TheCompactSettingCompactsTheTrainedModel) {
    scratch_dir dir("host_checks_compact");
    brisko_trainer* full = sample_trainer({});
    ASSERT_EQ(brisko_trainer_train_file(full, "full.bin"), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(full);
    brisko_set_message_sink(quiet, nullptr);
    brisko_model* loaded = nullptr;
    ASSERT_EQ(brisko_model_load("full.bin", &loaded), BRISKO_OK);
    brisko_set_message_sink(nullptr, nullptr);
    brisko_model* compacted = nullptr;
    ASSERT_EQ(brisko_model_compact(loaded, &compacted), BRISKO_OK);
    const std::string want = bytes_of(compacted);
    EXPECT_LT(want.size(), read_file("full.bin").size());

    brisko_trainer* to_file = sample_trainer({{"compact", "1"}});
    ASSERT_EQ(brisko_trainer_train_file(to_file, "small.bin"), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(to_file);
    EXPECT_EQ(read_file("small.bin"), want);

    brisko_trainer* in_memory = sample_trainer({{"compact", "1"}});
    brisko_model* trained = nullptr;
    ASSERT_EQ(brisko_trainer_train(in_memory, &trained), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(in_memory);
    EXPECT_EQ(bytes_of(trained), want);
    brisko_model_free(trained);
    brisko_model_free(compacted);
    brisko_model_free(loaded);
}
