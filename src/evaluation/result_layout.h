#ifndef BRISKO_EVALUATION_RESULT_LAYOUT_H
#define BRISKO_EVALUATION_RESULT_LAYOUT_H

#include <string>
#include <string_view>
#include <vector>

// What a result file holds besides one predicted label per token, as the
// test options wrote it: every token line is its echoed columns (the gold
// label last), then `paths` labels (best first), then `marginals` label
// probabilities; with `seq_probs` each sentence starts with a line of the
// sequences' probabilities.
struct result_layout {
    bool seq_probs = false;  // -s: a line of sequence probabilities before each sentence
    int paths = 1;           // -n: label sequences per token
    int marginals = 0;       // -v: label probabilities after the labels

    bool plain() const { return !seq_probs && paths == 1 && marginals == 0; }
    // The test options that write this layout: "-n 2 -v -s".
    std::string options() const;
};

// Works out the layout from the lines of the first sentence of a result
// file (at least one line). A line that starts a sentence and holds only
// probabilities is a line of sequence probabilities when the token lines
// are wider; trailing probabilities that add up to 1 on every token line
// are marginals; trailing columns are label sequences when they are
// distinct sequences and the column before them holds only labels that
// they use. With `observations` a token line holds at least one echoed
// column before its gold label; without, the gold label may come first (the
// result of a CRFsuite test file).
result_layout find_result_layout(const std::vector<std::string>& lines, size_t count, bool observations = true);

// Whether `text` is a probability as the test driver prints one.
bool is_probability(std::string_view text);

// The tab-separated columns of `line`, as views into it.
void split_columns(std::string_view line, std::vector<std::string_view>& out);

#endif
