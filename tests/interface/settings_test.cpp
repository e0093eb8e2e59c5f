#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/options.h"
#include "model/settings.h"
#include "model/crf.h"
#include "support/fixtures.h"

namespace {

double default_value(const setting& s) {
    if (s.kind == setting_real) return atof(s.default_text);
    return s.kind == setting_flag ? atoi(s.default_text) != 0 : atoi(s.default_text);
}

bool within(const option_limit& inner, const setting_range& outer) {
    return in_range(outer, inner.min) && in_range(outer, inner.max);
}

struct usable_run {
    CRF* m;
    bool result;
};

void run_settings_usable(void* p) {
    usable_run* r = static_cast<usable_run*>(p);
    r->result = settings_usable(*r->m);
}

}  // namespace

TEST(SettingsTable, ConstructorHoldsEveryDefaultAndTheVersion) {
    CRF m;
    tagging_settings tagging;
    evaluation_settings evaluation;
    apply_setting_defaults(tagging);
    apply_setting_defaults(evaluation);
    EXPECT_EQ(m.version, version_number);
    for (int i = 0; i < settings_count; ++i) {
        const setting& s = settings_table[i];
        const double held = s.target.object == for_training  ? setting_value(m, s)
                            : s.target.object == for_tagging ? setting_value(tagging, s)
                                                             : setting_value(evaluation, s);
        EXPECT_EQ(held, default_value(s)) << s.name;
        EXPECT_TRUE(in_range(s.range, default_value(s))) << s.name;
    }
}

TEST(SettingsTable, EveryCliOptionNamesASettingAndKeepsWithinItsRange) {
    for (int i = 0; i < option_count; ++i) {
        const option_entry& o = option_table[i];
        // A path option of the command line itself has a value and its own help.
        if (!o.setting) {
            EXPECT_NE(o.value_name, nullptr) << o.long_name;
            EXPECT_NE(o.help, nullptr) << o.long_name;
            continue;
        }
        // The command line's own settings (dump's) are not the library's.
        const brisko_setting_info* own = command_line_setting(o.setting);
        if (own) {
            EXPECT_EQ(find_setting(o.setting), nullptr) << o.long_name;
            EXPECT_EQ(o.value_name == nullptr, own->kind == BRISKO_SETTING_FLAG) << o.long_name;
            continue;
        }
        const setting* s = find_setting(o.setting);
        ASSERT_NE(s, nullptr) << o.long_name;
        EXPECT_EQ(o.value_name == nullptr, s->kind == setting_flag) << o.long_name;
        if (o.limit) {
            EXPECT_TRUE(within(*o.limit, s->range)) << o.long_name;
        }
    }
}

// The first refusal wins: the algorithm, then the other settings in table order.
TEST(SettingsTable, TrainingRefusesOutOfRangeValuesInOrder) {
    struct row {
        int algorithm;
        double sigma;
        int max_iter, prior;
        const char* out;
    } rows[] = {
        {0, 1.0, 10, 0, ""},
        {1, 0.0, 10, 1, ""},
        {0, 1.0, 0, 0, ""},
        {5, 0.0, 0, 2, "unknown algorithm: 5 (use 0: crf l2, 1: ap, 2: pa, 3: crf l1, 4: crf sgd)\n"},
        {4, 0.0, 0, 0, "sigma must be a positive number, got 0\n"},
        {2, -1.0, 0, 2, "sigma must be a positive number, got -1\n"},
        {1, 0.0, 0, 2, "max_iter must be at least 1 for online training (algorithm 1)\n"},
        {3, 2.0, 0, 2, "prior must be 0 or 1, got 2\n"},
    };
    for (const row& w : rows) {
        CRF m;
        m.algorithm = w.algorithm;
        m.sigma = w.sigma;
        m.max_iter = w.max_iter;
        m.prior = w.prior;
        usable_run r{&m, false};
        EXPECT_EQ(capture_stdout(run_settings_usable, &r), w.out) << w.algorithm;
        EXPECT_EQ(r.result, std::string(w.out).empty()) << w.algorithm;
    }
}
