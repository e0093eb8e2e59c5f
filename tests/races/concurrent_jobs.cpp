// Training jobs that run at the same time in one folder, through
// build/brisko-crf: every job's work files are its own, so each job's exit
// status tells its own outcome and the model at a path is always the whole
// model of a job that succeeded. `make test-races` runs the long form, ten
// rounds of each race; ctest runs a short form with BRISKO_RACE_ROUNDS=2,
// whose rounds spread over the same start offsets.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/jobs.h"

namespace {

// Rounds of each race: BRISKO_RACE_ROUNDS (1..10), else 10. Round r of n
// uses the start offsets of round r * 10 / n of the long form.
int race_rounds() {
    const char* text = getenv("BRISKO_RACE_ROUNDS");
    const int n = text ? atoi(text) : 10;
    return n >= 1 && n <= 10 ? n : 10;
}
const int rounds = race_rounds();
int offset_step(int round) { return round * 10 / rounds; }

// learn with the sample corpus and templates, copied into the folder.
std::vector<std::string> learn_args(const std::vector<std::string>& options, const std::string& model) {
    std::vector<std::string> args = {"learn"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"chunk.tpl", "train.tsv", model});
    return args;
}

void copy_inputs() {
    write_file("train.tsv", read_file(source_path("examples/train.tsv")));
    write_file("chunk.tpl", read_file(source_path("examples/chunk-1st.tpl")));
}

// Trains one model alone: the bytes every concurrent job must reproduce.
std::string model_alone(const std::vector<std::string>& options, const std::string& model) {
    pid_t pid = start_cli(learn_args(options, model), "alone.out");
    EXPECT_EQ(wait_cli(pid), 0) << read_file("alone.out");
    std::string bytes = read_file(model);
    unlink(model.c_str());
    unlink("alone.out");
    return bytes;
}

// Two jobs, the second started `delay_us` after the first; both must end
// with status 0.
void run_pair(const std::vector<std::string>& first, const std::vector<std::string>& second, int delay_us) {
    pid_t a = start_cli(first, "a.out");
    usleep(delay_us);
    pid_t b = start_cli(second, "b.out");
    EXPECT_EQ(wait_cli(a), 0) << read_file("a.out");
    EXPECT_EQ(wait_cli(b), 0) << read_file("b.out");
}

}  // namespace

// Ten pairs of low-memory jobs in one folder, started 0 to 0.9 s apart:
// all end with status 0 and the model each would have trained alone.
TEST(Races, PairsOfLowMemoryJobsInOneFolder) {
    scratch_dir dir("races_pairs");
    copy_inputs();
    const std::vector<std::string> options = {"-m", "1", "-i", "15"};
    const std::string expected = model_alone(options, "alone.model");
    ASSERT_GT(expected.size(), 1000u);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        run_pair(learn_args(options, "a.model"), learn_args(options, "b.model"), 100000 * offset_step(round));
        EXPECT_TRUE(read_file("a.model") == expected);
        EXPECT_TRUE(read_file("b.model") == expected);
        EXPECT_EQ(entries_of("."), std::vector<std::string>({"a.model", "a.out", "b.model", "b.out", "chunk.tpl",
                                                             "train.tsv"}));
        unlink("a.model");
        unlink("b.model");
    }
}

// Jobs that write one model path: the model there is always the complete
// model of a job that exited 0. Two that succeed leave one of their two
// models; one stopped by SIGTERM during its iterations leaves the other's.
TEST(Races, SamePathJobsInstallTheModelOfASuccessfulJob) {
    scratch_dir dir("races_same_path");
    copy_inputs();
    const std::vector<std::string> ten = {"-i", "10"}, eleven = {"-i", "11"};
    const std::string model_ten = model_alone(ten, "m.model");
    const std::string model_eleven = model_alone(eleven, "m.model");
    ASSERT_FALSE(model_ten == model_eleven);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        run_pair(learn_args(ten, "m.model"), learn_args(eleven, "m.model"), 20000 * offset_step(round));
        const std::string installed = read_file("m.model");
        EXPECT_TRUE(installed == model_ten || installed == model_eleven);

        unlink("m.model");
        pid_t a = start_cli(learn_args(ten, "m.model"), "a.out");
        pid_t b = start_cli(learn_args({"-i", "1000", "-e", "0"}, "m.model"), "b.out");
        usleep(300000 + 50000 * offset_step(round));
        kill(b, SIGTERM);
        EXPECT_EQ(wait_cli(b), 128 + SIGTERM) << read_file("b.out");
        EXPECT_EQ(wait_cli(a), 0) << read_file("a.out");
        EXPECT_TRUE(read_file("m.model") == model_ten);
        EXPECT_EQ(job_folder_here(), "");
        unlink("m.model");
    }
}
