// The training settings a job refuses, as one table: the algorithm, the
// settings given (as CRF::set_para takes them) and the one message printed.
// An empty message is a job the settings let through. Every row runs
// through the check learn() starts with; the online rows run also through
// the online pass's own guard; one row runs through learn() itself, which
// then reads and writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "training/crf.h"
#include "training/training_job.h"
#include "model/settings.h"
#include "platform/platform.h"
#include "support/fixtures.h"
#include "support/jobs.h"
#include "training/training_run.h"

namespace {

struct refusal_row {
    const char* algorithm;
    std::vector<std::pair<const char*, const char*> > settings;  // (name, value), set in this order
    const char* message;
};

const char* const unknown5 = "unknown algorithm: 5 (use 0: crf l2, 1: ap, 2: pa, 3: crf l1, 4: crf sgd)\n";
const char* const unknown_minus1 = "unknown algorithm: -1 (use 0: crf l2, 1: ap, 2: pa, 3: crf l1, 4: crf sgd)\n";
const char* const sigma0 = "sigma must be a positive number, got 0\n";
const char* const sigma_minus1 = "sigma must be a positive number, got -1\n";
const char* const sigma_minus2 = "sigma must be a positive number, got -2\n";
const char* const sigma_inf = "sigma must be a positive number, got inf\n";
const char* const sigma_nan = "sigma must be a positive number, got nan\n";
const char* const online1 = "max_iter must be at least 1 for online training (algorithm 1)\n";
const char* const online2 = "max_iter must be at least 1 for online training (algorithm 2)\n";

const std::vector<refusal_row>& refusal_rows() {
    static const std::vector<refusal_row> rows = {
        // The algorithm must be one of 0..4, whatever else is set.
        {"5", {{"sigma", "1"}}, unknown5},
        {"-1", {{"sigma", "1"}}, unknown_minus1},
        // The first refusal wins: the algorithm, then the table's order.
        {"0", {{"sigma", "1"}, {"max_iter", "10"}, {"prior", "0"}}, ""},
        {"1", {{"sigma", "0"}, {"max_iter", "10"}, {"prior", "1"}}, ""},
        {"0", {{"sigma", "1"}, {"max_iter", "0"}, {"prior", "0"}}, ""},
        {"5", {{"sigma", "0"}, {"max_iter", "0"}, {"prior", "2"}}, unknown5},
        {"4", {{"sigma", "0"}, {"max_iter", "0"}, {"prior", "0"}}, sigma0},
        {"2", {{"sigma", "-1"}, {"max_iter", "0"}, {"prior", "2"}}, sigma_minus1},
        {"1", {{"sigma", "0"}, {"max_iter", "0"}, {"prior", "2"}}, online1},
        {"3", {{"sigma", "2"}, {"max_iter", "0"}, {"prior", "2"}}, "prior must be 0 or 1, got 2\n"},
        // sigma must be positive and finite for every algorithm but the
        // perceptron; text that is no number reads as 0.
        {"0", {{"sigma", "0"}}, sigma0},
        {"0", {{"sigma", "-1"}}, sigma_minus1},
        {"0", {{"sigma", "abc"}}, sigma0},
        {"0", {{"sigma", "-2"}}, sigma_minus2},
        {"0", {{"sigma", "inf"}}, sigma_inf},
        {"2", {{"sigma", "0"}}, sigma0},
        {"2", {{"sigma", "-1"}}, sigma_minus1},
        {"2", {{"sigma", "abc"}}, sigma0},
        {"3", {{"sigma", "0"}}, sigma0},
        {"3", {{"sigma", "-1"}}, sigma_minus1},
        {"3", {{"sigma", "abc"}}, sigma0},
        {"3", {{"sigma", "nan"}}, sigma_nan},
        {"4", {{"sigma", "0"}}, sigma0},
        {"4", {{"sigma", "-1"}}, sigma_minus1},
        {"4", {{"sigma", "-2"}}, sigma_minus2},
        // The online learners divide their average by max_iter.
        {"1", {{"max_iter", "0"}}, online1},
        {"1", {{"max_iter", "-3"}}, online1},
        {"2", {{"max_iter", "0"}}, online2},
        {"2", {{"max_iter", "-3"}}, online2},
        // The stochastic gradient's own settings, refused for it alone.
        {"4", {{"period", "0"}}, "period must be at least 1, got 0\n"},
        {"4", {{"period", "-3"}}, "period must be at least 1, got -3\n"},
        {"4", {{"seed", "-1"}}, "seed must be at least 0, got -1\n"},
        {"4", {{"sgd_sample", "0"}}, "sgd_sample must be at least 1, got 0\n"},
        {"0", {{"period", "0"}}, ""},
        {"0", {{"period", "-3"}}, ""},
        {"0", {{"seed", "-1"}}, ""},
        {"0", {{"sgd_sample", "0"}}, ""},
    };
    return rows;
}

std::string describe(const refusal_row& row) {
    std::string text = std::string("algorithm ") + row.algorithm;
    for (const auto& s : row.settings) text += std::string(" ") + s.first + "=" + s.second;
    return text;
}

void apply(CRF& m, const refusal_row& row) {
    m.set_para("algorithm", row.algorithm);
    for (const auto& s : row.settings) m.set_para(s.first, s.second);
}

struct check_run {
    CRF* m;
    bool usable;
};

void run_settings_usable(void* p) {
    check_run* r = static_cast<check_run*>(p);
    r->usable = settings_usable(*r->m);
}

struct online_run {
    training_run* run;
    bool result;
};

void run_train_online(void* p) {
    online_run* r = static_cast<online_run*>(p);
    r->result = r->run->train_online();
}

bool is_online(const char* algorithm) {
    return std::string(algorithm) == "1" || std::string(algorithm) == "2";
}

// The online pass guards max_iter itself: with the row's settings on a
// two-sentence model it prints the row's message and leaves the weights
// and the running sum as they were.
void expect_online_pass_refuses(const refusal_row& row) {
    CRF m;
    apply(m, row);
    m.sequence_num = 2;
    m.parameter_num = 2;
    m.weights = {1.5, -2.0};
    m.gradient = {3.0, 4.0};
    training_run run(m);
    online_run r{&run, true};
    EXPECT_EQ(capture_stdout(run_train_online, &r), row.message);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(m.weights, std::vector<double>({1.5, -2.0}));
    EXPECT_EQ(m.gradient, std::vector<double>({3.0, 4.0}));
}

struct learn_run {
    CRF* m;
    bool result;
};

void run_learn(void* p) {
    learn_run* r = static_cast<learn_run*>(p);
    r->result = training_job(*r->m).learn(const_cast<char*>("t.tpl"), const_cast<char*>("train.txt"), const_cast<char*>("model"));
}

}  // namespace

