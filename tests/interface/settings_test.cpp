/*
 * Checks the settings table from two sides. The first test builds the settings objects and
 * compares the value each one holds with the table's default text, converted to a number. The
 * second walks the command line's option table, looks up the setting behind each option and
 * compares kind and limits. Both go row by row and name the failing row.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/dump_settings.h"
#include "cli/options.h"
#include "model/settings.h"
#include "training/crf.h"
#include "support/fixtures.h"

namespace {

// A flag's text is reduced to 0 or 1, so "2" would count as 1; the other kinds keep their number.
double default_value(const setting& s) {
    if (s.kind == setting_real) return atof(s.default_text);
    return s.kind == setting_flag ? atoi(s.default_text) != 0 : atoi(s.default_text);
}

bool within(const option_limit& inner, const setting_range& outer) {
    return in_range(outer, inner.min) && in_range(outer, inner.max);
}

}  // namespace

TEST(SettingsTable, ConstructorHoldsEveryDefaultAndTheVersion) {
    CRF m;
    tagging_settings tagging;
    evaluation_settings evaluation;
    // Only these two are filled by a call; m must have its defaults from construction alone.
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
            // Equality tests both directions: a flag shows no value name, and any other kind must
            // show one.
            EXPECT_EQ(o.value_name == nullptr, own->kind == BRISKO_SETTING_FLAG) << o.long_name;
            continue;
        }
        const setting* s = find_setting(o.setting);
        // Stops the test here, since s is dereferenced below.
        ASSERT_NE(s, nullptr) << o.long_name;
        EXPECT_EQ(o.value_name == nullptr, s->kind == setting_flag) << o.long_name;
        if (o.limit) {
            EXPECT_TRUE(within(*o.limit, s->range)) << o.long_name;
        }
    }
}
