// A training run killed half-way leaves the model already at its path
// loadable and tagging exactly as before.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/fixtures.h"

namespace {

// Hands the line to a shell, so redirections in args work and callers must quote paths themselves;
// 0 means the command exited with 0.
int run(const std::string& args) {
    std::string cmd = "'" + binary_path("brisko-crf") + "' " + args;
    return system(cmd.c_str());
}

}  // namespace

TEST(InterruptedTraining, KilledRunLeavesExistingModelIntact) {
    scratch_dir dir("interrupted_training");
    const std::string tpl = source_path("examples/chunk-1st.tpl");
    const std::string train = source_path("examples/train.tsv");
    const std::string test = source_path("examples/test.tsv");
    ASSERT_EQ(run("learn -i 5 '" + tpl + "' '" + train + "' model.bin >first.log"), 0);
    ASSERT_EQ(run("test model.bin '" + test + "' before.txt >/dev/null"), 0);
    const std::string before = read_file("before.txt");
    ASSERT_FALSE(before.empty());

    // A second, long training onto the same path, killed after a few iterations.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The redirected descriptor survives the exec, which lets the parent follow progress
        // through second.log; _exit skips the parent's destructors and exit handlers in the forked
        // copy.
        if (!freopen("second.log", "w", stdout)) _exit(127);
        std::string bin = binary_path("brisko-crf");
        // Replacing the child directly, with no shell between, makes its pid the trainer's own, so
        // the later SIGKILL hits the trainer.
        execl(bin.c_str(), bin.c_str(), "learn", "-e", "0", "-i", "100000", tpl.c_str(), train.c_str(),
              "model.bin", (char*)nullptr);
        _exit(127);
    }
    bool training = false;
    // Polls every 10 ms, for about 30 s of sleep at most; the blank after the 3 keeps "iter: 30"
    // from matching.
    for (int i = 0; i < 3000 && !training; ++i) {
        usleep(10000);
        training = read_file("second.log").find("iter: 3 ") != std::string::npos;
    }
    // Killing and reaping come before the assertions, so a timed-out wait leaves no trainer
    // running.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(training) << read_file("second.log");
    // Fails if the run ended by itself before the signal, since nothing would then have been
    // interrupted.
    ASSERT_TRUE(WIFSIGNALED(status));

    ASSERT_EQ(run("test model.bin '" + test + "' after.txt >/dev/null"), 0);
    EXPECT_EQ(read_file("after.txt"), before);
}
