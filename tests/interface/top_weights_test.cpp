// The largest weights of a model against the model's own weight array, and
// against what a tiny corpus must teach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brisko_crf.h"
#include "interface/api_handles.h"

namespace {

struct listed_weight {
    std::string feature, labels;
    double weight;
};

void keep(void* data, const char* feature, const char* labels, double weight) {
    static_cast<std::vector<listed_weight>*>(data)->push_back({feature, labels, weight});
}

void discard(void*, const char*) {}

// Word and label bigrams over sentences "x y" labelled "A B" and "z" labelled
// "C": x is always A, A is always followed by B.
brisko_model* train_tiny(const char* templates) {
    brisko_trainer* t = nullptr;
    EXPECT_EQ(brisko_trainer_new(&t), BRISKO_OK);
    brisko_trainer_set_messages(t, discard, nullptr);
    EXPECT_EQ(brisko_trainer_set(t, "max_iter", "100"), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_templates_text(t, templates), BRISKO_OK);
    const char* first[] = {"x", "A", "y", "B"};
    const char* second[] = {"z", "C"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(brisko_trainer_add_sentence(t, first, 2, 2), BRISKO_OK);
        EXPECT_EQ(brisko_trainer_add_sentence(t, second, 1, 2), BRISKO_OK);
    }
    brisko_model* m = nullptr;
    EXPECT_EQ(brisko_trainer_train(t, &m), BRISKO_OK);
    brisko_trainer_free(t);
    return m;
}

std::vector<listed_weight> top(const brisko_model* m, size_t count) {
    std::vector<listed_weight> out;
    EXPECT_EQ(brisko_model_top_weights(m, count, keep, &out), BRISKO_OK);
    return out;
}

double weight_of(const std::vector<listed_weight>& all, const std::string& feature,
                 const std::string& labels) {
    for (const auto& w : all)
        if (w.feature == feature && w.labels == labels) return w.weight;
    return 0.0;
}

}  // namespace

TEST(TopWeights, AllOfThemAreTheModelsNonzeroWeightsLargestFirst) {
    for (const char* templates : {"%x[0,0]%y[0]\n%y[-1]%y[0]\n", "%x[0,0]%y[-1]%y[0]\n%y[-2]%y[-1]%y[0]\n"}) {
        brisko_model* m = train_tiny(templates);
        ASSERT_NE(m, nullptr);
        std::vector<double> expected;  // |w| of every nonzero weight of the model
        for (double w : m->crf.weights)
            if (w != 0.0) expected.push_back(std::fabs(w));
        std::sort(expected.rbegin(), expected.rend());
        std::vector<listed_weight> all = top(m, 1000000);
        ASSERT_EQ(all.size(), expected.size()) << templates;
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(std::fabs(all[i].weight), expected[i]);
        // A shorter list is the start of the full one.
        std::vector<listed_weight> three = top(m, 3);
        ASSERT_EQ(three.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(three[i].feature, all[i].feature);
            EXPECT_EQ(three[i].labels, all[i].labels);
        }
        EXPECT_TRUE(top(m, 0).empty());
        brisko_model_free(m);
    }
}

TEST(TopWeights, FeaturesAndLabelsAreTheOnesTheCorpusTeaches) {
    brisko_model* m = train_tiny("%x[0,0]%y[0]\n%y[-1]%y[0]\n");
    ASSERT_NE(m, nullptr);
    std::vector<listed_weight> all = top(m, 1000);
    std::string x_feature, bigram_feature;  // the stored texts of "x" and of the bigram template
    for (const auto& w : all) {
        if (w.feature.compare(0, 2, "0:") == 0 && w.feature.find('x') != std::string::npos) x_feature = w.feature;
        if (w.feature.compare(0, 2, "1:") == 0) bigram_feature = w.feature;
    }
    ASSERT_FALSE(x_feature.empty());
    ASSERT_FALSE(bigram_feature.empty());
    EXPECT_GT(weight_of(all, x_feature, "A"), weight_of(all, x_feature, "B"));
    EXPECT_GT(weight_of(all, x_feature, "A"), weight_of(all, x_feature, "C"));
    EXPECT_GT(weight_of(all, bigram_feature, "A B"), weight_of(all, bigram_feature, "B A"));
    for (const auto& w : all) EXPECT_EQ(w.labels.find(' ') != std::string::npos, w.feature == bigram_feature);
    EXPECT_EQ(brisko_model_top_weights(nullptr, 3, keep, &all), BRISKO_ERROR_ARGUMENT);
    brisko_model_free(m);
}
