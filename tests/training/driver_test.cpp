// The training driver end to end: messages, stopping rules, refusals,
// low-memory mode, L1 selection, and agreement of the training objective
// with the model that tagging reads.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "training/crf.h"
#include "training/training_job.h"
#include "platform/platform.h"
#include "support/fixtures.h"
#include "support/jobs.h"
#include "tagging/tagger.h"
#include "training/training_run.h"

namespace {

const char* const corpus5 =
    "the\tDT\tB\ncat\tNN\tI\nsat\tVB\tO\n\n"
    "a\tDT\tB\ndog\tNN\tI\n\n"
    "dogs\tNN\tB\nbark\tVB\tO\nloudly\tRB\tO\nat\tIN\tO\nnight\tNN\tB\n\n"
    "cats\tNN\tB\n\n"
    "the\tDT\tB\nold\tJJ\tI\ncat\tNN\tI\nsleeps\tVB\tO\n";

// Three templates that score the current label from an observation, and one that scores the pair
// of previous and current label. %x[-1,1] reaches before the sentence at its first token.
const char* const templates5 = "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%x[-1,1]%y[0]\n%y[-1]%y[0]\n";

typedef std::map<std::string, std::string> settings;

struct run_result {
    bool ok;
    std::string out;
};

// One training job on a fresh model object, with standard output captured.
run_result train(const settings& s, const char* tpl = "t.tpl", const char* corpus = "train.txt",
                 const char* model = "model", int prior = 0) {
    // Settings are applied before the capture starts, so out holds what the job and the model's
    // destructor print. prior is set directly on the model: 0 is the normal mode, 1 the low-memory
    // mode. learn() takes non-const strings, hence the casts.
    CRF* m = new CRF();
    for (const auto& kv : s) m->set_para(kv.first.c_str(), kv.second.c_str());
    m->prior = prior;
    testing::internal::CaptureStdout();
    bool ok = training_job(*m).learn(const_cast<char*>(tpl), const_cast<char*>(corpus), const_cast<char*>(model));
    delete m;
    return {ok, testing::internal::GetCapturedStdout()};
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches would count
    // separately; the texts searched for here can't overlap themselves.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Files in the working directory whose names start with "__".
std::vector<std::string> scratch_files() {
    std::vector<std::string> names;
    DIR* d = opendir(".");
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("__", 0) == 0) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// The first 200 sentences of the CoNLL-2000 training file (the bundled
// sample holds its first 300).
std::string conll200() {
    std::ifstream in(source_path("examples/train.tsv"));
    std::string line, text;
    int sentences = 0;
    while (std::getline(in, line)) {
        // The 200th empty line ends the loop before it is appended, so the text stops right after
        // the last token's line. With fewer sentences in the file, everything is returned.
        if (line.empty() && ++sentences == 200) break;
        text += line + "\n";
    }
    return text;
}

// The lines that start with "iter: ".
std::vector<std::string> iteration_lines(const std::string& out) {
    // Keeps just the lines that two runs with equal settings must share, leaving out lines such as
    // the elapsed time.
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("iter: ", 0) == 0) lines.push_back(line);
    return lines;
}

// The objective printed on the last iteration line.
double last_obj(const std::string& out) {
    // Skips the five characters of "obj: " and lets atof stop at the end of the number. Without an
    // iteration line the result is NAN, which fails any EXPECT_NEAR it is compared in.
    size_t at = out.rfind("obj: ");
    return at == std::string::npos ? NAN : atof(out.c_str() + at + 5);
}

void write_inputs(const std::string& templates = templates5, const std::string& corpus = corpus5) {
    // These names are the defaults of train(), so a test that calls this can run a job without
    // naming files.
    write_file("t.tpl", templates);
    write_file("train.txt", corpus);
}

}  // namespace

TEST(Driver, OneIterationPrintsOneLineWithDiffOne) {
    scratch_dir dir("driver_one_iter");
    write_inputs();
    run_result r = train({{"max_iter", "1"}});
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(count_of(r.out, "iter: "), 1) << r.out;
    EXPECT_NE(r.out.find("iter: 0 diff: 1.000000 obj: "), std::string::npos) << r.out;
    // Texts that have to appear in this order. Values that depend on the run, such as the number
    // of parameters, fall in the gaps between the entries.
    const char* in_order[] = {"brisko crf, version 0.47\n", "templates loaded\n", "training data loaded\n",
                              "features shrinked\n",
                              "algorithm: crf\nsequence number: 5\nparameter number: ",
                              "\nsigma: 1\nfeature frequence threshold: 0\n", "iter: 0", "crf optimization elapse: "};
    size_t at = 0;
    for (const char* text : in_order) {
        size_t found = r.out.find(text, at);
        ASSERT_NE(found, std::string::npos) << text << "\n" << r.out;
        // The next search starts where this text begins, not after it; that still enforces the
        // order because the texts all differ.
        at = found;
    }
    // The loop would accept the banner anywhere, so this pins it to the very start of the output.
    EXPECT_EQ(r.out.rfind("brisko crf, version 0.47\n", 0), 0u);
    EXPECT_TRUE(platform::file_exists("model"));
}

