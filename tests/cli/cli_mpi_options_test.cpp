// learn under mpirun with the options that change what each rank reads or
// keeps: pruning (-f), the low-memory mode (-m 1), a held-out file and a
// warm start. Two ranks of one thread each write the model bytes of one
// process with two workers. A setting that differs between the ranks is
// refused. Skipped without MPI in the build.
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"
#include "support/mpi.h"

namespace {

// Each job of these tests may take up to five minutes.
const int bound = 300;

const std::string tpl = "'" + source_path("examples/chunk-1st.tpl") + "' ";
const std::string train = "'" + source_path("examples/train.tsv") + "' ";
const std::string test_file = "'" + source_path("examples/test.tsv") + "' ";

struct option_case {
    const char* name;
    std::string options;
};

}  // namespace

TEST(CliMpiOptions, TwoRanksWriteTheModelOfOneProcess) {
    SKIP_WITHOUT_MPI();
    scratch_dir dir("cli_mpi_options");
    ASSERT_EQ(run_cli("learn -i 3 " + tpl + train + "start.bin").status, 0);
    const option_case cases[] = {
        {"pruned", "-f 2 -i 8"},
        {"low memory", "-m 1 -i 8"},
        {"held-out file", "-i 6 --holdout " + test_file},
        {"warm start", "-i 6 --init start.bin"},
        {"l1 pruned", "-a crf-l1 -f 2 -i 8"},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.name);
        outcome one = run_cli("learn -p 2 " + c.options + " " + tpl + train + "one.bin");
        ASSERT_EQ(one.status, 0) << one.out;
        outcome many = run_shell(mpirun(2, bound) + "\"$BRISKO\" learn -p 1 " + c.options + " " + tpl + train + "many.bin");
        ASSERT_EQ(many.status, 0) << many.out << many.err;
        EXPECT_FALSE(read_file("one.bin").empty());
        EXPECT_TRUE(read_file("one.bin") == read_file("many.bin")) << "the model files differ\n" << many.out;
        EXPECT_EQ(logged_objectives(one.out), logged_objectives(many.out));
    }
}

TEST(CliMpiOptions, ASettingThatDiffersBetweenRanksIsRefused) {
    SKIP_WITHOUT_MPI();
    scratch_dir dir("cli_mpi_differing");
    for (const char* option : {"-c", "-f"}) {
        SCOPED_TRACE(option);
        // Rank r trains with the value 1 + r.
        outcome o = run_shell(mpirun(2, bound) + "sh -c 'exec \"$BRISKO\" learn -i 5 " + option +
                              " $((1 + OMPI_COMM_WORLD_RANK)) " + tpl + train + "m.bin'");
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.out.find("the 2 processes built different feature spaces: give every one the same corpus, "
                             "templates and settings"),
                  std::string::npos)
            << o.out;
        EXPECT_TRUE(read_file("m.bin").empty());
    }
}
