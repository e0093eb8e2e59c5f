// brisko-crf dump on second-order and pruned models, against what the
// library's interface reads from the same file: the header's order and
// counts, and every weight of every template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "brisko_crf.h"
#include "support/fixtures.h"
#include "support/text.h"

namespace {

// Trains a model for each row of a table, then reads the same file twice: through the library's
// calls and by parsing the text of dump --all. Both readings collect weights by template number,
// and the two collections are compared after sorting, so neither the order of features nor that of
// their slots has to agree.
struct dump_case {
    const char* name;
    const char* options;
    const char* templet;  // relative to the source tree
    int order;
};

const dump_case dump_cases[] = {
    {"second_order", "-a crf-l2 -i 3", "tests/data/chunk-2nd.tpl", 2},
    {"pruned", "-a pa -i 3 -f 2", "examples/chunk-1st.tpl", 1},
    {"pruned_second_order", "-a ap -i 2 -f 2", "tests/data/chunk-2nd.tpl", 2},
};

}  // namespace

TEST(CliDumpModels, EveryWeightOfSecondOrderAndPrunedModels) {
    scratch_dir dir("cli_dump_models");
    for (const dump_case& c : dump_cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run_cli(std::string("learn ") + c.options + " '" + source_path(c.templet) + "' '" +
                          source_path("examples/train.tsv") + "' m.bin")
                      .status,
                  0);
        outcome all = run_cli("dump --all m.bin");
        ASSERT_EQ(all.status, 0) << all.err;

        brisko_model* model = nullptr;
        ASSERT_EQ(brisko_model_load("m.bin", &model), BRISKO_OK);
        ASSERT_EQ(brisko_model_order(model), c.order);
        const long long features = brisko_model_feature_count(model);
        std::map<int, std::vector<double> > expected;  // template -> its weights, sorted
        std::map<int, size_t> label_count;              // template -> labels per row
        const int L = brisko_model_label_count(model);
        for (long long i = 0; i < features; ++i) {
            const char* text = nullptr;
            int templet = 0;
            long long count = 0;
            ASSERT_EQ(brisko_model_feature(model, i, &text, &templet, &count), BRISKO_OK);
            size_t m = 0;
            // Finds the power of L that gives count, since a feature has one slot for each
            // combination of labels. With 4 labels, 16 slots go 16, 4, 1, so m is 2.
            for (long long n = count; n > 1; n /= L) ++m;
            label_count[templet] = m;
            for (long long s = 0; s < count; ++s) {
                double w = 0;
                brisko_model_feature_weight(model, i, s, &w);
                expected[templet].push_back(w);
            }
        }
        // The weights, label counts and feature total are already copied into locals, so the model
        // can go before the dump is parsed.
        brisko_model_free(model);

        EXPECT_NE(all.out.find("order: " + std::to_string(c.order) + "\n"), std::string::npos) << all.out.substr(0, 400);
        EXPECT_NE(all.out.find("features: " + std::to_string(features) + "\n"), std::string::npos);
        std::map<int, std::vector<double> > dumped;
        std::istringstream lines(all.out);
        std::string line;
        bool inside = false;
        while (std::getline(lines, line)) {
            // An empty line ends the table only once its heading has been seen; those before it
            // are passed over.
            if (inside && line.empty()) break;
            if (inside) {
                const std::vector<std::string> f = tab_fields(line);
                ASSERT_EQ(f.size(), 4u) << line;
                const int templet = std::stoi(f[0]);
                size_t labels = 1;
                // Labels are separated by single spaces, so one space means two labels.
                for (char ch : f[2]) labels += ch == ' ';
                // A template the library never reported gets a count of 0 here and fails, because
                // labels is at least 1.
                EXPECT_EQ(labels, label_count[templet]) << line;
                dumped[templet].push_back(std::stod(f[3]));
            }
            // Tested last, so that the heading itself is not parsed as a row of weights.
            if (line == "template\tfeature\tlabels\tweight") inside = true;
        }
        ASSERT_TRUE(inside);
        ASSERT_EQ(dumped.size(), expected.size());
        for (auto& entry : expected) {
            SCOPED_TRACE("template " + std::to_string(entry.first));
            std::vector<double>& want = entry.second;
            // A template absent from the dump yields an empty list, which the size check below
            // rejects.
            std::vector<double>& got = dumped[entry.first];
            ASSERT_EQ(got.size(), want.size());
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            // The tolerance is about 1e-5 near zero and grows with the weight: for 99 it is 1e-5 *
            // 100 = 0.001.
            for (size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(got[k], want[k], 1e-5 * (1 + std::fabs(want[k])));
        }
    }
}
