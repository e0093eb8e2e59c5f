// learn under mpirun, through the built binary: R ranks train the model one
// process with the same total worker count trains, refuse the sequential
// algorithms and feature spaces that differ, and a killed rank ends the job
// with the old model left in place. Skipped without MPI in the build.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/mpi.h"

namespace {

const std::string tpl = "'" + source_path("examples/chunk-1st.tpl") + "' ";
const std::string train = "'" + source_path("examples/train.tsv") + "' ";
const std::string test_file = "'" + source_path("examples/test.tsv") + "' ";

struct spread {
    int ranks;
    int threads;       // per rank
    const char* options;
    // One thread per rank on 2 or 3 ranks: the same sentences per worker and
    // the same order of the sums as one process, so the same model bytes.
    bool same_bits;
};

}  // namespace

TEST(CliMpi, RanksTrainWhatOneProcessTrainsWithAsManyWorkers) {
    SKIP_WITHOUT_MPI();
    scratch_dir dir("cli_mpi_agree");
    const spread cases[] = {{2, 1, "-a 0", true}, {3, 1, "-a 3 -c 0.5", true}, {2, 2, "-a 0", false}, {3, 2, "-a 0 -i 12", false}};
    for (const spread& c : cases) {
        SCOPED_TRACE(std::to_string(c.ranks) + " x " + std::to_string(c.threads) + " " + c.options);
        const std::string opts = std::string(c.options) + " ";
        outcome one = run_cli("learn -p " + std::to_string(c.ranks * c.threads) + " " + opts + tpl + train + "one.bin");
        outcome many = run_shell(mpirun(c.ranks) + "\"$BRISKO\" learn -p " + std::to_string(c.threads) + " " + opts +
                                 tpl + train + "many.bin");
        ASSERT_EQ(one.status, 0) << one.out;
        ASSERT_EQ(many.status, 0) << many.out << many.err;
        const std::vector<double> a = logged_objectives(one.out), b = logged_objectives(many.out);
        ASSERT_GT(a.size(), 5u);
        ASSERT_EQ(a.size(), b.size()) << many.out;
        // Rank 0 alone prints: one transcript, one line per iteration. The
        // printed objectives have 6 decimals, half a unit of which is allowed
        // beside the relative 1e-9.
        for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9 * fabs(a[k]) + 5e-7) << "iteration " << k;
        if (c.same_bits) {
            EXPECT_TRUE(read_file("one.bin") == read_file("many.bin")) << "the model files differ";
        }
        ASSERT_EQ(run_cli("test one.bin " + test_file + "one.txt").status, 0);
        ASSERT_EQ(run_cli("test many.bin " + test_file + "many.txt").status, 0);
        EXPECT_EQ(read_file("one.txt"), read_file("many.txt"));
        EXPECT_FALSE(read_file("one.txt").empty());
    }
}

TEST(CliMpi, SequentialAlgorithmsAreRefusedAcrossRanks) {
    SKIP_WITHOUT_MPI();
    scratch_dir dir("cli_mpi_refused");
    for (const char* algorithm : {"1", "2", "4"}) {
        SCOPED_TRACE(algorithm);
        outcome o = run_shell(mpirun(2) + "\"$BRISKO\" learn -a " + algorithm + " " + tpl + train + "m.bin");
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.out.find("algorithm " + std::string(algorithm) + " can not train across 2 processes"),
                  std::string::npos) << o.out;
        EXPECT_TRUE(read_file("m.bin").empty());
    }
}

TEST(CliMpi, RanksWithDifferentFeatureSpacesAreRefused) {
    SKIP_WITHOUT_MPI();
    scratch_dir dir("cli_mpi_digest");
    // Rank 1 reads the corpus without its last 200 lines.
    outcome o = run_shell("head -n -200 " + train + "> short.tsv && cp " + train + "train_0.tsv && cp short.tsv train_1.tsv && " +
                          mpirun(2) + "sh -c 'exec \"$BRISKO\" learn " + tpl + "train_$OMPI_COMM_WORLD_RANK.tsv m.bin'");
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.out.find("the 2 processes built different feature spaces"), std::string::npos) << o.out;
    EXPECT_TRUE(read_file("m.bin").empty());
}

TEST(CliMpi, AKilledRankEndsEveryRankAndLeavesTheOldModel) {
    SKIP_WITHOUT_MPI();
    scratch_dir dir("cli_mpi_fault");
    write_file("m.bin", "the old model");
    // The second-order templates make iterations long enough to kill rank 1
    // of 2 once rank 0 has printed iteration 3.
    const std::string slow_tpl = "'" + source_path("tests/data/chunk-2nd.tpl") + "' ";
    // The job's output is read line by line as it comes: rank 1 is killed
    // when rank 0's line for iteration 3 arrives. The ranks then get a
    // generous bound to end, reported if they need it.
    outcome o = run_shell(
        "mkfifo out.fifo\n" + mpirun(2, 300) +
        "sh -c 'echo $$ > pid.$OMPI_COMM_WORLD_RANK; exec \"$BRISKO\" learn -p 1 -e 1e-12 " + slow_tpl + train +
        "m.bin' > out.fifo 2>&1 & job=$!\n"
        "killed=\n"
        "while IFS= read -r line; do\n"
        "  printf '%s\\n' \"$line\" >> log.txt\n"
        "  case \"$line\" in 'iter: 3 '*) if [ -z \"$killed\" ]; then kill -9 $(cat pid.1); killed=1; fi;; esac\n"
        "done < out.fifo\n"
        "wait $job; status=$?\n"
        "echo \"status $status\"");
    ASSERT_NE(read_file("log.txt").find("iter: 3 "), std::string::npos) << read_file("log.txt");
    EXPECT_EQ(read_file("log.txt").find("crf optimization elapse"), std::string::npos) << "finished before the kill";
    const size_t at = o.out.find("status ");
    ASSERT_NE(at, std::string::npos) << o.out;
    int status = -1;
    ASSERT_EQ(sscanf(o.out.c_str() + at, "status %d", &status), 1) << o.out;
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 124) << "the ranks were still running 300 s after the kill";
    EXPECT_EQ(read_file("m.bin"), "the old model");
}
