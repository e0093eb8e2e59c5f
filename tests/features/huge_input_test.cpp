// Inputs far beyond everyday sizes: each is processed or refused with a
// message, never a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "training/crf.h"
#include "training/job_steps.h"
#include "training/training_job.h"
#include "support/fixtures.h"
#include "tagging/test_driver.h"

namespace {

bool learn(CRF& m, const char* tpl, const char* train, const char* model) {
    return training_job(m).learn(const_cast<char*>(tpl), const_cast<char*>(train), const_cast<char*>(model));
}

// Trains on train.tsv with tpl and tags test.tsv; returns everything printed.
std::string train_and_tag(const std::string& max_iter) {
    testing::internal::CaptureStdout();
    {
        // The training model lives only in this block, so the tagging below works from what was
        // written to m.bin and not from weights left in memory.
        CRF m;
        m.set_para("max_iter", max_iter.c_str());
        m.set_para("thread_num", "2");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a string.
        EXPECT_TRUE(learn(m, "t.tpl", "train.tsv", "m.bin"));
    }
    CRF t;
    EXPECT_TRUE(t.load_model(const_cast<char*>("m.bin")));
    test(t, "test.tsv", "result.txt", tag_options());
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(HugeInput, TemplateLineOfAMillionCharacters) {
    scratch_dir dir("huge_template");
    std::string named = std::string(999988, 'U') + "%x[0,0]%y[0]";  // a name prefix, read whole
    // Grows by 5 characters a turn, so it ends at 200000 copies and exactly 1000000 characters.
    // Offset 0 follows offset 0, which is what gets the line refused.
    std::string repeated;
    while (repeated.size() < 1000000) repeated += "%y[0]";  // offsets not increasing
    write_file("t.tpl", named + "\n" + repeated + "\n");
    CRF m;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m.load_templet(const_cast<char*>("t.tpl")));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(m.templets.size(), 1u);
    EXPECT_EQ(m.templets[0].x, (std::vector<std::pair<int, int> >{{0, 0}}));
    // The exact match shows that the refused line is echoed whole and that the accepted line
    // prints nothing. The refusal does not make load_templet fail.
    EXPECT_EQ(out, "templet: " + repeated + " incorrect\n");
}

TEST(HugeInput, CellOfAMillionCharactersTrainsAndTags) {
    scratch_dir dir("huge_cell");
    std::string word(1000000, 'w');
    std::string corpus = "a\tX\tB\nb\tY\tI\n\n" + word + "\tX\tB\nb\tY\tI\nc\tZ\tO\n\na\tX\tB\nc\tZ\tO\n";
    write_file("train.tsv", corpus);
    write_file("test.tsv", corpus);
    // The long word enters two feature strings: the first template at its own position and the
    // second one position later, through %x[-1,0]. The other two templates use column 1 or labels
    // only, hence the count of 2 below.
    write_file("t.tpl", "%x[0,0]%y[0]\n%x[-1,0]%x[0,1]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n");
    std::string out = train_and_tag("20");
    EXPECT_NE(out.find("2 feature strings longer than 131071 bytes left out"), std::string::npos) << out;
    EXPECT_NE(out.find("label precision:1\n"), std::string::npos) << out;
    // Output rows repeat the input columns and append the predicted label, so the last B is the
    // tagger's answer, and the word must come back uncut.
    EXPECT_NE(read_file("result.txt").find(word + "\tX\tB\tB\n"), std::string::npos);
}

TEST(HugeInput, SentenceOfAHundredThousandTokens) {
    scratch_dir dir("huge_sentence");
    std::string corpus;
    // No blank line is written, so all rows form one sentence. Since 100 is even, t % 100 has the
    // parity of t: w0 is always B and w1 always I. The word alone determines the label, so a
    // precision of 1 is reachable.
    for (int t = 0; t < 100000; ++t)
        corpus += "w" + std::to_string(t % 100) + (t % 2 ? "\tI\n" : "\tB\n");
    write_file("train.tsv", corpus);
    write_file("test.tsv", corpus);
    write_file("t.tpl", "%x[0,0]%y[0]\n%y[-1]%y[0]\n");
    std::string out = train_and_tag("30");
    EXPECT_NE(out.find("label precision:1\n"), std::string::npos) << out.substr(out.size() - 300);
}

TEST(HugeInput, HundredThousandLabels) {
    scratch_dir dir("huge_labels");
    std::string corpus;
    char label[16];
    for (int t = 0; t < 100000; ++t) {
        snprintf(label, sizeof(label), "L%06d", t);
        corpus += "w" + std::to_string(t % 5) + "\t" + label + (t % 10 == 9 ? "\n\n" : "\n");
    }
    write_file("train.tsv", corpus);

    // With transitions the label pairs alone would need 10^10 lattice cells.
    write_file("t.tpl", "%x[0,0]%y[0]\n%y[-1]%y[0]\n");
    testing::internal::CaptureStdout();
    {
        CRF m;
        EXPECT_FALSE(learn(m, "t.tpl", "train.tsv", "m.bin"));
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("too many labels: 100000 labels with label order 1"), std::string::npos) << out;

    // Without transitions every position is independent and the corpus is read.
    write_file("u.tpl", "%x[0,0]%y[0]\n");
    CRF m;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m.load_templet(const_cast<char*>("u.tpl")));
    m.set_chain_type();
    EXPECT_TRUE(corpus_reader_of(m).check_training(const_cast<char*>("train.tsv")));
    EXPECT_TRUE(corpus_reader_of(m).generate_features(const_cast<char*>("train.tsv")));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.tag_num, 100000);
    // Each of the 5 words makes one feature, with one weight slot per label.
    EXPECT_EQ(m.parameter_num, 5 * 100000);
}

TEST(HugeInput, FeatureSlotsBeyondThirtyTwoBitsAreRefused) {
    scratch_dir dir("huge_slots");
    write_file("train.tsv", "a\tB\nb\tI\n");
    write_file("t.tpl", "%x[0,0]%y[-1]%y[0]\n%x[0,0]%y[0]\n");
    CRF m;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m.load_templet(const_cast<char*>("t.tpl")));
    m.set_chain_type();
    ASSERT_TRUE(corpus_reader_of(m).check_training(const_cast<char*>("train.tsv")));
    // Feature ids are 32-bit slot numbers: a feature whose slots (2 or 4
    // here) would end past 2^31 - 1 is refused before anything is stored.
    m.parameter_num = 2147483647LL - 1;
    std::vector<std::string> text = {"a", "B", "b", "I"};
    std::vector<char*> cells;
    // The loop takes references so that the pointers lead into text itself; a copy would die at
    // the end of each turn and leave them dangling.
    for (std::string& s : text) cells.push_back(&s[0]);
    // The counter stands at 2147483646, so two more slots would bring it to 2147483648 and four to
    // 2147483650: a feature of either template is over the limit.
    EXPECT_FALSE(corpus_reader_of(m).add_x(cells));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "too many features: their weight slots exceed 2147483647\n");
    EXPECT_TRUE(m.feature_dict.empty());
    EXPECT_EQ(m.parameter_num, 2147483647LL - 1);
}