TEST(Driver, ZeroIterationsLeaveNoWeights) {
    scratch_dir dir("driver_zero_iter");
    write_inputs();
    // No iterations is still a successful training: a model file is written and loads, but holds
    // no weights.
    run_result r = train({{"max_iter", "0"}});
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(count_of(r.out, "iter: "), 0) << r.out;
    CRF loaded;
    // Whatever loading prints is captured and dropped, to keep it out of the test log.
    testing::internal::CaptureStdout();
    bool ok = loaded.load_model(const_cast<char*>("model"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    EXPECT_EQ(loaded.parameter_num, 0);
}

TEST(Driver, ConvergesAfterThreeIterationsBelowEta) {
    // With eta above 1 even iteration 0 (diff 1) counts: iterations 0, 1, 2.
    scratch_dir dir("driver_converge");
    write_inputs();
    run_result r = train({{"eta", "10"}});
    ASSERT_TRUE(r.ok) << r.out;
    // Three lines together with an "iter: 2" line mean that the count starts at 0 and nothing ran
    // after the third small step.
    EXPECT_EQ(count_of(r.out, "iter: "), 3) << r.out;
    EXPECT_NE(r.out.find("iter: 2 diff: "), std::string::npos);
}

TEST(Driver, SigmaIsNotCheckedForThePerceptron) {
    scratch_dir dir("driver_ap_sigma");
    write_inputs();
    // Whether training succeeds is left open; the checks ask only that a sigma of 0 isn't refused
    // and that the job gets as far as loading the templates.
    run_result r = train({{"algorithm", "1"}, {"sigma", "0"}, {"max_iter", "1"}});
    EXPECT_EQ(r.out.find("sigma must be"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("templates loaded"), std::string::npos) << r.out;
}

TEST(Driver, MissingTemplateFilePrintsBannerAndMessage) {
    scratch_dir dir("driver_no_template");
    write_inputs();
    run_result r = train({}, "absent.tpl");
    EXPECT_FALSE(r.ok);
    // Compares the whole output, so the banner has to come before the templates are opened and
    // nothing may follow the message.
    EXPECT_EQ(r.out, "brisko crf, version 0.47\ntemplate file: absent.tpl not found\n");
    EXPECT_FALSE(platform::file_exists("model"));
}

TEST(Driver, UnwritableModelPathFailsBeforeTraining) {
    scratch_dir dir("driver_bad_model_path");
    write_inputs();
    run_result r = train({}, "t.tpl", "train.txt", "no/such/dir/model");
    EXPECT_FALSE(r.ok);
    // The bad path has to be noticed before the first iteration, so that no training time is spent
    // on a model that can't be saved.
    EXPECT_EQ(count_of(r.out, "iter: "), 0) << r.out;
}

TEST(Driver, OptimiserSetupFailureIsAFailedTraining) {
    scratch_dir dir("driver_depth0");
    write_inputs();
    // A depth of 0 makes the optimiser's setup fail in both modes. The advice differs: normal mode
    // suggests switching to low memory, while a run already in that mode can only be told to drop
    // rare features.
    for (int prior : {0, 1}) {
        const char* expected = prior ? "can not allocate enough memory, use option -f to remove less frequent features\n"
                                     : "can not allocate enough memory, use option -m 1 to reduce memory requirement\n";
        run_result r = train({{"depth", "0"}}, "t.tpl", "train.txt", "model", prior);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("iter: "), std::string::npos);
        EXPECT_FALSE(platform::file_exists("model"));
        // Both runs share the directory, so an exact listing also shows that the first left
        // nothing behind for the second to trip over.
        EXPECT_EQ(entries_of("."), std::vector<std::string>({"t.tpl", "train.txt"}));
    }
}

TEST(Driver, LowMemoryModeWritesTheSameModel) {
    scratch_dir dir("driver_low_memory");
    write_inputs(read_file(source_path("examples/chunk-1st.tpl")), conll200());
    // The two runs differ only in the last argument and the model name; template, corpus,
    // iteration limit and thread count have to stay equal for the files to match byte for byte.
    run_result plain = train({{"max_iter", "20"}, {"thread_num", "4"}}, "t.tpl", "train.txt", "plain.model", 0);
    ASSERT_TRUE(plain.ok) << plain.out;
    run_result low = train({{"max_iter", "20"}, {"thread_num", "4"}}, "t.tpl", "train.txt", "low.model", 1);
    ASSERT_TRUE(low.ok) << low.out;
    EXPECT_EQ(count_of(low.out, "iter: "), 20);
    std::string a = read_file("plain.model"), b = read_file("low.model");
    // Guards the comparison below, which two empty strings would also pass.
    ASSERT_GT(a.size(), 1000u);
    // A plain truth check, because EXPECT_EQ would print both models in full on a failure.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(iteration_lines(plain.out), iteration_lines(low.out));
    EXPECT_TRUE(scratch_files().empty());
}

// At the first iteration report the optimiser's first scratch file is
// made impossible to write: a folder takes its name in the job's folder.
int block_first_scratch_file(void*, const iteration_report*) {
    // The folder name is empty when no job folder is found, and then nothing is blocked. Later
    // reports call mkdir on the same name again, which just fails and changes nothing. Returning 0
    // leaves the failure to the scratch file itself.
    const std::string folder = job_folder_here();
    if (!folder.empty()) mkdir((folder + "/__w0").c_str(), 0755);
    return 0;
}

TEST(Driver, LowMemoryScratchFailureFailsTheTraining) {
    scratch_dir dir("driver_low_memory_fail");
    write_inputs();
    write_file("model", "old model");
    // A file with the same "__" prefix as the job's scratch files, placed where a job working
    // directly in this directory would overwrite or remove it.
    write_file("__data1", "another job's file");  // the working folder is not the job's
    // Set up by hand instead of through train(), which has no way to install a progress callback.
    CRF* m = new CRF();
    m->prior = 1;
    m->progress.callback = block_first_scratch_file;
    testing::internal::CaptureStdout();
    bool ok = training_job(*m).learn(const_cast<char*>("t.tpl"), const_cast<char*>("train.txt"), const_cast<char*>("model"));
    delete m;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("can not write scratch file: __w0 (Is a directory)"), std::string::npos) << out;
    // The scratch file is the cause, so the user should see that message and not a general
    // optimiser error as well.
    EXPECT_EQ(out.find("lbfgs error"), std::string::npos) << out;
    // A failed training must not replace the model that was there before.
    EXPECT_EQ(read_file("model"), "old model");
    // The job's folder, with everything in it, is gone.
    EXPECT_EQ(entries_of("."), std::vector<std::string>({"__data1", "model", "t.tpl", "train.txt"}));
    EXPECT_EQ(read_file("__data1"), "another job's file");
}

TEST(Driver, L1SelectsTheNonzeroWeights) {
    scratch_dir dir("driver_l1");
    write_inputs(read_file(source_path("examples/chunk-1st.tpl")), conll200());
    int selected[2] = {0, 0};
    // In this order the second run has to keep more features than the first, as the last check of
    // the test asserts.
    const char* sigmas[2] = {"0.5", "5"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(sigmas[k]);
        run_result r = train({{"algorithm", "3"}, {"sigma", sigmas[k]}, {"max_iter", "20"}, {"thread_num", "4"}});
        ASSERT_TRUE(r.ok) << r.out;
        EXPECT_NE(r.out.find(std::string("l1: ") + sigmas[k] + "\n"), std::string::npos);
        EXPECT_NE(r.out.find("iter: 0 act: 0 diff: 1.000000 obj: "), std::string::npos) << r.out;
        size_t at = r.out.find("features selected");
        ASSERT_NE(at, std::string::npos) << r.out;
        // The count stands between the last ", " before the phrase and the phrase itself, so for
        // ", 120 features selected" atoi reads 120 and stops at the blank.
        size_t from = r.out.rfind(", ", at);
        selected[k] = atoi(r.out.c_str() + from + 2);

        CRF loaded;
        testing::internal::CaptureStdout();
        bool ok = loaded.load_model(const_cast<char*>("model"));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
        int nonzero = 0;
        // Counted from the loaded file, so the printed number is checked against what tagging
        // would actually use and not against the trainer's own tally.
        for (long long j = 0; j < loaded.parameter_num; ++j) nonzero += loaded.weights[j] != 0.0;
        // The reader may add one zero weight that removed slots point to.
        EXPECT_GE(loaded.parameter_num, selected[k]);
        EXPECT_LE(loaded.parameter_num, selected[k] + 1);
        EXPECT_EQ(nonzero, selected[k]);
    }
    // Rules out a first run that dropped every feature, which would make the comparison below
    // nearly meaningless.
    EXPECT_GT(selected[0], 0);
    EXPECT_GT(selected[1], selected[0]);
}

namespace {

// Brute force over every label sequence of a tagging-time sentence record.
struct brute_force {
    double log_z;
    double gold_score;
    std::vector<std::vector<double> > marginal;  // [n][L]
};

// Scores all L^n label sequences straight from the record's cliques and the model's weights,
// without the tagger's own algorithms. That is affordable for corpus5: its longest sentence has 5
// tokens, so 3 labels give 243 sequences. gold needs one label index per node.
brute_force enumerate(CRF& m, const sequence& seq, const std::vector<int>& gold) {
    const int n = seq.node_num, L = m.tag_num;
    auto weight = [&](int slot) {
        // Without a map a slot is its own weight index. With one, a negative entry means that the
        // slot has no stored weight and counts as 0.
        int index = m.feature_map ? m.feature_map[slot] : slot;
        return index < 0 ? 0.0 : m.weights[index];
    };
    auto score = [&](const std::vector<int>& y) {
        double s = 0.0;
        for (int t = 0; t < n; ++t)
            for (int c = 0; c < seq.nodes[t].clique_num; ++c) {
                const clique* q = seq.nodes[t].cliques[c];
                // A template can have no clique at a position, so empty entries are skipped.
                if (!q) continue;
                int u = 0;
                // Reads the clique's labels as a number in base L, first node most significant:
                // with L = 3, labels 1 then 2 give u = 5. The pointer difference turns a node into
                // its position in y.
                for (int k = 0; k < q->node_num; ++k) u = u * L + y[q->nodes[k] - seq.nodes];
                for (int f = 0; f < q->fid_num; ++f) s += weight(q->fids[f] + u);
            }
        return s;
    };
    brute_force b;
    b.marginal.assign(n, std::vector<double>(L, 0.0));
    std::vector<double> scores;
    std::vector<std::vector<int> > ys;
    std::vector<int> y(n, 0);
    for (;;) {
        ys.push_back(y);
        scores.push_back(score(y));
        // Counts up like an odometer with the last position fastest: for two labels and two nodes
        // 00, 01, 10, 11. Once every position has wrapped to 0, t is -1 and the loop ends.
        int t = n - 1;
        while (t >= 0 && ++y[t] == L) y[t--] = 0;
        if (t < 0) break;
    }
    // The largest score is taken out before exponentiating, so each term is at most 1 and the sum
    // at least 1. Large scores then can't overflow, and adding top back afterwards gives the true
    // log of the sum.
    double top = scores[0];
    for (double s : scores) top = std::max(top, s);
    double sum = 0.0;
    for (double s : scores) sum += exp(s - top);
    b.log_z = top + log(sum);
    for (size_t k = 0; k < ys.size(); ++k)
        for (int t = 0; t < n; ++t) b.marginal[t][ys[k][t]] += exp(scores[k] - b.log_z);
    // Uses the same scoring function as the sum, so gold_score - log_z is the log-probability of
    // the gold labels.
    b.gold_score = score(gold);
    return b;
}

}  // namespace

TEST(Driver, LonePreviousLabelTemplateTrainsWhatTaggingScores) {
    // %x[0,0]%y[-1] scores the previous label alone: the general form trains
    // it. The objective printed for the last evaluated weights must equal
    // the negative log-likelihood plus penalty that the written model gives
    // by brute force, and tagging marginals must match brute force too.
    scratch_dir dir("driver_lone_previous");
    write_inputs("%x[0,0]%y[0]\n%x[0,0]%y[-1]\n%y[-1]%y[0]\n", corpus5);
    run_result r = train({{"eta", "10"}});  // stops after iteration 2, on evaluated weights
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_EQ(count_of(r.out, "iter: "), 3) << r.out;
    const double printed = last_obj(r.out);

    CRF m;
    testing::internal::CaptureStdout();
    bool ok = m.load_model(const_cast<char*>("model"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    tag_options options;
    options.marginals = true;
    // The rows built below hold just the word and the tag; the label is kept apart in gold_text,
    // so the tagger mustn't take the last column for gold.
    options.gold_column = false;
    tagger tg(m);

    // Starts with one open sentence, and each empty line opens the next. As corpus5 doesn't end in
    // an empty line, no sentence stays empty.
    std::vector<std::vector<std::vector<std::string> > > sentences(1);
    std::vector<std::vector<std::string> > gold_text(1);
    std::istringstream in(corpus5);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            sentences.emplace_back();
            gold_text.emplace_back();
            continue;
        }
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        sentences.back().push_back({cols[0], cols[1]});
        gold_text.back().push_back(cols[2]);
    }

    double nll = 0.0;
    for (size_t i = 0; i < sentences.size(); ++i) {
        // Translates label texts into the model's own numbering, which needn't follow their order
        // in the corpus. A label the model lacks adds nothing, and the size check below then
        // fails.
        std::vector<int> gold;
        for (const std::string& g : gold_text[i])
            for (int l = 0; l < m.tag_num; ++l)
                if (g == m.tags[l]) gold.push_back(l);
        ASSERT_EQ(gold.size(), sentences[i].size());
        // The record is read to the end before tag() puts the same tagger to work on this sentence
        // again.
        brute_force b = enumerate(m, tg.build(sentences[i], false), gold);
        nll += b.log_z - b.gold_score;

        tag_result result;
        std::string error;
        ASSERT_TRUE(tg.tag(sentences[i], options, result, error)) << error;
        const std::vector<std::vector<double> >& marginals = result.marginals;
        ASSERT_EQ(marginals.size(), gold.size());
        for (size_t t = 0; t < gold.size(); ++t)
            for (int l = 0; l < m.tag_num; ++l) EXPECT_NEAR(marginals[t][l], b.marginal[t][l], 1e-9);
    }
    double penalty = 0.0;
    // The quadratic penalty for sigma 1, the value a run without that setting prints: a weight of
    // 0.5 adds 0.125.
    for (long long j = 0; j < m.parameter_num; ++j) penalty += m.weights[j] * m.weights[j] / 2.0;
    // One side has been through printed text and lost digits there, so the tolerance is far wider
    // than the 1e-9 used for the marginals.
    EXPECT_NEAR(nll + penalty, printed, 2e-6);
}

TEST(Driver, TransitionTableHoldsTransitionWeightsOnly) {
    // L = 2, E = 4: node blocks at 0, 4 + 2 = 6 (t = 1) and 12 (t = 2) hold
    // zeros, transition blocks at 2L + t (E + L) = 4 and 10 the weights of
    // slots trans_fid .. trans_fid + 3, through the map when there is one.
    struct row { int max_len, trans_fid; bool mapped; };
    // Unmapped, mapped, a longest sentence of one token, whose table of 2 entries has no
    // transition block, and trans_fid -1, where there is no transition feature and every entry
    // must be 0.
    const row rows[] = {{3, 2, false}, {3, 2, true}, {1, 2, false}, {3, -1, false}};
    for (const row& r : rows) {
        // Packs the case into one number: 321 is max_len 3, trans_fid 2, mapped, and the case with
        // trans_fid -1 shows as 290.
        SCOPED_TRACE(r.max_len * 100 + r.trans_fid * 10 + r.mapped);
        CRF m;
        m.tag_num = 2;
        m.tuple_num = 4;
        m.max_len = r.max_len;
        m.trans_fid = r.trans_fid;
        const int size = r.max_len * 2 + (r.max_len - 1) * 4;
        m.trans_table.reset(new double[size]);
        // A value that no case expects, so an entry fill_trans_table leaves unwritten shows up,
        // including the zeros it has to store.
        for (int i = 0; i < size; ++i) m.trans_table[i] = 99.0;
        m.weights = {0.0, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
        // Slots 2 to 5 read weights 1, 2, 3, 4 directly but 6, 5, 4, 3 through the map, so
        // ignoring the map can't pass unnoticed.
        int map[6] = {0, 0, 7, 6, 5, 4};  // slot -> weight index, reversed for the transition slots
        if (r.mapped) m.feature_map = map;
        training_run(m).fill_trans_table();
        for (int i = 0; i < size; ++i) {
            bool transition = r.trans_fid >= 0 && ((i >= 4 && i < 8) || (i >= 10 && i < 14));
            // The offset within the transition block. It is meaningful only where transition is
            // true, and the expression below uses it only there.
            int e = i >= 10 ? i - 10 : i - 4;
            double want = !transition ? 0.0 : r.mapped ? m.weights[map[2 + e]] : m.weights[2 + e];
            EXPECT_EQ(m.trans_table[i], want) << i;
        }
        // The map is a local array that the model doesn't own, so it is detached before m is
        // destroyed.
        m.feature_map = nullptr;
    }
}
