/*
 * Counts labels per POS tag in the training text, reduces the counts to one best label per tag,
 * then appends that label to each test row. Empty lines stay empty, which keeps the sentence
 * breaks.
 */
#include "support/pos_baseline.h"

#include <map>
#include <sstream>

std::string pos_baseline(const std::string& train, const std::string& test) {
    std::map<std::string, std::map<std::string, int>> seen;  // POS -> label -> count
    std::istringstream lines(train);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t a = line.find('\t'), b = line.rfind('\t');
        if (a != std::string::npos) ++seen[line.substr(a + 1, b - a - 1)][line.substr(b + 1)];
    }
    std::map<std::string, std::string> best;  // POS -> most frequent label
    for (const auto& pos : seen) {
        int most = 0;
        for (const auto& label : pos.second)
            if (label.second > most) most = label.second, best[pos.first] = label.first;
    }
    std::string text;
    std::istringstream test_lines(test);
    while (std::getline(test_lines, line)) {
        const size_t a = line.find('\t'), b = line.rfind('\t');
        // For "pound\tNN\tI-NP" the tabs are at 5 and 8, so the key is "NN"; a tag not seen in
        // training gets an empty label.
        text += line.empty() ? "\n" : line + "\t" + best[line.substr(a + 1, b - a - 1)] + "\n";
    }
    return text;
}
