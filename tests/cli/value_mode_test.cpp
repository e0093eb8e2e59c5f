// Value mode (observation tokens name:value) end to end through the command
// line: a model trained on a real-valued corpus is at the minimum of the
// penalised likelihood computed by brute force over every label sequence,
// and tagging gives the brute-force best sequence and marginals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "brisko_crf.h"
#include "support/fixtures.h"

namespace {

// One token: a cell of name:value items per observation column, and its label.
struct token {
    std::vector<std::vector<std::pair<std::string, double> > > cells;  // [column][item]
    int label;
};
typedef std::vector<token> sentence;

const char* const label_names[] = {"A", "B", "C"};
const int L = 3;

// A small corpus whose labels depend on the values, not just on the names:
// the sign of a's value picks A or B, a large b picks C.
std::vector<sentence> make_corpus(unsigned seed, int count) {
    std::vector<sentence> corpus;
    unsigned state = seed;
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    const double values[] = {-2.0, -1.0, -0.5, 0.5, 1.0, 2.5};
    for (int s = 0; s < count; ++s) {
        sentence sen;
        const int n = 2 + (int)next(4);
        for (int t = 0; t < n; ++t) {
            token tok;
            const double a = values[next(6)];
            const double b = values[next(6)];
            tok.cells.push_back({{"a", a}});
            if (next(3) == 0)
                tok.cells.push_back({{"b", b}, {"c", 1.0}});
            else
                tok.cells.push_back({{"b", b}});
            tok.label = b > 2 ? 2 : a > 0 ? 0 : 1;
            if (next(10) == 0) tok.label = (int)next(3);  // noise
            sen.push_back(tok);
        }
        corpus.push_back(sen);
    }
    return corpus;
}

std::string number(double v) {
    char text[32];
    snprintf(text, sizeof(text), "%g", v);
    return text;
}

std::string corpus_text(const std::vector<sentence>& corpus) {
    std::string text;
    for (const sentence& s : corpus) {
        for (const token& t : s) {
            for (const auto& cell : t.cells) {
                for (size_t i = 0; i < cell.size(); ++i)
                    text += (i ? " " : "") + cell[i].first + ":" + number(cell[i].second);
                text += "\t";
            }
            text += std::string(label_names[t.label]) + "\n";
        }
        text += "\n";
    }
    return text;
}

// Templates 0 and 1: one unigram per observation column; 2: the transition.
const char* const templates = "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n";

// The model's weights by feature text, its labels mapped to ours.
struct weights {
    std::map<std::string, std::vector<double> > by_feature;
    int ours[L];  // model label id -> index in label_names
    int model_id[L];
};

weights read_weights(const std::string& path) {
    weights w;
    brisko_model* model = nullptr;
    EXPECT_EQ(brisko_model_load(path.c_str(), &model), BRISKO_OK);
    if (!model) return w;
    EXPECT_EQ(brisko_model_label_count(model), L);
    for (int i = 0; i < L; ++i)
        for (int j = 0; j < L; ++j)
            if (std::string(brisko_model_label(model, i)) == label_names[j]) w.ours[i] = j, w.model_id[j] = i;
    for (long long i = 0; i < brisko_model_feature_count(model); ++i) {
        const char* text = nullptr;
        int templet = 0;
        long long count = 0;
        brisko_model_feature(model, i, &text, &templet, &count);
        std::vector<double>& v = w.by_feature[text];
        v.resize((size_t)count);
        for (long long s = 0; s < count; ++s) brisko_model_feature_weight(model, i, s, &v[(size_t)s]);
    }
    brisko_model_free(model);
    return w;
}

// Weight of feature `f` for model label tuple index s (0 when absent).
double& slot(weights& w, const std::string& f, size_t s, size_t count) {
    std::vector<double>& v = w.by_feature[f];
    if (v.size() < count) v.resize(count);
    return v[s];
}

// Visits every weight that label sequence y uses at position t with its
// feature value: visit(feature, slot index, slot count, value).
template <class V>
void features_at(const sentence& sen, size_t t, const std::vector<int>& y, const weights& w, V visit) {
    for (int c = 0; c < 2; ++c)
        for (const auto& item : sen[t].cells[c])
            visit(std::to_string(c) + ":" + item.first + "\x01", (size_t)w.model_id[y[t]], (size_t)L, item.second);
    if (t > 0) visit("2:", (size_t)(w.model_id[y[t - 1]] * L + w.model_id[y[t]]), (size_t)(L * L), 1.0);
}

// Every label sequence of length n.
std::vector<std::vector<int> > all_sequences(size_t n) {
    std::vector<std::vector<int> > out(1);
    for (size_t t = 0; t < n; ++t) {
        std::vector<std::vector<int> > longer;
        for (const auto& y : out)
            for (int l = 0; l < L; ++l) {
                longer.push_back(y);
                longer.back().push_back(l);
            }
        out.swap(longer);
    }
    return out;
}

double score(const sentence& sen, const std::vector<int>& y, weights& w, bool use_values) {
    double sum = 0;
    for (size_t t = 0; t < sen.size(); ++t)
        features_at(sen, t, y, w, [&](const std::string& f, size_t s, size_t count, double value) {
            sum += slot(w, f, s, count) * (use_values ? value : 1.0);
        });
    return sum;
}

}  // namespace

