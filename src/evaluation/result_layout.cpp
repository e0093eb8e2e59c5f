// The layout of a result file, found from its first sentence.
#include "evaluation/result_layout.h"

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

// Whether the last `paths` columns (before `skip` trailing ones) of every
// row are pairwise distinct sequences, and the column before them holds
// only labels that they use: the gold label before the label sequences.
bool holds_paths(const rows_of_columns& rows, size_t skip, size_t paths) {
    std::set<std::string_view> labels;
    for (const auto& row : rows) {
        if (row.size() < skip + paths + 2) return false;  // an observation, the gold label, the paths
        for (size_t k = 0; k < paths; ++k) labels.insert(row[row.size() - skip - 1 - k]);
    }
    for (const auto& row : rows)
        if (!labels.count(row[row.size() - skip - paths - 1])) return false;
    for (size_t a = 0; a < paths; ++a)
        for (size_t b = a + 1; b < paths; ++b) {
            bool differ = false;
            for (const auto& row : rows)
                if (row[row.size() - skip - 1 - a] != row[row.size() - skip - 1 - b]) differ = true;
            if (!differ) return false;
        }
    return true;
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

result_layout find_result_layout(const std::vector<std::string>& lines, size_t count) {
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

    // Without a line of sequence probabilities, the number of label
    // sequences is the largest that fits the rows.
    if (!layout.seq_probs) {
        for (size_t paths = 2; paths + layout.marginals + 2 <= width; ++paths)
            if (holds_paths(rows, (size_t)layout.marginals, paths)) layout.paths = (int)paths;
    }
    return layout;
}
