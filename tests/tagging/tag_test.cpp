#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "training/crf.h"
#include "tagging/hand_model.h"
#include "tagging/tagger.h"

using hand::make_templet;

namespace {

typedef std::vector<std::vector<std::string> > column_rows;  // [row][column] texts

// Tags one sentence of observation columns only; the label texts of every path.
std::vector<std::vector<std::string> > tag_texts(const CRF& m, const column_rows& rows, tag_options options,
                                                 tag_result& result) {
    options.gold_column = false;
    tagger tg(m);
    std::string error;
    EXPECT_TRUE(tg.tag(rows, options, result, error)) << error;
    std::vector<std::vector<std::string> > paths;
    for (const std::vector<int>& path : result.paths) {
        paths.emplace_back();
        for (int label : path) paths.back().emplace_back(m.tags[label]);
    }
    return paths;
}

// A model over one word column: template 0 is the word unigram, templates
// 1.. carry no cells and span spans[i] labels ending at the current one.
// Word w has feature id w * L; the cell-free templates follow.
struct oracle_model {
    int labels;
    std::vector<int> spans;  // [template] number of label offsets (1 = unigram)
    std::vector<int> first;  // [template] first slot of the template's feature for word 0
    int words;
    std::vector<double> weights;
};

std::vector<int> offsets_of(int span) {
    std::vector<int> y;
    for (int o = -(span - 1); o <= 0; ++o) y.push_back(o);
    return y;
}

// Builds the model with random weights; at most 4 labels.
void build_oracle(CRF& m, oracle_model& om, unsigned seed) {
    const int L = om.labels;
    std::vector<templet> ts = {make_templet({{0, 0}}, {0})};
    std::vector<std::pair<std::string, int> > features;
    int slot = 0;
    om.first.assign(om.spans.size(), 0);
    om.first[0] = 0;
    for (int w = 0; w < om.words; ++w) {
        features.push_back({"0:w" + std::to_string(w) + "\x01", slot});
        slot += L;
    }
    for (size_t i = 1; i < om.spans.size(); ++i) {
        ts.push_back(make_templet({}, offsets_of(om.spans[i])));
        features.push_back({std::to_string(i) + ":", slot});
        om.first[i] = slot;
        slot += (int)pow((double)L, om.spans[i]);
    }
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-2.0, 2.0);
    om.weights.resize(slot);
    for (double& w : om.weights) w = dist(gen);
    std::vector<std::string> names = {"A", "B", "C", "D"};
    names.resize(L);
    hand::build(m, ts, names, features, om.weights);
}

// Score of labels y on a sentence of word ids, straight from the weights.
double brute_score(const oracle_model& om, const std::vector<int>& words, const std::vector<int>& y) {
    const int L = om.labels;
    double s = 0.0;
    for (size_t t = 0; t < y.size(); ++t) {
        s += om.weights[words[t] * L + y[t]];
        for (size_t i = 1; i < om.spans.size(); ++i) {
            int span = om.spans[i];
            if ((int)t - (span - 1) < 0) continue;
            int u = 0;
            for (int j = span - 1; j >= 0; --j) u = u * L + y[t - j];
            s += om.weights[om.first[i] + u];
        }
    }
    return s;
}

}  // namespace

struct oracle_case {
    const char* name;
    int labels;
    std::vector<int> spans;
    std::vector<int> words;
};

// Against enumeration of every label sequence: the n best paths in order,
// their probabilities, and the per-position label marginals.
TEST(Tag, NBestProbabilitiesAndMarginalsMatchEnumeration) {
    const std::vector<oracle_case> cases = {
        {"first order, 3 labels", 3, {1, 2}, {0, 1, 0, 2}},
        {"second order, 2 labels", 2, {1, 2, 3}, {1, 0, 1, 1, 0}},
        {"no transitions, 4 labels", 4, {1}, {0, 1, 2}},
        {"one token, first order", 3, {1, 2}, {1}},
    };
    for (const oracle_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int L = c.labels;
        CRF m;
        oracle_model om;
        om.labels = L;
        om.spans = c.spans;
        om.words = 3;
        build_oracle(m, om, 17u + L);
        tag_options options;
        options.nbest = 5;
        options.marginals = true;
        options.path_probs = true;

        const int n = (int)c.words.size();
        column_rows rows;
        for (int w : c.words) rows.push_back({"w" + std::to_string(w)});
        tag_result result;
        std::vector<std::vector<std::string> > paths = tag_texts(m, rows, options, result);
        const std::vector<double>& probs = result.path_probs;
        const std::vector<std::vector<double> >& marginals = result.marginals;

        // Enumerate.
        std::vector<std::pair<double, std::vector<int> > > all;
        int total = (int)pow((double)L, n);
        for (int code = 0; code < total; ++code) {
            std::vector<int> y(n);
            for (int t = n - 1, v = code; t >= 0; --t, v /= L) y[t] = v % L;
            all.push_back({brute_score(om, c.words, y), y});
        }
        double z = 0.0;
        for (auto& e : all) z += exp(e.first);
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });

        const size_t expected = std::min<size_t>(5, all.size());
        ASSERT_EQ(paths.size(), expected);
        ASSERT_EQ(probs.size(), expected);
        for (size_t k = 0; k < expected; ++k) {
            ASSERT_EQ(paths[k].size(), (size_t)n);
            for (int t = 0; t < n; ++t) EXPECT_EQ(paths[k][t], std::string(1, (char)('A' + all[k].second[t])));
            EXPECT_NEAR(probs[k], exp(all[k].first) / z, 1e-9);
        }
        ASSERT_EQ(marginals.size(), (size_t)n);
        for (int t = 0; t < n; ++t) {
            ASSERT_EQ(marginals[t].size(), (size_t)L);
            for (int j = 0; j < L; ++j) {
                double p = 0.0;
                for (auto& e : all)
                    if (e.second[t] == j) p += exp(e.first);
                EXPECT_NEAR(marginals[t][j], p / z, 1e-9);
            }
        }
    }
}

// Without margin and seqp only the paths are produced.
TEST(Tag, PathsOnlyByDefault) {
    CRF m;
    oracle_model om;
    om.labels = 3;
    om.spans = {1, 2};
    om.words = 2;
    build_oracle(m, om, 5u);
    column_rows rows = {{"w0"}, {"w1"}};
    tag_result result;
    std::vector<std::vector<std::string> > paths = tag_texts(m, rows, tag_options(), result);
    const std::vector<double>& probs = result.path_probs;
    const std::vector<std::vector<double> >& marginals = result.marginals;
    EXPECT_EQ(paths.size(), 1u);
    EXPECT_TRUE(probs.empty());
    EXPECT_TRUE(marginals.empty());
}

// A sentence longer than a pool block is tagged whole; with zero transition
// weights each token takes its own best unigram label.
TEST(Tag, SentenceLongerThanPoolBlock) {
    CRF m;
    std::vector<double> weights = {0.0, 2.0, 3.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // x: B, y: A, no transitions
    hand::build(m, {make_templet({{0, 0}}, {0}), make_templet({}, {-1, 0})}, {"A", "B"},
                {{"0:x\x01", 0}, {"0:y\x01", 2}, {"1:", 4}}, weights);
    const int n = 10000;
    column_rows rows;
    for (int t = 0; t < n; ++t) rows.push_back({t % 3 ? "x" : "y"});
    tag_result result;
    std::vector<std::vector<std::string> > paths = tag_texts(m, rows, tag_options(), result);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths[0].size(), (size_t)n);
    for (int t = 0; t < n; ++t) ASSERT_EQ(paths[0][t], t % 3 ? "B" : "A") << t;
}
