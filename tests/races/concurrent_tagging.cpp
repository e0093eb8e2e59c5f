// Test runs on many threads that run at the same time in one folder,
// through build/brisko-crf: each run's result is the whole result of one
// thread, whichever run's rename comes last, and a run stopped by SIGTERM
// leaves the result that was there. `make test-races` runs ten rounds;
// ctest two (BRISKO_RACE_ROUNDS=2).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/jobs.h"

namespace {

int tagging_rounds() {
    const char* text = getenv("BRISKO_RACE_ROUNDS");
    const int n = text ? atoi(text) : 10;
    return n >= 1 && n <= 10 ? n : 10;
}

std::vector<std::string> test_args(const std::string& threads, const std::string& options, const std::string& result) {
    std::vector<std::string> args = {"test", "-p", threads};
    if (!options.empty()) args.push_back(options);
    args.insert(args.end(), {"m.bin", "big.tsv", result});
    return args;
}

}  // namespace

// Pairs of 7-thread runs, one with marginals, that write one result path,
// started 0 to 90 ms apart: both exit 0 and the path holds the one-thread
// result of one of them.
TEST(Races, SamePathTestRunsInstallAWholeResult) {
    scratch_dir dir("races_tagging");
    ASSERT_EQ(run_cli("learn -a ap -i 2 '" + source_path("examples/chunk-1st.tpl") + "' '" +
                      source_path("examples/train.tsv") + "' m.bin")
                  .status,
              0);
    const std::string sample = read_file(source_path("examples/test.tsv"));
    std::string text;
    for (int i = 0; i < 20; ++i) text += sample + "\n";
    write_file("big.tsv", text);
    ASSERT_EQ(wait_cli(start_cli(test_args("1", "", "plain.tsv"), "one.out")), 0);
    ASSERT_EQ(wait_cli(start_cli(test_args("1", "-v", "margins.tsv"), "one.out")), 0);
    const std::string plain = read_file("plain.tsv"), margins = read_file("margins.tsv");
    ASSERT_FALSE(plain == margins);
    const int rounds = tagging_rounds();
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t a = start_cli(test_args("7", "", "r.tsv"), "a.out");
        usleep(10000 * (round * 10 / rounds));
        pid_t b = start_cli(test_args("7", "-v", "r.tsv"), "b.out");
        EXPECT_EQ(wait_cli(a), 0) << read_file("a.out");
        EXPECT_EQ(wait_cli(b), 0) << read_file("b.out");
        const std::string installed = read_file("r.tsv");
        EXPECT_TRUE(installed == plain || installed == margins);

        // A run stopped while it tags leaves the result that was there.
        write_file("r.tsv", "old\n");
        pid_t c = start_cli(test_args("7", "-v", "r.tsv"), "c.out");
        usleep(20000 * (round * 10 / rounds));
        kill(c, SIGTERM);
        wait_cli(c);
        const std::string left = read_file("r.tsv");
        EXPECT_TRUE(left == "old\n" || left == margins);
    }
}
