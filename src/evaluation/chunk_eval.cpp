// Chunk-level and label-level scores of labelled sentences.
#include "evaluation/chunk_eval.h"

#include <cstdio>

#include "evaluation/result_layout.h"
#include "platform/line_utils.h"

namespace {

// The prefix letter of a chunk label ('B', 'I', 'E', 'S') and its type, or
// 'O' for a label outside every chunk under `scheme`.
char split_label(std::string_view label, int scheme, std::string_view& type) {
    type = std::string_view();
    if (label.size() < 3 || label[1] != '-') return 'O';
    const char p = label[0];
    const bool known = p == 'B' || p == 'I' || (scheme == scheme_iobes && (p == 'E' || p == 'S'));
    if (!known) return 'O';
    type = label.substr(2);
    return p;
}

}  // namespace

const char* scheme_name(int scheme) {
    switch (scheme) {
        case scheme_iob1: return "iob1";
        case scheme_iobes: return "iobes";
        default: return "iob2";
    }
}

double eval_counts::f1() const {
    const double p = precision(), r = recall();
    return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
}

void chunk_evaluator::add_token(std::string_view gold, std::string_view predicted) {
    gold_labels.push_back(gold);
    predicted_labels.push_back(predicted);
}

// A chunk stays open while the next label continues it: I-X (and, in IOBES,
// E-X) of the same type after B-X or I-X. E-X and S-X close it at once.
void chunk_evaluator::find_chunks(const std::vector<std::string_view>& seq, std::vector<chunk>& out) const {
    out.clear();
    bool open = false;
    chunk current{0, 0, std::string_view()};
    for (size_t i = 0; i < seq.size(); ++i) {
        std::string_view type;
        const char p = split_label(seq[i], scheme, type);
        const bool continues = open && (p == 'I' || p == 'E') && type == current.type;
        if (open && !continues) {
            current.end = i - 1;
            out.push_back(current);
            open = false;
        }
        if (p != 'O' && !continues) {
            current = chunk{i, i, type};
            open = true;
        }
        if (open && (p == 'E' || p == 'S')) {
            current.end = i;
            out.push_back(current);
            open = false;
        }
    }
    if (open) {
        current.end = seq.size() - 1;
        out.push_back(current);
    }
}

eval_counts& chunk_evaluator::type_counts(std::string_view type) {
    auto it = types.find(type);
    return it != types.end() ? it->second : types.emplace(std::string(type), eval_counts()).first->second;
}

eval_counts& chunk_evaluator::label_counts(std::string_view label) {
    auto it = labels.find(label);
    return it != labels.end() ? it->second : labels.emplace(std::string(label), eval_counts()).first->second;
}

void chunk_evaluator::end_sentence() {
    for (size_t i = 0; i < gold_labels.size(); ++i) {
        ++tokens;
        ++label_counts(gold_labels[i]).gold;
        ++label_counts(predicted_labels[i]).predicted;
        if (gold_labels[i] == predicted_labels[i]) {
            ++token_correct;
            ++label_counts(gold_labels[i]).correct;
        }
    }
    find_chunks(gold_labels, gold_chunks);
    find_chunks(predicted_labels, predicted_chunks);
    for (const chunk& c : gold_chunks) ++type_counts(c.type).gold;
    for (const chunk& c : predicted_chunks) ++type_counts(c.type).predicted;
    chunks.gold += (long long)gold_chunks.size();
    chunks.predicted += (long long)predicted_chunks.size();
    // Both lists are in order of start and do not overlap: one merge finds
    // the predicted chunks that equal a gold chunk.
    size_t g = 0, p = 0;
    while (g < gold_chunks.size() && p < predicted_chunks.size()) {
        const chunk& a = gold_chunks[g];
        const chunk& b = predicted_chunks[p];
        if (a.start < b.start) ++g;
        else if (b.start < a.start) ++p;
        else {
            if (a.end == b.end && a.type == b.type) {
                ++chunks.correct;
                ++type_counts(a.type).correct;
            }
            ++g;
            ++p;
        }
    }
    gold_labels.clear();
    predicted_labels.clear();
}

bool evaluate_file(const char* path, chunk_evaluator& eval, std::string& error, result_layout* found,
                   bool observations) {
    const bool from_stdin = std::string_view(path) == "-";
    FILE* in = from_stdin ? stdin : fopen(path, "r");
    if (!in) {
        error = std::string("can not open result file: ") + path;
        return false;
    }
    // Every line of the open sentence stays in `lines`, since the labels
    // are views into it; lines are reused from sentence to sentence.
    std::vector<std::string> lines;  // [token] lines of the open sentence
    std::vector<std::string_view> columns;
    size_t used = 0;
    long long number = 0;  // of the line read last
    bool ok = true;
    bool first = true;
    result_layout layout;
    std::string line;
    auto refuse = [&](long long at, const std::string& why) {
        error = std::string(path) + ": line " + std::to_string(at) + ": " + why;
        ok = false;
    };
    // Scores the open sentence, whose last line is line `last`; the first
    // sentence decides the layout of the whole file.
    auto finish = [&](long long last) {
        if (!used) return;
        if (first) layout = find_result_layout(lines, used, observations);
        first = false;
        const long long first_line = last - (long long)used + 1;
        size_t i = 0;
        if (layout.seq_probs) {
            split_columns(lines[0], columns);
            for (std::string_view c : columns)
                if (ok && !is_probability(c)) refuse(first_line, "expected the sequence probabilities (a result written with -s)");
            i = 1;
        }
        const size_t labels = (size_t)(layout.paths + layout.marginals);
        for (; ok && i < used; ++i) {
            split_columns(lines[i], columns);
            if (columns.size() < labels + 1) {
                refuse(first_line + (long long)i, layout.plain() ? "expected a gold and a predicted label"
                                                                 : "expected a gold label and the labels of " +
                                                                       layout.options());
                break;
            }
            const size_t best = columns.size() - labels;
            eval.add_token(columns[best - 1], columns[best]);
        }
        if (ok) eval.end_sentence();
        used = 0;
    };
    while (ok && read_trimmed_line(in, line)) {
        ++number;
        if (line.empty()) {
            finish(number - 1);
            continue;
        }
        if (lines.size() <= used) lines.emplace_back();
        lines[used++].swap(line);
    }
    if (ok && ferror(in)) {
        error = std::string("can not read result file: ") + path;
        ok = false;
    }
    if (ok) finish(number);
    if (!from_stdin) fclose(in);
    if (found) *found = layout;
    return ok;
}