TEST(SettingsRefusal, EveryRowPrintsItsOneMessage) {
    for (const refusal_row& row : refusal_rows()) {
        SCOPED_TRACE(describe(row));
        CRF m;
        apply(m, row);
        check_run r{&m, false};
        EXPECT_EQ(capture_stdout(run_settings_usable, &r), row.message);
        EXPECT_EQ(r.usable, std::string(row.message).empty());
        if (is_online(row.algorithm) && std::string(row.message).rfind("max_iter", 0) == 0)
            expect_online_pass_refuses(row);
    }
}

// learn() with usable inputs and one refused setting: the message alone (no
// banner, no "templates loaded"), and the folder holds just the inputs, as
// they were: no model file, no job folder.
TEST(SettingsRefusal, RefusedJobReadsAndWritesNothing) {
    scratch_dir dir("settings_refusal_learn");
    const std::string templates = "%x[0,0]%y[0]\n%y[-1]%y[0]\n";
    const std::string corpus = "the\tB\ncat\tI\n\na\tB\ndog\tI\n";
    write_file("t.tpl", templates);
    write_file("train.txt", corpus);
    const refusal_row& row = refusal_rows()[10];
    ASSERT_STREQ(row.message, sigma0);
    SCOPED_TRACE(describe(row));
    CRF* m = new CRF();
    apply(*m, row);
    learn_run r{m, true};
    const std::string out = capture_stdout(run_learn, &r);
    delete m;
    EXPECT_FALSE(r.result);
    EXPECT_EQ(out, row.message);
    EXPECT_FALSE(platform::file_exists("model"));
    EXPECT_EQ(job_folder_here(), "");
    EXPECT_EQ(entries_of("."), std::vector<std::string>({"t.tpl", "train.txt"}));
    EXPECT_EQ(read_file("t.tpl"), templates);
    EXPECT_EQ(read_file("train.txt"), corpus);
}
