// learn --init, through the built binary: training goes on from a model's
// weights exactly where it stopped, and refuses a model of other templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

TEST(CliWarmStart, TrainingGoesOnFromTheModelsWeights) {
    scratch_dir dir("cli_warm_start");
    const std::string tpl = "'" + source_path("examples/chunk-1st.tpl") + "' ";
    const std::string train = "'" + source_path("examples/train.tsv") + "' ";
    outcome ten = run_cli("learn -p 2 -i 10 " + tpl + train + "m10.bin");
    outcome more = run_cli("learn -p 2 -i 10 --init m10.bin " + tpl + train + "m20.bin");
    outcome twelve = run_cli("learn -p 2 -i 12 " + tpl + train + "m12.bin");
    ASSERT_EQ(ten.status, 0);
    ASSERT_EQ(more.status, 0) << more.out;
    ASSERT_EQ(twelve.status, 0);
    EXPECT_NE(more.out.find("warm start: "), std::string::npos) << more.out;
    const std::vector<double> a = logged_objectives(ten.out), b = logged_objectives(more.out), c = logged_objectives(twelve.out);
    ASSERT_EQ(b.size(), 10u);
    ASSERT_EQ(c.size(), 12u);
    // The first objective of the warm run is the one at the first run's last
    // weights, which a run from scratch reaches at its eleventh iteration.
    EXPECT_NEAR(b[0], c[10], 1e-6 * c[10]);
    EXPECT_LT(b[0], a[0]);
    EXPECT_LE(b.back(), c.back());

    // Other templates are refused before training.
    write_file("other.tpl", "%x[0,0]%y[0]\n%y[-1]%y[0]\n");
    outcome other = run_cli("learn -i 2 --init m10.bin other.tpl " + train + "other.bin");
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.out.find("can not start from the model: its templates differ"), std::string::npos) << other.out;
    EXPECT_EQ(read_file("other.bin"), "");
    EXPECT_EQ(run_cli("learn -i 2 --init missing.bin " + tpl + train + "x.bin").status, 1);
}

// Labels and features the model lacks start at 0: a model of NP chunks
// alone starts the training of every chunk type.
TEST(CliWarmStart, NewLabelsAndFeaturesStartAtZero) {
    scratch_dir dir("cli_warm_labels");
    const std::string tpl = "'" + source_path("examples/chunk-1st.tpl") + "' ";
    std::string np, line;
    const std::string full = read_file(source_path("examples/train.tsv"));
    for (size_t at = 0; at < full.size();) {
        size_t end = full.find('\n', at);
        if (end == std::string::npos) end = full.size();
        line = full.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.rfind('\t');
        if (tab != std::string::npos && line.compare(tab + 1, 3, "B-N") != 0 && line.compare(tab + 1, 3, "I-N") != 0)
            line = line.substr(0, tab + 1) + "O";
        np += line + "\n";
    }
    write_file("np.tsv", np.substr(0, np.find("\n\n", np.size() / 2) + 2));  // the first half of the sentences
    ASSERT_EQ(run_cli("learn -p 2 -i 10 " + tpl + "np.tsv np.bin").status, 0);
    outcome o = run_cli("learn -p 2 -i 5 --init np.bin " + tpl + "'" + source_path("examples/train.tsv") + "' all.bin");
    EXPECT_EQ(o.status, 0) << o.out;
    // Every feature string of the NP model occurs in the whole corpus and its
    // three labels are among the corpus's: each of its slots finds its place.
    const std::string dump = run_cli("dump np.bin").out;
    const size_t at = dump.find("weight slots: ");
    ASSERT_NE(at, std::string::npos);
    const std::string slots = dump.substr(at + 14, dump.find('\n', at) - at - 14);
    EXPECT_NE(o.out.find("warm start: " + slots + " weights taken from the model\n"), std::string::npos) << slots;
    EXPECT_EQ(run_cli("test all.bin '" + source_path("examples/test.tsv") + "' r.tsv").status, 0);
}
