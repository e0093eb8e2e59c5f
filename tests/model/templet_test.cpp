/*
 * Checks how lines of text become a model's sorted template list. add_templet parses one line and
 * inserts the result in the order of templet_cmp, which looks at label offsets; load_templet does
 * this for a whole file and then derives order and groups. A refused line is reported on stdout,
 * so the tests run these calls through capture_stdout and compare the printed text as well as the
 * result. Parsed templates are compared as the short text that describe makes of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "training/crf.h"
#include "support/fixtures.h"

namespace {

// "x(r,c)(r,c) y(o,o)": a template's cells and label offsets.
std::string describe(const templet& t) {
    std::string s = "x";
    for (const auto& cell : t.x) s += "(" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ")";
    s += " y(";
    for (size_t i = 0; i < t.y.size(); ++i) s += (i ? "," : "") + std::to_string(t.y[i]);
    return s + ")";
}

// capture_stdout passes its callback a single pointer, so the arguments and the result travel
// together in this struct.
struct add_call {
    CRF* model;
    std::string line;
    bool result;
};

void run_add(void* arg) {
    add_call* call = static_cast<add_call*>(arg);
    // The parser takes a writable char pointer, hence the address of the string's first character.
    // Without a form argument the line is read as one with label offsets.
    call->result = call->model->add_templet(&call->line[0]);
}

// Adds one line; returns what add_templet printed.
std::string add(CRF& model, const std::string& line, bool& result) {
    // The call holds its own copy of the line, so the caller's text stays as it was whatever
    // happens to the buffer.
    add_call call{&model, line, false};
    std::string out = capture_stdout(run_add, &call);
    result = call.result;
    return out;
}

// Cells stay empty, so templates made here differ only in their label offsets.
templet offsets(std::vector<int> y) {
    templet t;
    t.y = y;
    t.last_in_group = false;
    t.group = 0;
    return t;
}

}  // namespace

TEST(AddTemplet, ParsesCellsAndOffsets) {
    // Only offsets after the last cell count: in the fifth line %y[-1] stands before %x[1,0] and
    // is dropped, which leaves just 0. Other text between the items is skipped, and a number ends
    // at its first non-digit, so 5x gives 5.
    struct { const char* line; const char* parsed; } cases[] = {
        {"%x[0,0]%y[0]", "x(0,0) y(0)"},
        {"U01:%x[0,0]%y[0]", "x(0,0) y(0)"},
        {"%y[-1]%y[0]", "x y(-1,0)"},
        {"%x[-1,0]%x[1,0]/%y[0]", "x(-1,0)(1,0) y(0)"},
        {"%x[0,0]%y[-1]%x[1,0]%y[0]", "x(0,0)(1,0) y(0)"},
        {"%x[ -2 , 1 ]%y[ 0 ]", "x(-2,1) y(0)"},
        {"%x[-2,1]%x[-1,1]%x[0,1]%y[-2]%y[-1]%y[0]", "x(-2,1)(-1,1)(0,1) y(-2,-1,0)"},
        {"%x[0,0]%y[0]%y[", "x(0,0) y(0)"},       // a later "%y[" without "]" ends the list
        {"%x[0,0]%y[-1]junk%y[0]tail", "x(0,0) y(-1,0)"},
        {"%x[abc,2]%y[0]", "x(0,2) y(0)"},        // no digits give 0
        {"%x[-1000,0]%x[1000,5x]%y[-1000]%y[0]", "x(-1000,0)(1000,5) y(-1000,0)"},
    };
    for (const auto& c : cases) {
        CRF model;
        // Starting from the opposite of the expected result shows that the call really set it.
        bool ok = false;
        EXPECT_EQ(add(model, c.line, ok), "") << c.line;
        ASSERT_TRUE(ok) << c.line;
        ASSERT_EQ(model.templets.size(), 1u);
        EXPECT_EQ(describe(model.templets[0]), c.parsed) << c.line;
    }
}

TEST(AddTemplet, RejectsIncorrectLines) {
    // The limits lie right next to accepted values: row and offset -1000 pass in the test above,
    // -1001 fails here. Offsets must be at most 0 and strictly increasing.
    const char* cases[] = {
        "   ",                    // blanks only
        "%x[0,0]",                // no label offset
        "%y[0]%x[0,0]",           // the offset before the last cell does not count
        "%x[0,0%y[0]",            // "%x[" without "]" after its ","
        "%x[0]%y[0]",             // "%x[" without ","
        "%x[0,0]%y[0",            // first "%y[" without "]"
        "%x[0,0]%y[0]%y[-1]",     // offsets not increasing
        "%y[-1]%y[-1]",           // offsets not strictly increasing
        "%x[0,0]%y[1]",           // positive offset
        "%y[-1]%y[1]",            // positive offset after a valid one
        "%x[0,-1]%y[0]",          // negative column
        "%x[-1001,0]%y[0]",       // row beyond the reach of a template
        "%x[1001,0]%y[0]",
        "%x[0,0]%y[-1001]%y[0]",  // offset beyond the reach of a template
        "%x[0,99999999999]%y[0]", // column does not fit an int
        "%x[0,",                  // cut short
    };
    for (const char* line : cases) {
        CRF model;
        bool ok = true;
        EXPECT_EQ(add(model, line, ok), std::string("templet: ") + line + " incorrect\n");
        EXPECT_FALSE(ok) << line;
        // A line may fail after some of its cells were already read, and still no partial template
        // may reach the list.
        EXPECT_TRUE(model.templets.empty()) << line;
    }
}

// The result is false here too, so false alone does not mean a bad line; only the printed message
// tells the two apart. A line of blanks is not empty in this sense and is reported.
TEST(AddTemplet, IgnoresCommentsAndEmptyLinesSilently) {
    for (const char* line : {"", "#", "# %x[0,0]%y[0]"}) {
        CRF model;
        bool ok = true;
        EXPECT_EQ(add(model, line, ok), "");
        EXPECT_FALSE(ok);
        EXPECT_TRUE(model.templets.empty());
    }
}

TEST(AddTemplet, EqualTemplatesKeepReadingOrder) {
    CRF model;
    bool ok = false;
    // The line with offsets -1 and 0 is added first but ends up last, because a first offset of 0
    // sorts ahead of -1. The other three have equal offsets and stay in the order in which they
    // were added.
    add(model, "%x[0,1]%y[-1]%y[0]", ok);
    add(model, "%x[0,0]%y[0]", ok);
    add(model, "U01:%x[0,0]%y[0]", ok);
    add(model, "%x[2,0]%y[0]", ok);
    ASSERT_EQ(model.templets.size(), 4u);
    EXPECT_EQ(describe(model.templets[0]), "x(0,0) y(0)");
    EXPECT_EQ(describe(model.templets[1]), "x(0,0) y(0)");
    EXPECT_EQ(describe(model.templets[2]), "x(2,0) y(0)");
    EXPECT_EQ(describe(model.templets[3]), "x(0,1) y(-1,0)");
}

TEST(AddTemplet, VeryLongLineIsOneTemplate) {
    // Lengths like these would overrun or cut short any modest fixed buffer, be it for the line,
    // the cell list or the blanks inside one offset.
    std::string line = "U" + std::string(300000, 'n') + ":";
    for (int i = 0; i < 20000; ++i) line += "%x[" + std::to_string(-i % 5) + "," + std::to_string(i % 3) + "]";
    line += "%y[" + std::string(1000, ' ') + "-1]%y[0]";
    CRF model;
    bool ok = false;
    EXPECT_EQ(add(model, line, ok), "");
    ASSERT_TRUE(ok);
    ASSERT_EQ(model.templets.size(), 1u);
    ASSERT_EQ(model.templets[0].x.size(), 20000u);
    // For i = 19999 the row is -19999 % 5 = -4, as the remainder takes the sign of the dividend,
    // and the column is 19999 % 3 = 1.
    EXPECT_EQ(model.templets[0].x[19999], std::make_pair(-4, 1));
    EXPECT_EQ(model.templets[0].y, (std::vector<int>{-1, 0}));
}

// The first differing offset decides, and the larger one goes first: {-2, 0} precedes {-2, -1}
// because 0 > -1. If one list runs out without a difference, the longer goes first; equal lists
// give false both ways.
TEST(TempletCmp, DescendingOffsetsLongerPrefixFirst) {
    struct { std::vector<int> a, b; bool a_first; } cases[] = {
        {{0}, {-1, 0}, true},
        {{-1, 0}, {0}, false},
        {{-1, 0}, {-2, -1, 0}, true},
        {{-2, -1, 0}, {-1, 0}, false},
        {{0}, {0}, false},
        {{-1, 0}, {-1, 0}, false},
        {{-1, 0}, {-1}, true},   // b is a proper prefix of a: the longer first
        {{-1}, {-1, 0}, false},  // a exhausted without difference
        {{-2, 0}, {-2, -1}, true},
        {{}, {0}, false},
        {{0}, {}, true},
    };
    templet_cmp cmp;
    for (const auto& c : cases)
        EXPECT_EQ(cmp(offsets(c.a), offsets(c.b)), c.a_first) << describe(offsets(c.a)) << " vs " << describe(offsets(c.b));
}

// Sorting with a comparator that breaks these rules is undefined behaviour, so they are tried on
// all pairs and triples of a small set.
TEST(TempletCmp, IsStrictWeakOrderingOnAllShortLists) {
    // Every offset list of up to three values from {-2, -1, 0}.
    std::vector<templet> all;
    std::vector<std::vector<int> > lists = {{}};
    for (int len = 1; len <= 3; ++len) {
        // New lists are collected apart, because growing lists while the loop walks through it
        // would invalidate the iterators. Only those of length len - 1 are extended, which keeps
        // duplicates out: 1 + 3 + 9 + 27 = 40 lists in the end.
        std::vector<std::vector<int> > next;
        for (const auto& l : lists)
            if ((int)l.size() == len - 1)
                for (int v = -2; v <= 0; ++v) {
                    auto m = l;
                    m.push_back(v);
                    next.push_back(m);
                }
        lists.insert(lists.end(), next.begin(), next.end());
    }
    for (const auto& l : lists) all.push_back(offsets(l));
    templet_cmp cmp;
    for (const auto& a : all) {
        EXPECT_FALSE(cmp(a, a));
        for (const auto& b : all) {
            if (cmp(a, b)) {
                EXPECT_FALSE(cmp(b, a));
            }
            // Equivalence is exactly equality of the offset lists.
            EXPECT_EQ(!cmp(a, b) && !cmp(b, a), a.y == b.y);
            for (const auto& c : all)
                if (cmp(a, b) && cmp(b, c)) {
                    // Together with the two checks above, that no list precedes itself and no pair
                    // precedes each other, this makes the order a strict one.
                    EXPECT_TRUE(cmp(a, c));
                }
        }
    }
}

TEST(LoadTemplet, SortsFileAndDerivesGroups) {
    scratch_dir dir("load_templet");
    // The file mixes both line endings and has its bigram first. The empty line ending in \r\n
    // must count as empty, not as blanks, or it would add a second message to the output. The last
    // line lacks a label offset.
    write_file("t.tpl", "%y[-1]%y[0]\r\n# comment\r\n\r\n%x[0,0]%y[0]\r\n%x[1,0]%y[0]\n%x[0,0]\n");
    CRF model;
    char path[] = "t.tpl";
    std::string out;
    struct call_t { CRF* m; char* p; bool r; } call{&model, path, false};
    out = capture_stdout([](void* a) { auto* c = static_cast<call_t*>(a); c->r = c->m->load_templet(c->p); }, &call);
    // One bad line is reported and left out, but does not make the load fail.
    EXPECT_TRUE(call.r);
    EXPECT_EQ(out, "templet: %x[0,0] incorrect\n");
    ASSERT_EQ(model.templets.size(), 3u);
    EXPECT_EQ(describe(model.templets[0]), "x(0,0) y(0)");
    EXPECT_EQ(describe(model.templets[1]), "x(1,0) y(0)");
    EXPECT_EQ(describe(model.templets[2]), "x y(-1,0)");
    EXPECT_EQ(model.order, 1);
    // The two templates on offset 0 share a group, and the one on -1 and 0 forms the second.
    EXPECT_EQ(model.group_num, 2);
}

TEST(LoadTemplet, MissingFileAndEmptyListFail) {
    scratch_dir dir("load_templet_missing");
    CRF model;
    struct call_t { CRF* m; char* p; bool r; };
    char missing[] = "nowhere.tpl";
    call_t call{&model, missing, true};
    // A lambda without captures converts to the plain function pointer that capture_stdout takes,
    // so everything it needs comes through its argument.
    auto run = [](void* a) { auto* c = static_cast<call_t*>(a); c->r = c->m->load_templet(c->p); };
    EXPECT_EQ(capture_stdout(run, &call), "template file: nowhere.tpl not found\n");
    EXPECT_FALSE(call.r);

    write_file("comments.tpl", "# only comments\n\n");
    char comments[] = "comments.tpl";
    // The result is set to true again, so the false checked below can only come from this second
    // load.
    call = {&model, comments, true};
    EXPECT_EQ(capture_stdout(run, &call), "no templates in comments.tpl\n");
    EXPECT_FALSE(call.r);
}

TEST(LoadTemplet, CrlfFileParsesLikeLfFile) {
    scratch_dir dir("load_templet_crlf");
    std::string lines[] = {"%x[-2,0]%y[0]", "%x[0,0]%x[1,1]%y[0]", "%x[0,1]%y[-1]%y[0]", "%y[-1]%y[0]"};
    std::string lf, crlf;
    for (const auto& l : lines) {
        lf += l + "\n";
        crlf += l + "\r\n";
    }
    write_file("lf.tpl", lf);
    write_file("crlf.tpl", crlf);
    CRF a, b;
    char lf_path[] = "lf.tpl", crlf_path[] = "crlf.tpl";
    ASSERT_TRUE(a.load_templet(lf_path));
    ASSERT_TRUE(b.load_templet(crlf_path));
    // The counts come first, since the loop below indexes both lists up to 4 and would read past
    // the end of a shorter one.
    ASSERT_EQ(a.templets.size(), 4u);
    ASSERT_EQ(b.templets.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(describe(a.templets[i]), describe(b.templets[i]));
}

TEST(LoadTemplet, ChunkingTemplates) {
    CRF model;
    std::string path = source_path("examples/chunk-1st.tpl");
    ASSERT_TRUE(model.load_templet(&path[0]));
    ASSERT_EQ(model.templets.size(), 20u);
    EXPECT_EQ(describe(model.templets[0]), "x(-2,0) y(0)");
    // Templates on the current label alone fill places 0 to 18, and the single one with a previous
    // label comes last, hence two groups and order 1.
    EXPECT_EQ(describe(model.templets[18]), "x(0,1)(1,1)(2,1) y(0)");
    EXPECT_EQ(describe(model.templets[19]), "x y(-1,0)");
    EXPECT_EQ(model.group_num, 2);
    EXPECT_EQ(model.order, 1);
}
