// The item splitter and the expander shared by training and tagging.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "features/feature_expander.h"

namespace {

// The items of one cell as (name, value) pairs.
std::vector<std::pair<std::string, double> > split(const std::string& text, bool value_mode, bool split_values) {
    // The calls have a fixed order: begin_items chooses the mode, add_cell appends the items of
    // one cell, and end_row closes the row.
    sentence_items s;
    begin_items(s, value_mode);
    add_cell(s, text.data(), text.size(), split_values);
    end_row(s);
    std::vector<std::pair<std::string, double> > out;
    // Each name is built from a pointer and a size, with no reliance on a closing zero. Outside
    // value mode the values are not read at all, and -1 stands in for them.
    for (size_t k = 0; k < s.text.size(); ++k)
        out.push_back({std::string(s.text[k], s.size[k]), value_mode ? s.value[k] : -1.0});
    return out;
}

}  // namespace

TEST(FeatureExpander, SplitsCellsIntoItems) {
    // value_mode belongs to the whole sentence and split_values to one cell. They differ for a
    // gold label, which keeps its colon even when the observations are cut at theirs.
    struct split_case {
        const char* name;
        std::string text;
        bool value_mode, split_values;
        std::vector<std::pair<std::string, double> > items;
    };
    // In value mode "a:b:0.5" is cut at its last colon into a:b and 0.5. In "p:2 3" the number
    // must stop at the blank: p gets 2, and 3 is a separate item without a value, so 0. In the
    // label row ":2" survives, although an observation with an empty name would be dropped.
    const std::vector<split_case> cases = {
        {"blanks separate, empty items dropped", "  a  b ", false, false, {{"a", -1}, {"b", -1}}},
        {"an empty cell has no items", "", false, false, {}},
        {"names keep colons outside value mode", "a:1 b", false, true, {{"a:1", -1}, {"b", -1}}},
        {"value mode cuts at the last colon", "a:b:0.5 c:4", true, true, {{"a:b", 0.5}, {"c", 4.0}}},
        {"an empty name is dropped, no colon means 0", ":3 x y:", true, true, {{"x", 0.0}, {"y", 0.0}}},
        {"the value ends with its item", "p:2 3", true, true, {{"p", 2.0}, {"3", 0.0}}},
        {"a gold label is kept whole", "B:1 :2", true, false, {{"B:1", 0.0}, {":2", 0.0}}},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.text, c.value_mode, c.split_values), c.items);
    }
}

// Two rows: combinations in odometer order with the last cell fastest, the
// value product, boundary marks, and a missing column yielding nothing.
TEST(FeatureExpander, WritesCombinationsInOdometerOrder) {
    const std::string cells[2][2] = {{"a:0.5 b:2", "x:4 y:3"}, {"c:1", ""}};
    sentence_items s;
    begin_items(s, true);
    for (const auto& row : cells) {
        for (const std::string& cell : row) add_cell(s, cell.data(), cell.size(), true);
        end_row(s);
    }
    std::vector<std::string> begin_marks = {"B_0"}, end_marks = {"E_0"};
    feature_expander ex(begin_marks, end_marks);
    templet tp;
    // Each pair is a row offset and a column. Seen from row 0, offset -1 lies one row before the
    // sentence and reads the first begin mark.
    tp.x = {{0, 0}, {0, 1}, {-1, 0}};
    std::vector<std::pair<std::string, double> > got;
    auto keep = [&](const std::string& key, double v) { got.push_back({key, v}); };
    ex.expand(tp, 3, 0, s, keep);
    // Values multiply across the cells and a boundary mark counts as 1: a with x is 0.5 * 4 = 2
    // and b with y is 2 * 3 = 6. The literals are split before B_0 because B is a hex digit and
    // would otherwise be read as part of the \x01 escape.
    const std::vector<std::pair<std::string, double> > expected = {
        {"3:a\x01x\x01" "B_0\x01", 2.0}, {"3:a\x01y\x01" "B_0\x01", 1.5},
        {"3:b\x01x\x01" "B_0\x01", 8.0}, {"3:b\x01y\x01" "B_0\x01", 6.0}};
    EXPECT_EQ(got, expected);

    got.clear();
    // One cell without items leaves no combination at all, even though the other cell has one.
    tp.x = {{0, 0}, {0, 1}};  // row 1's column 1 is empty
    ex.expand(tp, 0, 1, s, keep);
    tp.x = {{0, 2}};  // no such column
    ex.expand(tp, 0, 0, s, keep);
    EXPECT_TRUE(got.empty());
    // Offset 1 from the last row reads the first end mark, with value 1.
    tp.x = {{1, 0}};
    ex.expand(tp, 1, 1, s, keep);
    // A template without cells has exactly one combination, the empty one: the key is just the
    // number and the colon, and the value is the empty product 1.
    tp.x = {};
    ex.expand(tp, 12, 1, s, keep);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, double> >{{"1:E_0\x01", 1.0}, {"12:", 1.0}}));
}
