/*
 * Runs the two passes that turn a training file into the contents of a CRF model, and checks the
 * model and the text they print. check_training validates the file and sets the labels, the column
 * count and the value mode; generate_features then reads the file again and fills the sequences,
 * the feature dictionary and the counts. Templates go in first, and the second pass relies on what
 * the first left in the same model. Faults and progress go to standard output, so most calls are
 * wrapped in a capture and compared as exact text. The later tests compare whole models read with
 * different thread counts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "training/crf.h"
#include "training/job_steps.h"
#include "support/fixtures.h"

namespace {

// capture_stdout takes a plain function and a void pointer. The inner lambda captures nothing, so
// it converts to such a function, and the real callable travels through the pointer. fn is a
// by-value parameter and lives until the capture has returned.
std::string captured(std::function<void()> fn) {
    return capture_stdout([](void* a) { (*static_cast<std::function<void()>*>(a))(); }, &fn);
}

// Each line is copied in the loop because add_templet takes a writable char pointer. The first
// refused line ends the work with false; set_order runs only once every template is in.
bool add_lines(CRF& model, const std::vector<std::string>& lines) {
    for (std::string line : lines)
        if (!model.add_templet(&line[0])) return false;
    return model.set_order();
}

// Runs the first pass on `text`; returns what it printed.
std::string check(CRF& model, const std::string& text, bool& ok) {
    // The file name is part of the expected messages, such as "training file: train.tsv has no
    // token lines", so renaming it here means changing those too.
    write_file("train.tsv", text);
    // A local array, because the reader takes a writable char pointer and a string literal is not
    // one.
    char path[] = "train.tsv";
    return captured([&] { ok = corpus_reader_of(model).check_training(path); });
}

// Runs both passes on `text`; returns what the second pass printed.
std::string read_both(CRF& model, const std::string& text, bool& ok) {
    std::string first = check(model, text, ok);
    // A good first pass prints nothing. If it fails, its message is returned with ok false and the
    // second pass is not run on a half-prepared model.
    EXPECT_EQ(first, "");
    if (!ok) return first;
    char path[] = "train.tsv";
    return captured([&] { ok = corpus_reader_of(model).generate_features(path); });
}

// Builds count sentences with the words w0, w1 and so on, each labelled O and each sentence closed
// by an empty line. A sentence therefore takes tokens + 1 lines, which the expected line numbers
// of the late-fault test depend on.
std::string sentences(int count, int tokens) {
    std::string text;
    for (int s = 0; s < count; ++s) {
        for (int t = 0; t < tokens; ++t) text += "w" + std::to_string(t) + "\tO\n";
        text += "\n";
    }
    return text;
}

}  // namespace

TEST(CheckTraining, RefusesBadFilesWithExactMessages) {
    scratch_dir dir("check_training_errors");
    struct { const char* text; const char* message; } cases[] = {
        {"word\n", "line 1: columns should be greater than 1\n"},
        {"a\tb\tO\nc\td\tO\n\ne\tf\tg\tO\n", "line 4: columns incompatible\n"},
        {"a\tb\tO\r\nc\td\tO\r\n\r\ne\tf\tg\tO\r\n", "line 4: columns incompatible\n"},
        {"a\tO\n\n\nb\tO\nc\td\n   \n",
         "line 6: columns should be greater than 1 (a line of blanks is not the empty line between sentences)\n"},
        {"a\tO\nb\t\n", "line 2: empty label\n"},
        {"a\tO\r\n\r\nb\t\r\n", "line 3: empty label\n"},
        {"", "training file: train.tsv has no token lines\n"},
        {"\n\n\r\n", "training file: train.tsv has no token lines\n"},
    };
    for (const auto& c : cases) {
        CRF model;
        // Starts as true so that the check below proves the pass itself set it to false.
        bool ok = true;
        EXPECT_EQ(check(model, c.text, ok), c.message) << c.text;
        EXPECT_FALSE(ok) << c.text;
    }
}

TEST(CheckTraining, MissingFileIsReported) {
    scratch_dir dir("check_training_missing");
    CRF model;
    char path[] = "nowhere.tsv";
    bool ok = true;
    EXPECT_EQ(captured([&] { ok = corpus_reader_of(model).check_training(path); }), "training file: nowhere.tsv not found\n");
    EXPECT_FALSE(ok);
    // The second pass opens the file itself and gives the same message, even directly after a
    // failed first pass.
    EXPECT_EQ(captured([&] { ok = corpus_reader_of(model).generate_features(path); }), "training file: nowhere.tsv not found\n");
    EXPECT_FALSE(ok);
}

TEST(CheckTraining, RefusesTemplateColumnBeyondTheFile) {
    scratch_dir dir("check_training_column");
    CRF model;
    // Template columns count from 0, so column 2 is the first one beyond a file with two columns.
    ASSERT_TRUE(add_lines(model, {"%x[0,2]%y[0]"}));
    bool ok = true;
    EXPECT_EQ(check(model, "a\tO\n", ok), "templet column 2 out of range: the training file has 2 columns\n");
    EXPECT_FALSE(ok);
}

TEST(CheckTraining, SortsLabelsAndKeepsThemWhole) {
    scratch_dir dir("check_training_labels");
    CRF model;
    ASSERT_TRUE(add_lines(model, {"%x[0,0]%y[0]"}));
    bool ok = false;
    EXPECT_EQ(check(model, "a\tO\nb\tB-NP\nc\tI-NP\n\nd\tO\ne\tB NP\nf\tx:1\ng\tI-NP\n", ok), "");
    ASSERT_TRUE(ok);
    std::vector<std::string> tags(model.tags.begin(), model.tags.end());
    // Seven tokens carry five distinct labels, sorted by byte value: the blank comes before the
    // hyphen, and lower-case x comes last. A label's position here is its id. Blanks and colons
    // inside a label do not cut it.
    EXPECT_EQ(tags, (std::vector<std::string>{"B NP", "B-NP", "I-NP", "O", "x:1"}));
    EXPECT_EQ(model.tag_num, 5);
    EXPECT_EQ(model.col_num, 2);
    ASSERT_EQ(model.group_table.size(), 1u);
    EXPECT_EQ(model.group_table[0].size(), 5u);  // set_group ran with 5 labels
}

TEST(CheckTraining, ValueModeNeedsColonInEveryObservationToken) {
    scratch_dir dir("check_training_values");
    // One item without a colon, in any observation column of any sentence, turns value mode off
    // for the whole file. The last row shows it: only "plain" in the second sentence lacks one. A
    // colon in first place, as in ":3", is enough to count.
    struct { const char* text; bool real_valued; } cases[] = {
        {"w:1.5\tv:2\tO\nu:3\tt:1\tB\n", true},
        {"w:1.5\tv:2\tO\nu:3\tt\tB\n", false},
        {"w:1.5 v\tx:1\tO\n", false},
        {"w:1.5  v:2 \tx:1\tO\n", true},   // empty tokens from doubled blanks are ignored
        {"w:1\tx:1\tlabel\n", true},       // the label column never counts
        {":3\tx:1\tO\n", true},
        {"w:1\tx:1\tO\n\nplain\tx:1\tO\n", false},
    };
    for (const auto& c : cases) {
        CRF model;
        bool ok = false;
        check(model, c.text, ok);
        ASSERT_TRUE(ok) << c.text;
        EXPECT_EQ(model.real_valued, c.real_valued) << c.text;
    }
}

TEST(GenerateFeatures, CutsSentencesAndCountsTokens) {
    scratch_dir dir("generate_features_sentences");
    // A run of empty lines ends one sentence and makes no empty ones, so the first text gives two
    // sentences of 2 and 1 tokens: max_len 2, token_num 3. The last text gives 7 + 3 = 10 tokens
    // with a longest sentence of 7.
    struct { std::string text; size_t sentences; int max_len; int token_num; } cases[] = {
        {"a\tO\nb\tO\n\n\n\nc\tO\n\n", 2, 2, 3},
        {"a\tO\nb\tO\n\nc\tO", 2, 2, 3},                       // no empty line at the end
        {"\n\na\tO\r\n\r\nb\tO\r\nc\tO\r\n", 2, 2, 3},         // CRLF, leading empty lines
        {sentences(1, 7) + sentences(1, 3), 2, 7, 10},
    };
    for (const auto& c : cases) {
        CRF model;
        ASSERT_TRUE(add_lines(model, {"%x[0,0]%y[0]"}));
        bool ok = false;
        EXPECT_EQ(read_both(model, c.text, ok), "");
        ASSERT_TRUE(ok);
        EXPECT_EQ(model.sequences.size(), c.sentences);
        EXPECT_EQ(model.max_len, c.max_len);
        EXPECT_EQ(model.token_num, c.token_num);
    }
}

TEST(GenerateFeatures, PrintsProgressEveryHundredSentences) {
    scratch_dir dir("generate_features_progress");
    CRF model;
    ASSERT_TRUE(add_lines(model, {"%x[0,0]%y[0]"}));
    bool ok = false;
    // Progress appears at full hundreds only, so the last 50 of the 250 sentences add nothing to
    // the output.
    EXPECT_EQ(read_both(model, sentences(250, 2), ok), "100.. 200.. ");
    ASSERT_TRUE(ok);
    EXPECT_EQ(model.sequences.size(), 250u);
    // Exactly 200 without a trailing empty line: the last sentence still counts.
    CRF again;
    ASSERT_TRUE(add_lines(again, {"%x[0,0]%y[0]"}));
    std::string text = sentences(200, 1);
    // Removes only the empty line's newline. The last token line keeps its own, and the end of the
    // file has to close sentence 200.
    text.pop_back();
    EXPECT_EQ(read_both(again, text, ok), "100.. 200.. ");
}

TEST(GenerateFeatures, OversizeLabelCellAndSentence) {
    scratch_dir dir("generate_features_oversize");
    std::string label(300, 'L');
    std::string cell(10000, 'c');
    std::string text = "a\t" + label + "\n" + cell + "\tO\n\n";
    // The modulo limits the words to t0 to t49, so the long sentence adds 50 features, not 9000.
    // With "a" and the long cell that makes 52 word features.
    for (int t = 0; t < 9000; ++t) text += "t" + std::to_string(t % 50) + "\tO\n";
    CRF model;
    ASSERT_TRUE(add_lines(model, {"%x[0,0]%y[0]", "%y[-1]%y[0]"}));
    model.set_chain_type();
    bool ok = false;
    EXPECT_EQ(read_both(model, text, ok), "");
    ASSERT_TRUE(ok);
    ASSERT_EQ(model.tag_num, 2);
    EXPECT_EQ(std::string(model.tags[0]), label);
    ASSERT_EQ(model.sequences.size(), 2u);
    // Label ids follow sorted order and L sorts before O, so the 300-character label gets 0 and O
    // gets 1.
    EXPECT_EQ(model.sequences[0].nodes[0].label, 0);  // the long label has id 0
    // With a first-order template a node's label encodes the pair: the previous id times the label
    // count plus the node's own id, here 0 * 2 + 1 = 1.
    EXPECT_EQ(model.sequences[0].nodes[1].label, 0 * 2 + 1);
    EXPECT_EQ(model.sequences[1].node_num, 9000);
    EXPECT_EQ(model.max_len, 9000);
    EXPECT_EQ(model.token_num, 9002);
    // A dictionary key is the template's number, a colon, and then each cell's text followed by
    // the byte 0x01. The lookup fails if the long cell was cut anywhere.
    std::string long_key = "0:" + cell + "\x01";
    EXPECT_EQ(model.feature_dict.count(&long_key[0]), 1u);
    // 52 word features and one transition feature, 2 labels.
    EXPECT_EQ(model.feature_dict.size(), 53u);
    // A word feature takes one slot per label and the transition feature one per label pair: 104 +
    // 4 = 108.
    EXPECT_EQ(model.parameter_num, 52 * 2 + 4);
    const node& last = model.sequences[1].nodes[8999];
    ASSERT_EQ(last.clique_num, 2);
    // Clique 1 is the transition. Its first node must be the direct neighbour, even this far into
    // a sentence.
    EXPECT_EQ(last.cliques[1]->nodes[0], &model.sequences[1].nodes[8998]);
}

TEST(GenerateFeatures, SecondPassRefusesChangedFile) {
    scratch_dir dir("generate_features_changed");
    // The first pass saw a file with two columns and the single label O. Each text here breaks one
    // of the facts it recorded: the column count, the non-empty label or the label set.
    struct { const char* second; const char* message; } cases[] = {
        {"a\tO\nb\tc\tO\n", "line 2: columns incompatible\n"},
        {"a\tO\n\nb\t\n", "line 3: empty label\n"},
        {"a\tO\nb\tNEW\n", "label NEW not in the training labels\n"},
    };
    for (const auto& c : cases) {
        CRF model;
        ASSERT_TRUE(add_lines(model, {"%x[0,0]%y[0]"}));
        bool ok = false;
        check(model, "a\tO\nb\tO\n", ok);
        ASSERT_TRUE(ok);
        write_file("train.tsv", c.second);
        char path[] = "train.tsv";
        EXPECT_EQ(captured([&] { ok = corpus_reader_of(model).generate_features(path); }), c.message);
        EXPECT_FALSE(ok);
        // Sentences entered before the fault may remain in the model. Their labels must all be O,
        // whose id is 0 as the only label known.
        for (const sequence& s : model.sequences)
            for (int t = 0; t < s.node_num; ++t) EXPECT_EQ(s.nodes[t].label, 0);
    }
}

TEST(GenerateFeatures, TransitionTableOnlyForChainTypeZeroLikelihoodTraining) {
    scratch_dir dir("generate_features_trans_table");
    // The table is expected for algorithms 0 and 3 and not for 1 and 2. In the last row the
    // algorithm would allow it, but a template joining a cell with a label pair changes the chain
    // type, and that alone rules it out.
    struct { int algorithm; const char* extra_template; bool table; } cases[] = {
        {0, nullptr, true}, {3, nullptr, true}, {1, nullptr, false}, {2, nullptr, false},
        {0, "%x[0,0]%y[-1]%y[0]", false},  // chain type 1
    };
    for (const auto& c : cases) {
        CRF model;
        std::vector<std::string> lines = {"%x[0,0]%y[0]", "%y[-1]%y[0]"};
        if (c.extra_template) lines.push_back(c.extra_template);
        ASSERT_TRUE(add_lines(model, lines));
        // The chain type and the algorithm together decide whether the second pass makes the
        // table, so both are set before reading.
        model.set_chain_type();
        model.algorithm = c.algorithm;
        bool ok = false;
        // Three labels and a longest sentence of three tokens give the sizes used in the formula
        // below.
        read_both(model, "a\tA\nb\tB\nc\tC\n\nd\tA\n", ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(model.trans_table != nullptr, c.table) << c.algorithm;
        // Filling the table to its last slot uses its full expected length: 9 + 18 = 27 doubles.
        if (model.trans_table) {
            // L*max_len + L*L*(max_len - 1) doubles: 3*3 + 9*2.
            for (int i = 0; i < 27; ++i) model.trans_table[i] = i;
            EXPECT_EQ(model.trans_table[26], 26.0);
        }
    }
}

TEST(GenerateFeatures, ChunkingCorpusSmall) {
    CRF model;
    std::string tpl = source_path("examples/chunk-1st.tpl");
    std::string train = source_path("../shared/data/conll2000/train-small.tsv");
    if (read_file(train).empty()) GTEST_SKIP() << "shared corpus not found: " << train;
    ASSERT_TRUE(model.load_templet(&tpl[0]));
    model.set_chain_type();
    ASSERT_TRUE(corpus_reader_of(model).check_training(&train[0]));
    bool ok = false;
    std::string progress = captured([&] { ok = corpus_reader_of(model).generate_features(&train[0]); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(progress.substr(0, 5), "100..");
    // The last 7 characters are "1000.. ", trailing blank included: progress is printed for the
    // final sentence too.
    EXPECT_EQ(progress.substr(progress.size() - 7), "1000.. ");
    EXPECT_FALSE(model.real_valued);
    EXPECT_EQ(model.col_num, 3);
    EXPECT_EQ(model.sequences.size(), 1000u);
    EXPECT_EQ(model.token_num, 23719);
    EXPECT_EQ((int)model.chain_type, 0);
    EXPECT_NE(model.trans_table, nullptr);
    // Held as a 64-bit value so that the products of labels and features below are computed in
    // that width.
    const long long L = model.tag_num;
    EXPECT_EQ(L, 20);
    // Slots: L per unigram feature, L*L for the single transition feature.
    long long slots = 0;
    // Templates 0 to 18 are the unigram ones and 19 is the transition, so a key starting with
    // "19:" is the feature that needs L * L slots. Testing for position 0 keeps a "19:" inside a
    // word from counting.
    for (const auto& entry : model.feature_dict) slots += std::string(entry.first).find("19:") == 0 ? L * L : L;
    EXPECT_EQ(model.parameter_num, slots);
    EXPECT_EQ(model.feature_dict.size(), 70942u);
    // 70,942 features less the one transition leave 70,941 with 20 slots each; the transition adds
    // 400, which makes 1,419,220.
    EXPECT_EQ(model.parameter_num, 70941LL * 20 + 20 * 20);
    EXPECT_EQ(model.max_len, 56);
    long long occurrences = 0;
    // A feature's count sits at its first slot and the others hold 0, so the plain sum counts each
    // firing once: 450,661 + 22,719 = 473,380.
    for (int f : model.feature_freq) occurrences += f;
    // Each of the 19 unigram templates fires once per token, the transition
    // template once per token after the first of its sentence.
    EXPECT_EQ(occurrences, 19LL * 23719 + (23719 - 1000));
    int tokens = 0;
    for (const sequence& s : model.sequences) {
        tokens += s.node_num;
        for (int t = 0; t < s.node_num; ++t) {
            EXPECT_GE(s.nodes[t].label, 0);
            // A node's label is a pair of ids, at most 19 * 20 + 19 = 399. The first node of a
            // sentence has no predecessor and therefore no transition clique.
            EXPECT_LT(s.nodes[t].label, L * L);
            EXPECT_EQ(s.nodes[t].clique_num, t == 0 ? 1 : 2);
        }
    }
    EXPECT_EQ(tokens, 23719);
}

namespace {

// Everything reading leaves behind, flattened: the dictionary (string, id)
// in key order, the counts, and every clique's ids, group and label.
std::vector<std::string> read_state(const CRF& m) {
    // Text and numbers are stored instead of pointers, because two models never share addresses.
    // This makes the states of separate models comparable with ==.
    std::vector<std::string> state;
    for (const auto& entry : m.feature_dict) state.push_back(std::string(entry.first) + "=" + std::to_string(entry.second));
    for (int f : m.feature_freq) state.push_back(std::to_string(f));
    for (const sequence& s : m.sequences)
        for (int t = 0; t < s.node_num; ++t) {
            // One string per node. With three labels, a node labelled (C, B) that has a word
            // clique with feature 3 and a transition clique with feature 6 becomes "7: g0 l1 3 g1
            // l7 6".
            std::string node = std::to_string(s.nodes[t].label) + ":";
            for (int c = 0; c < s.nodes[t].clique_num; ++c) {
                const clique& q = *s.nodes[t].cliques[c];
                node += " g" + std::to_string(q.group) + " l" + std::to_string(q.label);
                for (int f = 0; f < q.fid_num; ++f) node += " " + std::to_string(q.fids[f]);
            }
            state.push_back(node);
        }
    state.push_back(std::to_string(m.parameter_num) + " " + std::to_string(m.token_num) + " " +
                    std::to_string(m.max_len));
    return state;
}

}  // namespace

// Sentences are scanned on several threads but entered in corpus order: the
// ids, counts and records are those of one thread, over many batches.
// tokens (may be null) receives the token count of the one-thread read.
static void expect_same_on_any_number_of_threads(std::string train, int* tokens = nullptr) {
    std::string tpl = source_path("examples/chunk-1st.tpl");
    std::vector<std::string> one;
    // One thread must come first, since its state is the reference for the other counts.
    for (int threads : {1, 3, 8}) {
        CRF model;
        model.thread_num = threads;
        // A failed ASSERT leaves only this helper, not the test that called it. The token count
        // then keeps the caller's 0.
        ASSERT_TRUE(model.load_templet(&tpl[0]));
        model.set_chain_type();
        ASSERT_TRUE(corpus_reader_of(model).check_training(&train[0]));
        bool ok = false;
        captured([&] { ok = corpus_reader_of(model).generate_features(&train[0]); });
        ASSERT_TRUE(ok);
        // Later states are compared through EXPECT_TRUE, so a mismatch prints the thread count
        // rather than two very long lists of strings.
        if (threads == 1) {
            one = read_state(model);
            if (tokens) *tokens = model.token_num;
        } else
            EXPECT_TRUE(read_state(model) == one) << threads << " threads";
    }
}

// The bundled sample: 7,189 tokens, four reading batches (1,024, 2,048 and
// 4,096 tokens, then the rest).
TEST(GenerateFeatures, SameResultOnAnyNumberOfThreads) {
    int tokens = 0;
    expect_same_on_any_number_of_threads(source_path("examples/train.tsv"), &tokens);
    // The first three batches hold 7,168 tokens, so 7,189 leaves 21 for a fourth. If the sample
    // shrinks below that, this fails instead of quietly testing fewer batches. It also fails if
    // the helper stopped early and left 0.
    ASSERT_GT(tokens, 1024 + 2048 + 4096);
}

// The larger corpus, where it is there.
TEST(GenerateFeatures, SameResultOnAnyNumberOfThreadsLargerCorpus) {
    std::string train = source_path("../shared/data/conll2000/train-small.tsv");
    if (read_file(train).empty()) GTEST_SKIP() << "shared corpus not found: " << train;
    expect_same_on_any_number_of_threads(train);
}

// A fault found while later batches are read still comes after the progress
// of every sentence before it, and no sentence after it is entered.
TEST(GenerateFeatures, FaultAfterManyBatchesEndsReadingThere) {
    scratch_dir dir("generate_features_late_fault");
    // 450 sentences of 5 token lines and one empty line fill 2,700 lines, which puts the bad line
    // at 2701.
    std::string good = sentences(450, 5);
    for (int threads : {1, 4}) {
        CRF model;
        model.thread_num = threads;
        ASSERT_TRUE(add_lines(model, {"%x[0,0]%y[0]"}));
        bool ok = false;
        check(model, good, ok);
        ASSERT_TRUE(ok);
        // The file is replaced between the passes; otherwise the first pass would already refuse
        // the three-column line. The ten sentences after it show that reading stops there: the
        // count stays at 450.
        write_file("train.tsv", good + "a\tb\tO\n" + sentences(10, 5));
        char path[] = "train.tsv";
        EXPECT_EQ(captured([&] { ok = corpus_reader_of(model).generate_features(path); }),
                  "100.. 200.. 300.. 400.. line 2701: columns incompatible\n");
        EXPECT_FALSE(ok);
        EXPECT_EQ(model.sequences.size(), 450u);
    }
}
