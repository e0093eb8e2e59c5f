// The form of a template file, the templates of unigram/bigram lines, and
// the hosts' check of such text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisko_crf.h"
#include "model/templet_form.h"
#include "support/fixtures.h"
#include "support/text.h"

namespace {

struct refusal {
    size_t number;
    std::string line, why;
};

void keep(void* data, size_t number, const char* line, const char* why) {
    static_cast<std::vector<refusal>*>(data)->push_back(refusal{number, line, why});
}

std::string describe(const templet& t) {
    std::string s = "x";
    for (const auto& c : t.x) s += "(" + std::to_string(c.first) + "," + std::to_string(c.second) + ")";
    s += " y";
    for (int y : t.y) s += "(" + std::to_string(y) + ")";
    return s;
}

}  // namespace

TEST(TempletForm, FileFormFromEveryLine) {
    const templet_form offsets = templet_form::label_offsets, ub = templet_form::unigram_bigram;
    struct {
        const char* text;
        templet_form form;
        size_t first, mixed;
    } cases[] = {
        {"U00:%x[0,0]\nB\n", ub, 0, 0},
        {"# c\n\nU\nB01:%x[0,1]\n", ub, 0, 0},
        {"B", ub, 0, 0},
        {"%x[0,0]%y[0]\n%y[-1]%y[0]\n", offsets, 0, 0},
        {"U01:%x[0,0]%y[0]\nB%y[-1]%y[0]\n", offsets, 0, 0},  // U and B ahead of offsets are skipped text
        {"U00:%x[0,0]\n%x[1,0]\n", offsets, 0, 0},           // a line of neither form: not unigram/bigram
        {"U00:%x[0,0]\n B\n", offsets, 0, 0},                 // blanks first
        {"", offsets, 0, 0},
        {"# only\n", offsets, 0, 0},
        {"%x[0,0]%y[0]\n\nB\n", offsets, 1, 3},
        {"# c\nU00:%x[0,0]\nfoo\n%y[0]\nU01\n", ub, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const templet_file_form f = templet_form_of(lines_of(c.text));
        EXPECT_EQ(f.form == ub, c.form == ub);
        EXPECT_EQ(f.mixed, c.mixed);
        if (c.mixed) EXPECT_EQ(f.first, c.first);
    }
    // A line is read to its first NUL, as the parser reads it.
    const templet_file_form f = templet_form_of({std::string("U\0%y[0]", 7), "B"});
    EXPECT_TRUE(f.form == ub);
    EXPECT_EQ(f.mixed, 0u);
}

// A U line is on the current label, a B line on the previous and the
// current label; cells are read as in lines with label offsets.
TEST(TempletForm, UnigramBigramLinesAsTemplates) {
    struct {
        const char* line;
        const char* parsed;  // null: refused
    } cases[] = {
        {"U00:%x[-1,0]/%x[0,0]", "x(-1,0)(0,0) y(0)"},
        {"U", "x y(0)"},
        {"U05:%x[ -2 , 1 ]/literal", "x(-2,1) y(0)"},
        {"B01:%x[0,1]", "x(0,1) y(-1)(0)"},
        {"B", "x y(-1)(0)"},
        {"Bigram", "x y(-1)(0)"},
        {"U00:%x[0,0", nullptr},
        {"U00:%x[2000,0]", nullptr},
        {"U00:%x[0,-1]", nullptr},
        {"X00:%x[0,0]", nullptr},
        {"U00:%x[0,0]%y[0]", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CRF model;
        std::string line = c.line;
        std::pair<CRF*, std::string*> call(&model, &line);
        const std::string out = capture_stdout(
            [](void* a) {
                auto* p = static_cast<std::pair<CRF*, std::string*>*>(a);
                p->first->add_templet(&(*p->second)[0], templet_form::unigram_bigram);
            },
            &call);
        if (c.parsed) {
            ASSERT_EQ(model.templets.size(), 1u);
            EXPECT_EQ(describe(model.templets[0]), c.parsed);
            EXPECT_EQ(out, "");
            EXPECT_EQ(templet_refusal(c.line, true, templet_form::unigram_bigram), nullptr);
        } else {
            EXPECT_TRUE(model.templets.empty());
            EXPECT_EQ(out, std::string("templet: ") + c.line + " incorrect\n");
            EXPECT_NE(templet_refusal(c.line, false, templet_form::unigram_bigram), nullptr);
        }
    }
}

// The check reads a text of unigram/bigram lines as training does; strict
// refuses numbers that are not numbers there too.
TEST(TempletForm, HostsCheckUnigramBigramText) {
    const std::string text = "# CRF templates\r\nU00:%x[-1,0]\r\nU01:%x[a,b]\r\n\r\nU02:%x[0,0\r\nB\r\n";
    std::vector<refusal> loose, strict;
    EXPECT_EQ(brisko_templates_check(text.c_str(), 0, keep, &loose), BRISKO_ERROR_INPUT);
    EXPECT_EQ(std::string(brisko_last_error()), "template line 5: U02:%x[0,0 (a %x[ cell without its ',' and ']')");
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_EQ(loose[0].number, 5u);
    EXPECT_EQ(brisko_templates_check(text.c_str(), 1, keep, &strict), BRISKO_ERROR_INPUT);
    ASSERT_EQ(strict.size(), 2u);
    EXPECT_EQ(strict[0].number, 3u);
    EXPECT_EQ(strict[0].why, "a cell or label offset number that is not a whole number");
    EXPECT_EQ(brisko_templates_check("U00:%x[-1,0]\nU01:%x[0,0]/%x[1,0]\nB02:%x[0,1]\nB\n", 1, nullptr, nullptr),
              BRISKO_OK);
}

// In a text of both forms every line of the other form than the first
// template line is refused, and the failure names the first of them even
// when an earlier line is refused for its own reason.
TEST(TempletForm, HostsCheckRefusesMixedText) {
    const std::string text = "U00:%x[0,0\nU01:%x[1,0]\n%x[0,0]%y[0]\nB\n%y[-1]%y[0]\n";
    std::vector<refusal> refused;
    EXPECT_EQ(brisko_templates_check(text.c_str(), 0, keep, &refused), BRISKO_ERROR_INPUT);
    EXPECT_EQ(std::string(brisko_last_error()),
              "template line 3: %x[0,0]%y[0] (label offsets %y[...], but line 1 is a unigram/bigram line)");
    std::vector<size_t> numbers;
    for (const refusal& r : refused) numbers.push_back(r.number);
    EXPECT_EQ(numbers, (std::vector<size_t>{1, 3, 5}));
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[2].why, "label offsets %y[...], but line 1 is a unigram/bigram line");

    refused.clear();
    EXPECT_EQ(brisko_templates_check("%x[0,0]%y[0]\nU00:%x[1,0]\n", 1, keep, &refused), BRISKO_ERROR_INPUT);
    EXPECT_EQ(std::string(brisko_last_error()),
              "template line 2: U00:%x[1,0] (a unigram/bigram line, but line 1 ends in label offsets %y[...])");
    ASSERT_EQ(refused.size(), 1u);
}
