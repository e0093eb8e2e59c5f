// The elastic net through the command line: crf-l1 with --l2-sigma.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/text.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first `count` sentences of the bundled training file.
std::string first_sentences(size_t count) {
    const std::string all = read_file(source_path("examples/train.tsv"));
    size_t at = 0;
    for (size_t n = 0; n < count && at != std::string::npos; ++n) {
        at = all.find("\n\n", at);
        if (at != std::string::npos) at += 2;
    }
    return at == std::string::npos ? all : all.substr(0, at);
}

std::string without_times(const std::string& log) {
    return std::regex_replace(log, std::regex("elapse: [0-9.e+-]+ s"), "elapse: * s");
}

// Every weight of a model by (template, cells, labels), from dump --all.
std::map<std::string, double> weights_of(const std::string& model) {
    const outcome o = run_cli("dump -a " + model);
    EXPECT_EQ(o.status, 0) << o.err;
    std::map<std::string, double> w;
    for (const std::string& line : lines_of(o.out)) {
        const std::vector<std::string> f = tab_fields(line);
        const bool slot = f.size() == 4 && !f[0].empty() && f[0][0] != ' ' && f[3] != "weight";
        if (slot) w[f[0] + "\t" + f[1] + "\t" + f[2]] = atof(f[3].c_str());
    }
    return w;
}

// The objective of the last iteration line.
double last_objective(const std::string& log) {
    const std::vector<double> objectives = logged_objectives(log);
    return objectives.empty() ? NAN : objectives.back();
}

const char* const templates = "%x[-1,0]%y[0]\n%x[0,0]%y[0]\n%x[1,0]%y[0]\n%x[0,1]%y[0]\n%x[-1,1]%x[0,1]%y[0]\n"
                              "%y[-1]%y[0]\n";

}  // namespace

// l2_sigma 0, given or not, is crf-l1 itself: the same log and model bytes.
TEST(CliElasticNet, WithoutTheL2TermItIsCrfL1ByteForByte) {
    scratch_dir dir("cli_elastic_net_zero");
    write_file("t.tpl", templates);
    write_file("train.tsv", first_sentences(100));
    const outcome plain = run_cli("learn -a crf-l1 -c 2 -i 40 -p 2 t.tpl train.tsv plain.model");
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_FALSE(contains(plain.out, "l2:")) << plain.out;
    for (const char* zero : {"-L 0", "--l2-sigma=0", "--l2-sigma 0.0"}) {
        SCOPED_TRACE(zero);
        const outcome o =
            run_cli(std::string("learn -a crf-l1 -c 2 -i 40 -p 2 ") + zero + " t.tpl train.tsv zero.model");
        ASSERT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(without_times(o.out), without_times(plain.out));
        EXPECT_TRUE(read_file("zero.model") == read_file("plain.model"));
    }
}

// With the L1 term vanishing (the largest sigma there is) the elastic net
// minimises crf-l2's objective of sigma = l2_sigma: both reach the same
// optimum, though the orthant-wise steps take another way there.
TEST(CliElasticNet, WithTheL1TermVanishingItReachesCrfL2sOptimum) {
    scratch_dir dir("cli_elastic_net_vanishing");
    write_file("t.tpl", templates);
    write_file("train.tsv", first_sentences(100));
    char largest[64];
    snprintf(largest, sizeof(largest), "%.17g", DBL_MAX);
    const outcome l2 = run_cli("learn -a crf-l2 -c 3 -e 0 -i 3000 t.tpl train.tsv l2.model");
    const outcome net =
        run_cli(std::string("learn -a crf-l1 -c ") + largest + " -L 3 -e 0 -i 3000 t.tpl train.tsv net.model");
    ASSERT_EQ(l2.status, 0) << l2.out;
    ASSERT_EQ(net.status, 0) << net.out;
    EXPECT_TRUE(contains(net.out, "l1: 1.79769e+308\nl2: 3\nfeature frequence threshold: 0\n")) << net.out;
    EXPECT_NEAR(last_objective(net.out), last_objective(l2.out), 1e-6 * last_objective(l2.out));
    const std::map<std::string, double> a = weights_of("l2.model"), b = weights_of("net.model");
    ASSERT_GT(a.size(), 1000u);
    size_t compared = 0;
    double largest_difference = 0.0;
    for (const auto& kv : a) {
        const auto other = b.find(kv.first);
        // Compaction drops the weights that ended at exactly 0.
        const double w = other == b.end() ? 0.0 : other->second;
        largest_difference = std::max(largest_difference, std::fabs(w - kv.second));
        ++compared;
    }
    for (const auto& kv : b) EXPECT_TRUE(a.count(kv.first)) << kv.first;
    EXPECT_EQ(compared, a.size());
    EXPECT_LT(largest_difference, 1e-4);
}

// The L2 term changes what crf-l1 selects: a weaker L1 constant with the L2
// term keeps the weights smaller than without it, and the iteration lines
// count the active weights as crf-l1's do.
TEST(CliElasticNet, TheL2TermShrinksTheWeights) {
    scratch_dir dir("cli_elastic_net_shrinks");
    write_file("t.tpl", templates);
    write_file("train.tsv", first_sentences(100));
    const outcome l1 = run_cli("learn -a crf-l1 -c 4 -i 60 t.tpl train.tsv l1.model");
    const outcome net = run_cli("learn -a crf-l1 -c 4 -L 0.5 -i 60 t.tpl train.tsv net.model");
    ASSERT_EQ(l1.status, 0) << l1.out;
    ASSERT_EQ(net.status, 0) << net.out;
    EXPECT_TRUE(contains(net.out, "l1: 4\nl2: 0.5\n")) << net.out;
    EXPECT_TRUE(contains(net.out, "iter: 0 act: 0 diff: 1.000000 obj: ")) << net.out;
    // Both start from zero weights, where the L2 term is 0.
    EXPECT_EQ(logged_objectives(net.out).at(0), logged_objectives(l1.out).at(0));
    double norm_l1 = 0.0, norm_net = 0.0;
    for (const auto& kv : weights_of("l1.model")) norm_l1 += kv.second * kv.second;
    for (const auto& kv : weights_of("net.model")) norm_net += kv.second * kv.second;
    EXPECT_LT(norm_net, 0.8 * norm_l1);
}

// l2_sigma is crf-l1's alone: other algorithms refuse it before reading any
// data, and a negative value is refused by the command line and the library.
TEST(CliElasticNet, OtherAlgorithmsAndBadValuesAreRefused) {
    scratch_dir dir("cli_elastic_net_refused");
    write_file("t.tpl", templates);
    write_file("train.tsv", first_sentences(5));
    for (const char* algorithm : {"crf-l2", "ap", "pa", "crf-sgd"}) {
        SCOPED_TRACE(algorithm);
        const outcome o = run_cli(std::string("learn -a ") + algorithm + " -L 2 -i 2 t.tpl train.tsv x.model");
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(contains(o.out, "l2_sigma needs crf-l1 (algorithm 3), not algorithm ")) << o.out;
        EXPECT_FALSE(contains(o.out, "templates loaded")) << o.out;
        EXPECT_EQ(read_file("x.model"), "");
    }
    for (const char* bad : {"-L -1", "--l2-sigma=nan", "--l2-sigma inf", "-L x"}) {
        SCOPED_TRACE(bad);
        const outcome o = run_cli(std::string("learn -a crf-l1 ") + bad + " t.tpl train.tsv x.model");
        EXPECT_EQ(o.status, 2) << o.out << o.err;
        EXPECT_TRUE(contains(o.err, "l2-sigma")) << o.err;
    }
}
