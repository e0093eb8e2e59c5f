// The elastic net and unigram/bigram template files under mpirun: two ranks
// of one thread train the model bytes of one process with two workers.
// Skipped without MPI in the build.
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"
#include "support/mpi.h"

TEST(CliMpiElasticNet, RanksTrainTheElasticNetAndUnigramBigramFilesOfOneProcess) {
    SKIP_WITHOUT_MPI();
    scratch_dir dir("cli_mpi_elastic_net");
    write_file("ub.tpl", "U00:%x[-1,0]\nU01:%x[0,0]\nU02:%x[0,1]\nB03:%x[0,1]\nB\n");
    write_file("y.tpl", "%x[-1,0]%y[0]\n%x[0,0]%y[0]\n%x[0,1]%y[0]\n%x[0,1]%y[-1]%y[0]\n%y[-1]%y[0]\n");
    const std::string train = "'" + source_path("examples/train.tsv") + "' ";
    const outcome one = run_cli("learn -p 2 -a crf-l1 -c 0.5 -L 2 -i 30 y.tpl " + train + "one.bin");
    const outcome many =
        run_shell(mpirun(2) + "\"$BRISKO\" learn -p 1 -a crf-l1 -c 0.5 -L 2 -i 30 ub.tpl " + train + "many.bin");
    ASSERT_EQ(one.status, 0) << one.out;
    ASSERT_EQ(many.status, 0) << many.out << many.err;
    EXPECT_NE(many.out.find("templates read as unigram/bigram lines\n"), std::string::npos) << many.out;
    EXPECT_NE(many.out.find("l1: 0.5\nl2: 2\n"), std::string::npos) << many.out;
    EXPECT_EQ(logged_objectives(one.out), logged_objectives(many.out));
    EXPECT_TRUE(read_file("one.bin") == read_file("many.bin")) << "the model files differ";
}
