// learn --holdout, through the built binary: held-out lines that leave the
// training and its iteration lines unchanged, and score what tagging scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

// The lines of `text` that start with `prefix`.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

}  // namespace

TEST(CliHoldout, HeldOutScoresLeaveTrainingAloneAndMatchTagging) {
    scratch_dir dir("cli_holdout");
    const std::string data = "'" + source_path("examples/chunk-1st.tpl") + "' '" + source_path("examples/train.tsv") + "' ";
    const std::string test = "'" + source_path("examples/test.tsv") + "'";
    outcome plain = run_cli("learn -p 2 -i 12 " + data + "plain.bin");
    outcome held = run_cli("learn -p 2 -i 12 --holdout " + test + " --holdout-every 3 " + data + "held.bin");
    outcome best = run_cli("learn -p 2 -i 12 -H " + test + " -E 4 --keep-best " + data + "best.bin");
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(held.status, 0) << held.out;
    ASSERT_EQ(best.status, 0) << best.out;
    EXPECT_EQ(lines_with(held.out, "iter: "), lines_with(plain.out, "iter: "));
    EXPECT_EQ(read_file("held.bin"), read_file("plain.bin"));

    // Iterations 2, 5, 8 and 11, each scoring the weights of its iteration line.
    const std::vector<std::string> scores = lines_with(held.out, "holdout: iter: ");
    ASSERT_EQ(scores.size(), 4u) << held.out;
    int iteration = -1;
    double accuracy = -1, f1 = -1;
    ASSERT_EQ(sscanf(scores.back().c_str(), "holdout: iter: %d accuracy: %lf f1: %lf", &iteration, &accuracy, &f1), 3);
    EXPECT_EQ(iteration, 11);

    // --keep-best writes the weights of the best held-out F1: tagging with
    // that model scores what its held-out line says.
    double best_accuracy = -1, best_f1 = -1;
    for (const std::string& line : lines_with(best.out, "holdout: iter: ")) {
        ASSERT_EQ(sscanf(line.c_str(), "holdout: iter: %d accuracy: %lf f1: %lf", &iteration, &accuracy, &f1), 3);
        if (f1 > best_f1) best_f1 = f1, best_accuracy = accuracy;
    }
    ASSERT_EQ(run_cli("test best.bin " + test + " rb.tsv").status, 0);
    outcome report = run_cli("eval --json rb.tsv");
    double tagged_accuracy = -1, tagged_f1 = -1;
    sscanf(report.out.c_str() + report.out.find("\"accuracy\": "), "\"accuracy\": %lf", &tagged_accuracy);
    sscanf(report.out.c_str() + report.out.find("\"f1\": "), "\"f1\": %lf", &tagged_f1);
    EXPECT_NEAR(tagged_accuracy, best_accuracy, 1e-6);
    EXPECT_NEAR(tagged_f1, best_f1, 1e-6);

    // The low-memory mode scores the same: its scratch files are in the
    // job's own folder, and the scoring model removes no file of the working
    // folder (here one named as a scratch file, of some other job).
    write_file("__data1", "another job's");
    outcome low = run_cli("learn -m 1 -p 2 -i 12 --holdout " + test + " --holdout-every 3 " + data + "low.bin");
    ASSERT_EQ(low.status, 0) << low.out;
    EXPECT_EQ(lines_with(low.out, "holdout: "), lines_with(held.out, "holdout: "));
    EXPECT_EQ(read_file("__data1"), "another job's");

    // A missing held-out file is found with the other paths, before the
    // corpus is read.
    struct {
        std::string args;
        const char* message;
    } refused[] = {
        {"-a ap --keep-best --holdout " + test, "keep_best needs a likelihood algorithm"},
        {"--holdout missing.tsv", "holdout file: missing.tsv not found"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.args);
        outcome o = run_cli("learn -i 2 " + r.args + " " + data + "refused.bin");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.out.find(r.message), std::string::npos) << o.out;
        EXPECT_EQ(read_file("refused.bin"), "");
    }
}