TEST(ValueMode, TrainsToTheBruteForceOptimumAndTagsItsBestSequences) {
    scratch_dir dir("value_mode");
    const std::vector<sentence> train = make_corpus(7, 40);
    const std::vector<sentence> test = make_corpus(99, 15);
    write_file("train.tsv", corpus_text(train));
    write_file("test.tsv", corpus_text(test));
    write_file("t.tpl", templates);
    const double sigma = 2.0;
    outcome learn = run_cli("learn -a crf-l2 -c 2 -e 1e-12 -i 1000 t.tpl train.tsv model.bin");
    ASSERT_EQ(learn.status, 0) << learn.out << learn.err;
    weights w = read_weights("model.bin");
    ASSERT_FALSE(w.by_feature.empty());

    // The gradient of the penalised negative log-likelihood, by brute force:
    // expected minus observed feature values, plus w / sigma.
    std::map<std::string, std::vector<double> > grad;
    for (auto& entry : w.by_feature) grad[entry.first].assign(entry.second.size(), 0.0);
    for (const sentence& sen : train) {
        const std::vector<std::vector<int> > ys = all_sequences(sen.size());
        std::vector<double> scores;
        double top = -1e300;
        for (const auto& y : ys) scores.push_back(score(sen, y, w, true)), top = std::max(top, scores.back());
        double z = 0;
        for (double s : scores) z += std::exp(s - top);
        std::vector<int> gold;
        for (const token& t : sen) gold.push_back(t.label);
        for (size_t k = 0; k < ys.size(); ++k) {
            const double p = std::exp(scores[k] - top) / z;
            for (size_t t = 0; t < sen.size(); ++t)
                features_at(sen, t, ys[k], w, [&](const std::string& f, size_t s, size_t count, double value) {
                    grad[f].resize(count);
                    grad[f][s] += p * value;
                });
        }
        for (size_t t = 0; t < sen.size(); ++t)
            features_at(sen, t, gold, w, [&](const std::string& f, size_t s, size_t count, double value) {
                grad[f].resize(count);
                grad[f][s] -= value;
            });
    }
    double largest = 0;
    for (auto& entry : grad)
        for (size_t s = 0; s < entry.second.size(); ++s)
            largest = std::max(largest, std::fabs(entry.second[s] + slot(w, entry.first, s, entry.second.size()) / sigma));
    EXPECT_LT(largest, 1e-3) << "the trained weights are not at the minimum";

    // Tagging: the best sequence and every marginal, by brute force.
    outcome tagged = run_cli("test -v model.bin test.tsv result.tsv");
    ASSERT_EQ(tagged.status, 0) << tagged.out << tagged.err;
    std::istringstream result(read_file("result.tsv"));
    int differs_without_values = 0;
    for (const sentence& sen : test) {
        const std::vector<std::vector<int> > ys = all_sequences(sen.size());
        std::vector<double> scores;
        double top = -1e300;
        size_t best = 0, best_plain = 0;
        double top_plain = -1e300;
        for (size_t k = 0; k < ys.size(); ++k) {
            scores.push_back(score(sen, ys[k], w, true));
            if (scores[k] > top) top = scores[k], best = k;
            const double plain = score(sen, ys[k], w, false);
            if (plain > top_plain) top_plain = plain, best_plain = k;
        }
        differs_without_values += ys[best] != ys[best_plain];
        double z = 0;
        for (double s : scores) z += std::exp(s - top);
        for (size_t t = 0; t < sen.size(); ++t) {
            std::string line;
            ASSERT_TRUE((bool)std::getline(result, line));
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string f; std::getline(cells, f, '\t');) fields.push_back(f);
            ASSERT_EQ(fields.size(), 4u + L) << line;
            EXPECT_EQ(fields[3], label_names[ys[best][t]]) << line;
            for (int l = 0; l < L; ++l) {
                double marginal = 0;
                for (size_t k = 0; k < ys.size(); ++k)
                    if (ys[k][t] == w.ours[l]) marginal += std::exp(scores[k] - top) / z;
                EXPECT_NEAR(std::stod(fields[4 + l]), marginal, 1e-5) << line << " label " << l;
            }
        }
        std::string blank;
        ASSERT_TRUE((bool)std::getline(result, blank));
        EXPECT_EQ(blank, "");
    }
    // The values decide: read as plain names, some sentences would tag otherwise.
    EXPECT_GT(differs_without_values, 0);
}
