// Sentences given in memory through the C interface: the corpus messages
// name the sentence and the token the host gave, never a line of a file the
// host did not write; a template reading the label column is warned as for
// a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisko_crf.h"
#include "support/fixtures.h"

namespace {

void collect(void* data, const char* text) { *static_cast<std::string*>(data) += text; }

typedef std::vector<std::vector<const char*> > cells_of;  // [sentence][row * columns + column]

struct memory_case {
    const char* templates;
    cells_of sentences;
    std::vector<size_t> columns;  // [sentence]
    const char* error;            // the reason of the failure, or "" for a training that succeeds
    const char* said;             // a line the messages hold, or ""
};

}  // namespace

TEST(SentenceMessages, NameTheSentenceAndTheToken) {
    scratch_dir dir("sentence_messages");
    const memory_case cases[] = {
        {"%x[0,0]%y[0]\n",
         {{"a", "x", "A", "b", "y", "B"}, {"c", "C", "d", "D"}},
         {3, 2},
         "sentence 2, token 1: columns incompatible",
         ""},
        {"%x[0,0]%y[0]\n",
         {{"a", "A"}, {"b", "B", "c", "C", "d", ""}},
         {2, 2},
         "sentence 2, token 3: empty label",
         ""},
        {"%x[0,0]%y[0]\n",
         {{"a", "A"}, {"b", "B"}, {" ", "C"}, {"   "}},
         {2, 2, 2, 1},
         "sentence 4, token 1: columns should be greater than 1",
         ""},
        {"%x[0,5]%y[0]\n",
         {{"a", "A", "b", "B"}},
         {2},
         "templet column 5 out of range: the training sentences have 2 columns",
         ""},
        {"%x[0,0]%y[0]\n%x[0,1]%y[0]\n",
         {{"a", "A", "b", "B"}, {"c", "A"}},
         {2, 2},
         "",
         "warning: templet %x[0,1]%y[0] reads column 1, the label column\n"},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(c.error);
        brisko_trainer* t = nullptr;
        ASSERT_EQ(brisko_trainer_new(&t), BRISKO_OK);
        std::string messages;
        ASSERT_EQ(brisko_trainer_set_messages(t, collect, &messages), BRISKO_OK);
        ASSERT_EQ(brisko_trainer_set(t, "algorithm", "1"), BRISKO_OK);
        ASSERT_EQ(brisko_trainer_set(t, "max_iter", "2"), BRISKO_OK);
        ASSERT_EQ(brisko_trainer_templates_text(t, c.templates), BRISKO_OK);
        for (size_t s = 0; s < c.sentences.size(); ++s)
            ASSERT_EQ(brisko_trainer_add_sentence(t, c.sentences[s].data(), c.sentences[s].size() / c.columns[s],
                                                  c.columns[s]),
                      BRISKO_OK);
        const brisko_status status = brisko_trainer_train_file(t, "m.bin");
        if (*c.error) {
            EXPECT_EQ(status, BRISKO_ERROR_TRAINING);
            EXPECT_STREQ(brisko_last_error(), c.error);
            EXPECT_EQ(messages.find("line "), std::string::npos) << messages;
            EXPECT_EQ(messages.find("training file"), std::string::npos) << messages;
        } else {
            EXPECT_EQ(status, BRISKO_OK) << brisko_last_error();
        }
        if (*c.said) {
            EXPECT_NE(messages.find(c.said), std::string::npos) << messages;
        }
        brisko_trainer_free(t);
    }
}
