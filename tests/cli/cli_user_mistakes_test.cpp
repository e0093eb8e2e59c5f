// Mistakes a new user makes, through the built binary: each one is said at
// once, in one line that names the place or the option, instead of a result
// that looks right.
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Word, POS and label columns; the templates read the first two.
const char* const corpus =
    "He\tPRP\tB-NP\nreckons\tVBZ\tB-VP\nthe\tDT\tB-NP\ndeficit\tNN\tI-NP\n.\t.\tO\n\n"
    "The\tDT\tB-NP\npound\tNN\tI-NP\nfell\tVBD\tB-VP\n.\t.\tO\n";
const char* const templates = "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n";

// A quick model of the bundled sample, with its test file's first 40
// sentences: enough errors that the best and the second best sequence
// score differently.
class CliMistakes : public testing::Test {
protected:
    CliMistakes() : dir(std::string("cli_mistakes_") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    void SetUp() override {
        write_file("T.tpl", templates);
        write_file("train.tsv", corpus);
        const std::string sample = "'" + source_path("examples/chunk-1st.tpl") + "' '" +
                                   source_path("examples/train.tsv") + "' m.bin";
        ASSERT_EQ(run_cli("learn -a ap -i 2 " + sample).status, 0);
        ASSERT_EQ(run_shell("awk 'BEGIN{RS=\"\";ORS=\"\\n\\n\"} NR<=40' '" + source_path("examples/test.tsv") +
                            "' > t.tsv").status, 0);
    }
    scratch_dir dir;
};

// A TEST without a token is refused, whether empty, blank lines only or an
// empty pipe: no precision of 0/0.
TEST_F(CliMistakes, EmptyTestFileIsRefused) {
    write_file("empty.tsv", "");
    write_file("blank.tsv", "\n\n\n");
    struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"\"$BRISKO\" test m.bin empty.tsv r.tsv", "no sentences in TEST: empty.tsv\n"},
        {"\"$BRISKO\" test m.bin blank.tsv r.tsv", "no sentences in TEST: blank.tsv\n"},
        {"\"$BRISKO\" test --no-gold m.bin blank.tsv r.tsv", "no sentences in TEST: blank.tsv\n"},
        {"printf '' | \"$BRISKO\" test m.bin - r.tsv", "no sentences in TEST: -\n"},
        {"\"$BRISKO\" test m.bin empty.tsv -", "no sentences in TEST: empty.tsv\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        outcome o = run_shell(c.script);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(contains(o.out + o.err, c.message)) << o.out << o.err;
        EXPECT_FALSE(contains(o.out + o.err, "precision")) << o.out << o.err;
    }
}

// Rows with exactly the model's observation columns read as labelled rows
// score their last observation as the gold label: one warning names
// --no-gold; with --no-gold, or with the label column, there is none.
TEST_F(CliMistakes, UnlabelledRowsWithoutNoGoldAreWarnedOnce) {
    ASSERT_EQ(run_shell("cut -f 1,2 t.tsv > plain.tsv").status, 0);
    outcome o = run_cli("test m.bin plain.tsv r.tsv");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(count_of(o.out, "warning"), 1u) << o.out;
    EXPECT_TRUE(contains(o.out, "warning: line 1 has 2 columns, the model was trained on 3: the file looks "
                                "unlabelled (tag it with --no-gold)\n"))
        << o.out;
    outcome no_gold = run_cli("test --no-gold m.bin plain.tsv r2.tsv");
    EXPECT_EQ(no_gold.status, 0);
    EXPECT_FALSE(contains(no_gold.out, "warning")) << no_gold.out;
    outcome labelled = run_cli("test m.bin t.tsv r3.tsv");
    EXPECT_FALSE(contains(labelled.out, "warning")) << labelled.out;
}

// eval scores the gold label against the best sequence whatever the test
// options wrote: the figures equal those of the plain result, and the text
// report says which form it read.
TEST_F(CliMistakes, EvalScoresTheBestSequenceOfEveryResultForm) {
    ASSERT_EQ(run_cli("test m.bin t.tsv plain.tsv").status, 0);
    const outcome plain = run_cli("eval plain.tsv");
    const outcome plain_json = run_cli("eval --json plain.tsv");
    ASSERT_EQ(plain.status, 0);
    ASSERT_FALSE(contains(plain.out, "written with")) << plain.out;
    const char* forms[] = {"-n 2", "-n 3", "-v", "-s", "-n 2 -v", "-n 2 -s", "-v -s", "-n 3 -v -s"};
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        ASSERT_EQ(run_cli(std::string("test ") + form + " m.bin t.tsv r.tsv").status, 0);
        outcome text = run_cli("eval r.tsv");
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.out, std::string("r.tsv: a result written with ") + form +
                                ": scoring the gold label against the best label sequence\n" + plain.out);
        outcome json = run_cli("eval --json r.tsv");
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.out, plain_json.out);
    }
}

