// learn under mpirun when a rank does not finish, through the built binary:
// a rank stopped with SIGSTOP, one killed, one that fails on its own and
// mpirun itself signalled. Every rank that can still act removes its job
// folder, the old model stays, the job ends within a bound and a failing
// rank says why on standard error with its rank number. Skipped without MPI
// in the build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/jobs.h"
#include "support/mpi.h"

namespace {

// Trains on `ranks` ranks into DIR/m.bin (DIR names the rank with $r) for
// about a hundred short iterations, and runs the shell commands `act` as
// soon as rank 0 has printed iteration 3: rank 0's transcript is read line
// by line from mpirun's standard output into log.txt. Every rank records
// its process id in pid.RANK and writes its standard error to err.RANK
// (mpirun, ending a job, may drop the last lines it forwards); mpirun's own
// goes to err.txt and $job names `timeout`, whose one child is mpirun.
// The iterations are short, so that a rank mpirun ends with SIGTERM
// reaches its next safe point well within the second mpirun gives it
// before SIGKILL. mpirun's exit status, or -1.
int train_and_act(int ranks, const std::string& options, const std::string& dir, const std::string& act) {
    run_shell("{ " + mpirun(ranks) + "sh -c 'r=$OMPI_COMM_WORLD_RANK; echo $$ > pid.$r; exec \"$BRISKO\" learn -p 1 -e 1e-12 " +
              options + " \"" + source_path("examples/chunk-1st.tpl") + "\" \"" + source_path("examples/train.tsv") +
              "\" " + dir + "/m.bin 2> err.$r' 2> err.txt & echo $! > job.pid; wait $!; echo $? > status.txt; } |\n"
              "while IFS= read -r line; do\n"
              "  printf '%s\\n' \"$line\" >> log.txt\n"
              "  case \"$line\" in 'iter: 3 '*) job=$(cat job.pid); " + act + " ;; esac\n"
              "done");
    const std::string status = read_file("status.txt");
    return status.empty() ? -1 : std::stoi(status);
}

std::string rank_err(int rank) { return read_file("err." + std::to_string(rank)); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// The rank that waits for a stopped one gives up after -T seconds with a
// message; mpirun then ends the stopped rank, which resumes for the ending
// signal and removes its folder too.
TEST(CliMpiFailure, AStoppedRankEndsTheJobAfterTheRankTimeout) {
    SKIP_WITHOUT_MPI();
    for (int stopped : {1, 0}) {
        SCOPED_TRACE("rank " + std::to_string(stopped) + " stopped");
        scratch_dir dir("cli_mpi_stopped");
        write_file("m.bin", "the old model");
        const int status = train_and_act(2, "-T 2", ".", "kill -STOP $(cat pid." + std::to_string(stopped) + ")");
        const std::string log = read_file("log.txt"), err = read_file("err.txt");
        ASSERT_TRUE(has(log, "iter: 3 ")) << log << err;
        EXPECT_FALSE(has(log, "crf optimization elapse")) << "finished before the stop";
        const int waiting = 1 - stopped;
        EXPECT_TRUE(has(rank_err(waiting), "brisko-crf: rank " + std::to_string(waiting) +
                                               " of 2: failed: no answer from the other processes for 2 s"))
            << rank_err(waiting) << err;
        EXPECT_TRUE(has(rank_err(stopped), "brisko-crf: rank " + std::to_string(stopped) + " of 2: stopped by signal 15"))
            << rank_err(stopped) << err;
        EXPECT_EQ(status, 1) << err;
        EXPECT_TRUE(read_file("m.bin") == "the old model");
        EXPECT_EQ(job_folder_here(), "");
    }
}

// Ranks 0 and 2 of 3 outlive a killed rank 1: mpirun ends them, they
// remove their folders and rank 0's old model stays. The killed rank's own
// folder is what a SIGKILL leaves.
TEST(CliMpiFailure, TheSurvivorsOfAKilledRankRemoveTheirFolders) {
    SKIP_WITHOUT_MPI();
    scratch_dir dir("cli_mpi_killed");
    run_bash("mkdir r0 r1 r2");
    write_file("r0/m.bin", "the old model");
    const int status = train_and_act(3, "", "r$r", "kill -9 $(cat pid.1)");
    const std::string log = read_file("log.txt"), err = read_file("err.txt");
    ASSERT_TRUE(has(log, "iter: 3 ")) << log << err;
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 124) << "mpirun needed the timeout";
    EXPECT_TRUE(has(rank_err(0), "brisko-crf: rank 0 of 3: stopped by signal 15")) << rank_err(0) << err;
    EXPECT_TRUE(has(rank_err(2), "brisko-crf: rank 2 of 3: stopped by signal 15")) << rank_err(2) << err;
    EXPECT_EQ(entries_of("r0"), std::vector<std::string>{"m.bin"});
    EXPECT_TRUE(read_file("r0/m.bin") == "the old model");
    EXPECT_EQ(entries_of("r2"), std::vector<std::string>{});
}

// Rank 1 can not read its corpus: its reason reaches standard error with
// its rank number, and rank 0, ended by mpirun, removes its folder.
TEST(CliMpiFailure, AFailingRankPrintsItsReasonWithItsRankNumber) {
    SKIP_WITHOUT_MPI();
    scratch_dir dir("cli_mpi_failing");
    write_file("m.bin", "the old model");
    const outcome o = run_shell("cp '" + source_path("examples/train.tsv") + "' train_0.tsv && " + mpirun(2) +
                                "sh -c 'exec \"$BRISKO\" learn \"" + source_path("examples/chunk-1st.tpl") +
                                "\" train_$OMPI_COMM_WORLD_RANK.tsv m.bin'");
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const size_t at = o.err.find("brisko-crf: rank 1 of 2: failed: ");
    ASSERT_NE(at, std::string::npos) << o.err;
    EXPECT_TRUE(has(o.err.substr(at, o.err.find('\n', at) - at), "train_1.tsv")) << o.err;
    EXPECT_TRUE(read_file("m.bin") == "the old model");
    EXPECT_EQ(job_folder_here(), "");
}

// SIGINT or SIGTERM to mpirun: mpirun ends every rank with SIGTERM, and
// each one stops as a job alone does on it (status 143, its folder removed,
// no model written). Open MPI's mpirun itself then exits with status 1,
// whichever signal it received and whatever its ranks returned.
TEST(CliMpiFailure, SignalsToMpirunStopEveryRank) {
    SKIP_WITHOUT_MPI();
    for (const char* signal_name : {"INT", "TERM"}) {
        SCOPED_TRACE(signal_name);
        scratch_dir dir("cli_mpi_signalled");
        write_file("m.bin", "the old model");
        const int status = train_and_act(2, "", ".", std::string("kill -") + signal_name + " $(pgrep -P $job)");
        const std::string log = read_file("log.txt"), err = read_file("err.txt");
        ASSERT_TRUE(has(log, "iter: 3 ")) << log << err;
        for (int rank : {0, 1})
            EXPECT_TRUE(has(rank_err(rank), "brisko-crf: rank " + std::to_string(rank) + " of 2: stopped by signal 15"))
                << rank_err(rank) << err;
        EXPECT_NE(status, 0);
        EXPECT_NE(status, 124) << "mpirun needed the timeout";
        EXPECT_TRUE(read_file("m.bin") == "the old model");
        EXPECT_EQ(job_folder_here(), "");
    }
}

// The wait is a number of seconds above 0, refused like any other value.
TEST(CliMpiFailure, TheRankTimeoutIsCheckedLikeEveryOption) {
    scratch_dir dir("cli_mpi_timeout_option");
    const std::string paths = " \"" + source_path("examples/chunk-1st.tpl") + "\" \"" +
                              source_path("examples/train.tsv") + "\" m.bin";
    for (const char* bad : {"0", "-3", "abc", "2s", "inf"}) {
        SCOPED_TRACE(bad);
        const outcome o = run_cli(std::string("learn -T ") + bad + paths);
        EXPECT_EQ(o.status, 2);
        EXPECT_TRUE(has(o.err, std::string("-T/--rank-timeout: not a number of seconds above 0: '") + bad + "'"))
            << o.err;
        EXPECT_TRUE(read_file("m.bin").empty());
    }
    const outcome o = run_cli("learn --rank-timeout=0.5 -i 2" + paths);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(has(run_cli("learn --help").out, "-T, --rank-timeout SECONDS"));
}
