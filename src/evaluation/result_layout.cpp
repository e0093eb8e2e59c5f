// The layout of a result file, found from its first sentence.
#include "evaluation/result_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace {

typedef std::vector<std::vector<std::string_view> > rows_of_columns;  // [token][column]

// Marks in `fits` ([j] for j trailing columns) the counts of trailing
// columns, at least 2, that cannot be marginals of `row`: not all
// probabilities, or not adding up to 1. Very small marginals leave the sum
// at 1 without them, so several counts may fit one row.
void rule_out_marginals(const std::vector<std::string_view>& row, std::vector<bool>& fits) {
    double sum = 0.0;
    bool probabilities = true;
    for (size_t j = 1; j < fits.size(); ++j) {
        if (j > row.size()) {
            fits[j] = false;
            continue;
        }
        const std::string_view c = row[row.size() - j];
        probabilities = probabilities && is_probability(c);
        if (probabilities) sum += atof(std::string(c).c_str());
        // Six significant digits per value keep the sum within 1e-5 of 1.
        if (j < 2 || !probabilities || std::fabs(sum - 1.0) > 1e-4) fits[j] = false;
    }
}

// The number of label sequences before `skip` trailing columns: the
// largest n, at least 2, for which the last n columns are pairwise distinct
// sequences over the rows (n-best sequences always are) and the column
// before them holds only labels that they use (the gold label); 1 when none
// fits. Columns are added one at a time from the end, so the work is linear
// in the number of cells.
int count_paths(const rows_of_columns& rows, size_t skip, size_t room) {
    size_t narrowest = rows[0].size();
    for (const auto& row : rows) narrowest = std::min(narrowest, row.size());
    std::set<std::string_view> labels;             // every label of the columns taken
    std::set<std::vector<std::string_view> > seen; // the columns taken, as sequences
    std::vector<std::string_view> column;
    int found = 1;
    // Room for the `room` columns before the sequences (an observation and
    // the gold label, or the gold label alone).
    for (size_t n = 1; n + skip + room <= narrowest; ++n) {
        column.clear();
        for (const auto& row : rows) {
            column.push_back(row[row.size() - skip - n]);
            labels.insert(column.back());
        }
        if (!seen.insert(column).second) break;  // two equal sequences: not n-best
        bool gold_known = true;
        for (const auto& row : rows) gold_known = gold_known && labels.count(row[row.size() - skip - n - 1]);
        if (n >= 2 && gold_known) found = (int)n;
    }
    return found;
}

}  // namespace

std::string result_layout::options() const {
    std::string text;
    auto add = [&](const std::string& o) { text += (text.empty() ? "" : " ") + o; };
    if (paths != 1) add("-n " + std::to_string(paths));
    if (marginals) add("-v");
    if (seq_probs) add("-s");
    return text;
}

bool is_probability(std::string_view text) {
    if (text.empty() || text.size() > 32) return false;
    const std::string s(text);
    char* end = nullptr;
    const double v = strtod(s.c_str(), &end);
    return *end == '\0' && v >= 0.0 && v <= 1.0;
}

void split_columns(std::string_view line, std::vector<std::string_view>& out) {
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return;
        start = tab + 1;
    }
}

result_layout find_result_layout(const std::vector<std::string>& lines, size_t count, bool observations) {
    result_layout layout;
    rows_of_columns rows(count);
    for (size_t i = 0; i < count; ++i) split_columns(lines[i], rows[i]);

    bool all_probabilities = true;
    for (std::string_view c : rows[0]) all_probabilities = all_probabilities && is_probability(c);
    if (count >= 2 && all_probabilities && rows[0].size() < rows[1].size()) {
        layout.seq_probs = true;
        layout.paths = (int)rows[0].size();
        rows.erase(rows.begin());
    }

    // Marginals: the largest count of trailing columns that fits every row,
    // leaving a gold and a predicted label before them.
    const size_t width = rows[0].size();
    std::vector<bool> fits(width >= 2 ? width - 1 : 1, true);  // [trailing columns]
    for (const auto& row : rows) rule_out_marginals(row, fits);
    for (size_t j = fits.size(); j-- > 2;)
        if (fits[j]) {
            layout.marginals = (int)j;
            break;
        }

    // A line of sequence probabilities gives the number of sequences.
    if (!layout.seq_probs) layout.paths = count_paths(rows, (size_t)layout.marginals, observations ? 2 : 1);
    return layout;
}
