// The four plain-C entry points that hosts such as R call through .C,
// against the command line on the same data and settings: the same model
// bytes from quav_crf_learn and CWrapper_crf_learn as from brisko-crf learn,
// the same result file and transcript from quav_crf_test and
// CWrapper_crf_test as from brisko-crf test. Each call runs in a child
// process, since these entry points may end the process on a failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "interface/entry.h"
#include "support/fixtures.h"

namespace {

// Runs `call` in a child process with standard output going to out_path;
// the child's exit status (-1 when it did not exit).
int in_child(const std::string& out_path, const std::function<void()>& call) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(99);
        call();
        fflush(stdout);
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string mask_times(const std::string& transcript) {
    static const std::regex elapse("elapse: [0-9.e+-]+ s");
    return std::regex_replace(transcript, elapse, "elapse: * s");
}

// One training: the entry points' arguments as text, and the command line's
// options for the same settings.
struct entry_case {
    const char* name;
    const char* sigma;
    const char* freq;
    const char* threads;
    const char* max_iter;
    const char* eta;
    const char* algorithm;
    const char* depth;
    const char* cli_options;
    // Tagging: margin, seqp, nbest, and the same for the command line.
    const char* margin;
    const char* seqp;
    const char* nbest;
    const char* cli_test_options;
};

const entry_case entry_cases[] = {
    {"crf_l2", "2.0", "0", "2", "6", "0.0001", "0", "5", "-c 2.0 -f 0 -p 2 -i 6 -e 0.0001 -a 0 -d 5",
     "1", "1", "2", "-v -s -n 2"},
    {"ap", "1.0", "0", "1", "3", "0.0001", "1", "5", "-c 1.0 -f 0 -p 1 -i 3 -a 1", "0", "0", "1", ""},
    {"pa_pruned", "0.5", "2", "1", "3", "0.0001", "2", "5", "-c 0.5 -f 2 -i 3 -a 2", "0", "1", "1", "-s"},
    {"crf_l1", "1.0", "0", "3", "6", "0.001", "3", "3", "-c 1.0 -p 3 -i 6 -e 0.001 -a 3 -d 3", "1", "0", "3",
     "-v -n 3"},
};

void PrintTo(const entry_case& c, std::ostream* os) { *os << c.name; }

class EntryPoints : public testing::TestWithParam<entry_case> {};

TEST_P(EntryPoints, WriteWhatTheCommandLineWrites) {
    const entry_case& c = GetParam();
    scratch_dir dir(std::string("entry_points_") + c.name);
    const std::string tpl = source_path("examples/chunk-1st.tpl");
    const std::string train = source_path("examples/train.tsv");
    const std::string test = source_path("examples/test.tsv");

    outcome learn = run_cli(std::string("learn ") + c.cli_options + " '" + tpl + "' '" + train + "' cli.model");
    ASSERT_EQ(learn.status, 0) << learn.out << learn.err;
    const std::string cli_model = read_file("cli.model");
    ASSERT_FALSE(cli_model.empty());

    ASSERT_EQ(in_child("quav.out", [&] {
                  quav_crf_learn(tpl.c_str(), train.c_str(), "quav.model", c.sigma, c.freq, c.threads, c.max_iter,
                                 c.eta, c.algorithm, c.depth, "");
              }),
              0);
    EXPECT_TRUE(read_file("quav.model") == cli_model) << "quav_crf_learn";
    EXPECT_EQ(mask_times(read_file("quav.out")), mask_times(learn.out));

    ASSERT_EQ(in_child("wrapper.out", [&] {
                  // .C hands every argument over as a one-element character vector.
                  std::string a[11] = {tpl, train, "wrapper.model", c.sigma, c.freq, c.threads,
                                       c.max_iter, c.eta, c.algorithm, c.depth, ""};
                  char* p[11];
                  for (int i = 0; i < 11; ++i) p[i] = &a[i][0];
                  CWrapper_crf_learn(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9],
                                     &p[10]);
              }),
              0);
    EXPECT_TRUE(read_file("wrapper.model") == cli_model) << "CWrapper_crf_learn";
    EXPECT_EQ(mask_times(read_file("wrapper.out")), mask_times(learn.out));

    outcome tagged = run_cli(std::string("test ") + c.cli_test_options + " cli.model '" + test + "' cli.tsv");
    ASSERT_EQ(tagged.status, 0) << tagged.out << tagged.err;
    const std::string cli_result = read_file("cli.tsv");
    ASSERT_FALSE(cli_result.empty());

    ASSERT_EQ(in_child("quav_test.out",
                       [&] { quav_crf_test("cli.model", test.c_str(), "quav.tsv", c.margin, c.seqp, c.nbest); }),
              0);
    EXPECT_TRUE(read_file("quav.tsv") == cli_result) << "quav_crf_test";
    EXPECT_EQ(read_file("quav_test.out"), tagged.out);

    ASSERT_EQ(in_child("wrapper_test.out", [&] {
                  std::string a[6] = {"cli.model", test, "wrapper.tsv", c.margin, c.seqp, c.nbest};
                  char* p[6];
                  for (int i = 0; i < 6; ++i) p[i] = &a[i][0];
                  CWrapper_crf_test(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
              }),
              0);
    EXPECT_TRUE(read_file("wrapper.tsv") == cli_result) << "CWrapper_crf_test";
    EXPECT_EQ(read_file("wrapper_test.out"), tagged.out);
}

INSTANTIATE_TEST_SUITE_P(Sample, EntryPoints, testing::ValuesIn(entry_cases),
                         [](const testing::TestParamInfo<entry_case>& info) { return std::string(info.param.name); });

}  // namespace
