// Template files of unigram/bigram lines ("U01:%x[0,0]", "B"), read by the
// command line as the same templates written with their label offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <sys/stat.h>

#include "support/fixtures.h"
#include "support/text.h"

namespace {

const char* const unigram_bigram_file =
    "# words and tags\r\n"
    "U00:%x[-1,0]\r\n"
    "U01:%x[0,0]\r\n"
    "\r\n"
    "U02:%x[0,0]/%x[1,1]\r\n"
    "U\r\n"
    "B03:%x[0,1]\r\n"
    "B\r\n";

// The same templates with their label offsets. Templates of equal offsets
// keep the order they are read in, so only lines of different offsets may
// come in another order.
const char* const label_offsets_file =
    "%x[0,1]%y[-1]%y[0]\n"
    "%x[-1,0]%y[0]\n"
    "%x[0,0]%y[0]\n"
    "%y[-1]%y[0]\n"
    "%x[0,0]%x[1,1]%y[0]\n"
    "%y[0]\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string last_line(const std::string& text) {
    const std::vector<std::string> lines = lines_of(text);
    return lines.empty() ? "" : lines.back();
}

}  // namespace

// Both forms give byte-identical models, for an L2 and an L1 training; the
// model holds the templates with their label offsets, and only the
// unigram/bigram run says how it read its file.
TEST(CliUnigramBigram, TemplatesOfBothFormsGiveTheSameModel) {
    scratch_dir dir("cli_unigram_bigram_same");
    write_file("ub.tpl", unigram_bigram_file);
    write_file("y.tpl", label_offsets_file);
    const std::string train = source_path("examples/train.tsv");
    for (const char* options : {"-i 8", "-a crf-l1 -i 8 -c 2", "-a ap -i 3 -f 2"}) {
        SCOPED_TRACE(options);
        const outcome ub = run_cli(std::string("learn ") + options + " ub.tpl " + train + " ub.model");
        const outcome y = run_cli(std::string("learn ") + options + " y.tpl " + train + " y.model");
        ASSERT_EQ(ub.status, 0) << ub.out;
        ASSERT_EQ(y.status, 0) << y.out;
        EXPECT_EQ(count_of(ub.out, "templates read as unigram/bigram lines\n"), 1u) << ub.out;
        EXPECT_TRUE(contains(ub.out, "brisko crf, version 0.") && ub.out.find("templates read as") <
                                                                      ub.out.find("templates loaded\n"))
            << ub.out;
        EXPECT_FALSE(contains(y.out, "unigram/bigram")) << y.out;
        EXPECT_FALSE(contains(ub.out, "incorrect")) << ub.out;
        const std::string model = read_file("ub.model");
        ASSERT_NE(model, "");
        EXPECT_TRUE(model == read_file("y.model"));
    }
    const outcome dump = run_cli("dump ub.model");
    ASSERT_EQ(dump.status, 0) << dump.err;
    for (const char* written : {"%x[-1,0]%y[0]", "%x[0,0]%x[1,1]%y[0]", "%x[0,1]%y[-1]%y[0]", "%y[-1]%y[0]"})
        EXPECT_TRUE(contains(dump.out, written)) << written << "\n" << dump.out;
    EXPECT_FALSE(contains(dump.out, "U0")) << dump.out;
}

// A file of both forms trains nothing: one message names the first line of
// the other form than the file's first template, and no model is written.
TEST(CliUnigramBigram, AMixedFileIsRefusedNamingTheFirstLineOfTheOtherForm) {
    scratch_dir dir("cli_unigram_bigram_mixed");
    const std::string train = source_path("examples/train.tsv");
    struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"offsets_first.tpl", "# chunks\n%x[0,0]%y[0]\nU01:%x[1,0]\nB\n",
         "template file: offsets_first.tpl mixes two forms at line 3: U01:%x[1,0] (a unigram/bigram line, but line 2 "
         "ends in label offsets %y[...]); write every line in one form\n"},
        {"unigram_first.tpl", "U00:%x[0,0]\n\nB\n%y[-1]%y[0]\n%x[1,0]%y[0]\n",
         "template file: unigram_first.tpl mixes two forms at line 4: %y[-1]%y[0] (label offsets %y[...], but line 1 "
         "is a unigram/bigram line); write every line in one form\n"},
        // A line that starts with U or B but holds a label offset has the offsets' form.
        {"u_with_offsets.tpl", "U00:%x[0,0]%y[0]\nB\n",
         "template file: u_with_offsets.tpl mixes two forms at line 2: B (a unigram/bigram line, but line 1 ends in "
         "label offsets %y[...]); write every line in one form\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.name, c.text);
        const outcome o = run_cli(std::string("learn ") + c.name + " " + train + " x.model");
        EXPECT_EQ(o.status, 1);
        const std::string banner = o.out.substr(0, o.out.find('\n') + 1);
        EXPECT_EQ(o.out, banner + c.message);
        EXPECT_FALSE(exists("x.model"));
    }
}

// A file none of whose lines is a template ends with a line that shows
// both forms; a file of no lines at all, or only comments, does not.
TEST(CliUnigramBigram, AFileOfOnlyRefusedLinesEndsWithTheHint) {
    scratch_dir dir("cli_unigram_bigram_hint");
    const std::string train = source_path("examples/train.tsv");
    const std::string hint =
        "a template line ends in its label offsets, as %x[0,0]%y[0], or every line of the file is a unigram/bigram "
        "line, as U00:%x[0,0] and B";
    struct {
        const char* name;
        const char* text;
        const char* before_hint;  // the line the hint follows
        bool hint;
    } cases[] = {
        {"cells.tpl", "%x[0,0]\n%x[1,0]\n", "no templates in cells.tpl", true},
        // One line that is not of the unigram/bigram form reads the file as
        // one of label offsets, where no line is a template.
        {"typo.tpl", "U00:%x[0,0]\nX01:%x[1,0]\nB\n", "no templates in typo.tpl", true},
        {"broken_cells.tpl", "U00:%x[0,0\nB01:%x[\n", "no templates in broken_cells.tpl", true},
        {"comments.tpl", "# nothing\n\n", "no templates in comments.tpl", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.name, c.text);
        const outcome o = run_cli(std::string("learn ") + c.name + " " + train + " x.model");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(last_line(o.out), c.hint ? hint : c.before_hint) << o.out;
        EXPECT_TRUE(contains(o.out, std::string(c.before_hint) + "\n" + (c.hint ? hint + "\n" : ""))) << o.out;
        EXPECT_EQ(count_of(o.out, hint), c.hint ? 1u : 0u) << o.out;
    }
    // The incorrect lines are reported as before, each as written.
    const outcome broken = run_cli("learn broken_cells.tpl " + train + " x.model");
    EXPECT_TRUE(contains(broken.out, "templates read as unigram/bigram lines\ntemplet: U00:%x[0,0 incorrect\n"
                                     "templet: B01:%x[ incorrect\nno templates in broken_cells.tpl\n"))
        << broken.out;
}
