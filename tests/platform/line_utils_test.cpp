/*
 * Checks the line helpers that trim line endings, cut text at markers, split a line into pieces
 * and read lines from a file. The table-driven tests print the input when a row fails, so the
 * failing row can be told from its neighbours. The file-reading tests run inside a scratch folder
 * that is the working directory while it exists, so they open their files by bare name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/line_utils.h"
#include "support/fixtures.h"

namespace {

// Gives trim_line a writable, null-terminated copy, because it shortens the buffer in place; the
// result is read back up to the new terminator.
std::string trimmed(const std::string& text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    trim_line(buf.data());
    return buf.data();
}

}  // namespace

// At most one line ending goes: "a\n\n" keeps its first line feed, "a\r\r\n" keeps its first
// carriage return, and a carriage return without a line feed after it stays.
TEST(TrimLine, RemovesLineFeedAndCarriageReturnBeforeIt) {
    struct { const char* in; const char* out; } cases[] = {
        {"abc\n", "abc"}, {"abc\r\n", "abc"}, {"abc", "abc"}, {"abc\r", "abc\r"},
        {"\n", ""}, {"\r\n", ""}, {"", ""}, {"a\r\r\n", "a\r"}, {"a\n\n", "a\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmed(c.in), c.out) << "input " << c.in;
}

TEST(CatchString, ThreeArgumentsSplitAtFirstMarker) {
    std::string out;
    const char* src = "U01:%x[0,0]";
    const char* rest = catch_string(src, ":", out);
    EXPECT_EQ(out, "U01");
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "%x[0,0]");

    // A missing marker gives null, yet out still receives the whole text, unlike in the
    // four-argument form.
    EXPECT_EQ(catch_string("no marker here", "#", out), nullptr);
    EXPECT_EQ(out, "no marker here");

    EXPECT_STREQ(catch_string("ab::cd", "::", out), "cd");
    EXPECT_EQ(out, "ab");
}

TEST(CatchString, FourArgumentsTakeTextBetweenMarkers) {
    std::string out = "untouched";
    const char* src = "x%y[-1]z%y[0]";
    const char* rest = catch_string(src, "%y[", "]", out);
    EXPECT_EQ(out, "-1");
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "z%y[0]");

    // out is set again so that the failing calls below show it unchanged, whether the opening or
    // the closing marker is absent.
    out = "untouched";
    EXPECT_EQ(catch_string("no open]", "%y[", "]", out), nullptr);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(catch_string("%y[-1 never closed", "%y[", "]", out), nullptr);
    EXPECT_EQ(out, "untouched");
    // The closing marker is searched after the opening one only.
    EXPECT_EQ(catch_string("]%y[0", "%y[", "]", out), nullptr);
    // Adjacent markers count as found: the result is a pointer to the empty rest, not null, and
    // out becomes empty.
    EXPECT_STREQ(catch_string("%y[]", "%y[", "]", out), "");
    EXPECT_EQ(out, "");
}

TEST(SplitString, KeepsEmptyPiecesAndAppends) {
    struct { const char* in; const char* sep; std::vector<std::string> pieces; bool found; } cases[] = {
        {"a\tb\tc", "\t", {"a", "b", "c"}, true},
        {"abc", "\t", {"abc"}, false},
        {"", "\t", {""}, false},
        {"\ta\t\tb\t", "\t", {"", "a", "", "b", ""}, true},
        {"a  b", " ", {"a", "", "b"}, true},
        {"a::b:c", "::", {"a", "b:c"}, true},
    };
    for (const auto& c : cases) {
        std::string line = c.in;
        std::vector<char*> out;
        out.push_back(nullptr);  // not cleared first
        EXPECT_EQ(split_string(&line[0], c.sep, out), c.found) << c.in;
        // One more than the expected pieces, for the null put in beforehand; piece i therefore
        // sits at out[i + 1].
        ASSERT_EQ(out.size(), c.pieces.size() + 1) << c.in;
        EXPECT_EQ(out[0], nullptr);
        for (size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(out[i + 1], c.pieces[i]) << c.in;
    }
}

TEST(ReadLine, ReadsWholeLinesOfAnyLength) {
    scratch_dir dir("read_line");
    std::string longest(200000, 'x');
    longest[4095] = 'a';  // around the reader's internal chunk size
    longest[4096] = 'b';
    write_file("lines.txt", "first\r\n\n" + longest + "\nlast without line feed");
    FILE* fp = fopen("lines.txt", "r");
    ASSERT_NE(fp, nullptr);
    std::string line;
    std::vector<std::string> got;
    while (read_line(fp, line)) got.push_back(line);
    fclose(fp);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "first\r");
    EXPECT_EQ(got[1], "");
    EXPECT_EQ(got[2], longest);
    EXPECT_EQ(got[3], "last without line feed");

    // Reopening starts again at the top, where "first\r\n" now loses both ending characters, while
    // read_line above kept the carriage return.
    fp = fopen("lines.txt", "r");
    ASSERT_TRUE(read_trimmed_line(fp, line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(read_trimmed_line(fp, line));
    EXPECT_EQ(line, "");
    fclose(fp);
}

TEST(ReadLine, EmptyFileGivesNoLine) {
    scratch_dir dir("read_line_empty");
    write_file("empty.txt", "");
    FILE* fp = fopen("empty.txt", "r");
    ASSERT_NE(fp, nullptr);
    std::string line = "stale";
    EXPECT_FALSE(read_line(fp, line));
    fclose(fp);
}
