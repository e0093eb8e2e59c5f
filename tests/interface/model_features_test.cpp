// The feature list of the C interface against the model's weight vector,
// and the refusals of setting values by the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brisko_crf.h"
#include "interface/api_handles.h"
#include "support/fixtures.h"

namespace {

// Trains small models from the sample corpus and compares the weights read feature by feature
// through the C interface with the weight vector inside the model handle. A helper trains and
// returns a model that its caller must free; another walks the features and their slots, checking
// each slot count on the way. Later tests cover refused indices, and setting values checked by
// name with no trainer involved. This callback discards the training messages.
void drop(void*, const char*) {}

// A model trained on the bundled sample with a few templates.
brisko_model* train_sample(const char* freq_thresh) {
    brisko_trainer* t = nullptr;
    EXPECT_EQ(brisko_trainer_new(&t), BRISKO_OK);
    brisko_trainer_set_messages(t, drop, nullptr);
    brisko_trainer_set(t, "algorithm", "1");
    brisko_trainer_set(t, "max_iter", "2");
    brisko_trainer_set(t, "freq_thresh", freq_thresh);
    brisko_trainer_templates_text(t, "%x[0,0]%y[0]\n%x[0,1]%x[1,1]%y[0]\n%y[-1]%y[0]\n%x[0,1]%y[-1]%y[0]\n");
    brisko_trainer_corpus_file(t, source_path("examples/train.tsv").c_str());
    brisko_model* m = nullptr;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // The model outlives its trainer, which is freed before the weights are read.
    EXPECT_EQ(brisko_trainer_train(t, &m), BRISKO_OK) << brisko_last_error();
    brisko_trainer_free(t);
    return m;
}

// Every weight of every feature, in feature order.
std::vector<double> feature_weights(const brisko_model* m, long long& slots) {
    std::vector<double> out;
    slots = 0;
    const long long n = brisko_model_feature_count(m);
    const long long L = brisko_model_label_count(m);
    for (long long i = 0; i < n; ++i) {
        const char* text = nullptr;
        int templ = -1;
        long long count = 0;
        EXPECT_EQ(brisko_model_feature(m, i, &text, &templ, &count), BRISKO_OK);
        const std::string line = brisko_model_template(m, templ);
        // A template with %y[-1] depends on a pair of labels, the others on one. With 3 labels, a
        // feature of %x[0,0]%y[0] has 3 slots and one of %y[-1]%y[0] has 9.
        EXPECT_EQ(count, line.find("%y[-1]") == std::string::npos ? L : L * L) << line;
        // The colon is part of the comparison, so template 1 does not match a text starting with
        // "12:".
        EXPECT_EQ(std::to_string(templ) + ":", std::string(text).substr(0, std::to_string(templ).size() + 1));
        for (long long s = 0; s < count; ++s) {
            // The starting value is an implausible weight: a call that left w unwritten would put
            // 1e300 into the result and break the later comparison, where a start of 0 would pass
            // as a dropped slot.
            double w = 1e300;
            EXPECT_EQ(brisko_model_feature_weight(m, i, s, &w), BRISKO_OK);
            out.push_back(w);
        }
        slots += count;
    }
    return out;
}

}  // namespace

// Training keeps a feature only for the labels it was seen with (and with
// freq_thresh only the frequent ones), so a feature owns more slots than the
// model keeps weights; the slots it lost read 0.
TEST(ModelFeatures, TheFeaturesReachEveryKeptWeightOnceAndTheDroppedOnesReadZero) {
    for (const char* freq_thresh : {"0", "3"}) {
        brisko_model* m = train_sample(freq_thresh);
        long long slots = 0;
        std::vector<double> got = feature_weights(m, slots);
        EXPECT_GE(slots, brisko_model_weight_count(m));
        std::vector<double> nonzero_got, nonzero_want;
        for (double w : got)
            if (w != 0) nonzero_got.push_back(w);
        // The expected values come straight from the handle's own vector, not through the feature
        // calls under test.
        for (long long i = 0; i < brisko_model_weight_count(m); ++i)
            if (m->crf.weights[(size_t)i] != 0) nonzero_want.push_back(m->crf.weights[(size_t)i]);
        // Sorting makes the comparison independent of the order in which slots map to weights.
        // Duplicates stay, so a nonzero weight reached twice or missed changes the length and
        // fails.
        std::sort(nonzero_got.begin(), nonzero_got.end());
        std::sort(nonzero_want.begin(), nonzero_want.end());
        // Without a nonzero weight the equality below could hold between two empty lists.
        EXPECT_FALSE(nonzero_want.empty());
        EXPECT_EQ(nonzero_got, nonzero_want) << freq_thresh;
        brisko_model_free(m);
    }
}