// The n-best result scored as a plain one would compare the best label with
// the second: the scores differ, so the test above does test the columns.
TEST_F(CliMistakes, SecondBestColumnScoresDifferently) {
    ASSERT_EQ(run_cli("test -n 2 m.bin t.tsv r.tsv").status, 0);
    ASSERT_EQ(run_shell("awk -F'\\t' -v OFS='\\t' 'NF{print $1,$2,$3,$5; next} {print}' r.tsv > second.tsv").status,
              0);
    ASSERT_EQ(run_cli("test m.bin t.tsv plain.tsv").status, 0);
    EXPECT_NE(run_cli("eval second.tsv").out, run_cli("eval plain.tsv").out);
}

// test --json: standard output is the JSON report alone, the same as eval
// --json prints for the result; everything else goes to standard error. A
// run that fails leaves standard output empty.
TEST_F(CliMistakes, TestJsonKeepsStandardOutputForTheReport) {
    outcome o = run_cli("test --json m.bin t.tsv r.tsv");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, run_cli("eval --json r.tsv").out);
    ASSERT_FALSE(o.out.empty());
    EXPECT_EQ(o.out.front(), '{');
    EXPECT_EQ(count_of(o.out, "\n"), 1u) << o.out;
    EXPECT_TRUE(contains(o.err, "lambda loaded")) << o.err;
    EXPECT_TRUE(contains(o.err, "label precision:")) << o.err;

    write_file("empty.tsv", "");
    outcome failed = run_cli("test --json m.bin empty.tsv r2.tsv");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(contains(failed.err, "no sentences in TEST: empty.tsv")) << failed.err;
}

// A template that reads the label column is warned at training, once, with
// the template and the column; training goes on. Templates that read only
// observations get no warning.
TEST_F(CliMistakes, TemplateReadingTheLabelColumnIsWarned) {
    write_file("label.tpl", "%x[0,0]%y[0]\n%x[0,2]%y[0]\n%x[-1,2]%x[0,2]%y[0]\n");
    outcome o = run_cli("learn -a ap -i 2 label.tpl train.tsv m2.bin");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(count_of(o.out, "warning"), 2u) << o.out;
    EXPECT_TRUE(contains(o.out, "warning: templet %x[0,2]%y[0] reads column 2, the label column\n")) << o.out;
    EXPECT_TRUE(contains(o.out, "warning: templet %x[-1,2]%x[0,2]%y[0] reads column 2, the label column\n"))
        << o.out;
    outcome fine = run_cli("learn -a ap -i 2 T.tpl train.tsv m3.bin");
    EXPECT_EQ(fine.status, 0);
    EXPECT_FALSE(contains(fine.out, "warning")) << fine.out;
}

// Every corpus message names its line; a line of blanks says why it is not
// the empty line between sentences.
TEST_F(CliMistakes, CorpusMessagesNameTheirLine) {
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"a\tx\tO\nb\ty\tO\n   \n",
         "line 3: columns should be greater than 1 (a line of blanks is not the empty line between sentences)\n"},
        {"a\tx\tO\n\nword\n", "line 3: columns should be greater than 1\n"},
        {"a\tx\tO\nb\tO\n", "line 2: columns incompatible\n"},
        {"a\tx\tO\n\r\nb\ty\t\n", "line 3: empty label\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file("bad.tsv", c.text);
        outcome o = run_cli("learn -a ap -i 2 T.tpl bad.tsv m4.bin");
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(contains(o.out, c.message)) << o.out;
    }
}

// ap and pa say at the start what they do with the default passes and with
// -p; given -i and no -p, or with a likelihood algorithm, they say nothing.
TEST_F(CliMistakes, OnlineAlgorithmsSayWhatTheDefaultsDo) {
    write_file("bad.tsv", "a\tx\tO\nb\tO\n");  // fails at once, after the notes
    const std::string passes = " runs 10000 passes over the corpus, the default of -i/--max-iter, and does not stop sooner\n";
    struct {
        const char* options;
        std::string first_lines;
    } cases[] = {
        {"-a ap", std::string("ap") + passes},
        {"-a pa -p 4", std::string("pa") + passes + "-p/--threads is ignored: pa trains on one thread\n"},
        {"-a ap -i 3 --threads=2", "-p/--threads is ignored: ap trains on one thread\n"},
        {"-a pa -i 3", ""},
        {"-a crf-l2 -p 2", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        outcome o = run_cli(std::string("learn ") + c.options + " T.tpl bad.tsv m5.bin");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out.substr(0, o.out.find("brisko crf, version")), c.first_lines) << o.out;
    }
}

}  // namespace