TEST(ModelFeatures, OutOfRangeIndicesAreRefused) {
    brisko_model* m = train_sample("0");
    const long long n = brisko_model_feature_count(m);
    const char* text = nullptr;
    double w = 0;
    // Indices start at 0, so n is the first one past the end.
    EXPECT_EQ(brisko_model_feature(m, n, &text, nullptr, nullptr), BRISKO_ERROR_ARGUMENT);
    EXPECT_EQ(brisko_model_feature(m, -1, &text, nullptr, nullptr), BRISKO_ERROR_ARGUMENT);
    EXPECT_EQ(brisko_model_feature_weight(m, 0, -1, &w), BRISKO_ERROR_ARGUMENT);
    EXPECT_EQ(brisko_model_feature_weight(m, 0, 1 << 30, &w), BRISKO_ERROR_ARGUMENT);
    EXPECT_EQ(brisko_model_feature_count(nullptr), -1);
    brisko_model_free(m);
}

TEST(SettingCheck, ValuesAreCheckedByKindAndRange) {
    struct value_case {
        const char* name;
        const char* value;
        brisko_status status;
        const char* reason;
    };
    // The range is quoted in the message only once the text has parsed as the right kind: "0" for
    // max_iter is out of range, while "2.5" is not a whole number. 99999999999 exceeds a 32-bit
    // int and is reported as the wrong kind, not as out of range.
    const value_case cases[] = {
        {"sigma", "0.5", BRISKO_OK, ""},
        {"sigma", "0", BRISKO_ERROR_ARGUMENT, "sigma: 0 is out of range (>0)"},
        {"sigma", "abc", BRISKO_ERROR_ARGUMENT, "sigma: not a number: 'abc'"},
        {"sigma", "inf", BRISKO_ERROR_ARGUMENT, "sigma: not a number: 'inf'"},
        {"max_iter", "2.5", BRISKO_ERROR_ARGUMENT, "max_iter: not a whole number: '2.5'"},
        {"max_iter", "0", BRISKO_ERROR_ARGUMENT, "max_iter: 0 is out of range (>=1)"},
        {"algorithm", "3", BRISKO_OK, ""},
        {"algorithm", "4", BRISKO_OK, ""},
        {"algorithm", "5", BRISKO_ERROR_ARGUMENT, "algorithm: 5 is out of range (0..4)"},
        {"prior", "1", BRISKO_OK, ""},
        {"eta", "0", BRISKO_OK, ""},
        {"freq_thresh", "-1", BRISKO_ERROR_ARGUMENT, "freq_thresh: -1 is out of range (>=0)"},
        {"thread_num", "99999999999", BRISKO_ERROR_ARGUMENT, "thread_num: not a whole number: '99999999999'"},
        {"nbest", "0", BRISKO_ERROR_ARGUMENT, "nbest: 0 is out of range (1..10000)"},
        {"no_such", "1", BRISKO_ERROR_ARGUMENT, "unknown setting: no_such"},
    };
    for (const value_case& c : cases) {
        EXPECT_EQ(brisko_setting_check(c.name, c.value), c.status) << c.name << " " << c.value;
        // Rows expecting BRISKO_OK want an empty message, so a success following a refusal, such
        // as algorithm 3 after max_iter 0, also shows that the earlier error text is cleared.
        EXPECT_STREQ(brisko_last_error(), c.reason) << c.name << " " << c.value;
    }
}
