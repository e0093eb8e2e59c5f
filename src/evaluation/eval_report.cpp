// The evaluation report as aligned text and as JSON.
#include <cstdio>
#include <string>

#include "evaluation/chunk_eval.h"

namespace {

// One table row: name, counts, then precision, recall and F1 in percent.
void add_row(std::string& out, const std::string& name, const eval_counts& c) {
    char buf[256];
    snprintf(buf, sizeof(buf), "%10lld %10lld %10lld %10.2f %8.2f %8.2f\n", c.gold, c.predicted, c.correct,
             100 * c.precision(), 100 * c.recall(), 100 * c.f1());
    // The name is appended apart from `buf`, so its length can't cut the numbers off. Names under
    // 12 bytes are padded to the width of the first heading: "LOC" gets nine spaces. A longer one
    // gets a single space and pushes its row to the right.
    out += name.size() < 12 ? name + std::string(12 - name.size(), ' ') : name + " ";
    out += buf;
}

void add_head(std::string& out, const char* first) {
    char buf[256];
    // The widths must match those in add_row, or the headings drift off their columns.
    snprintf(buf, sizeof(buf), "%-12s%10s %10s %10s %10s %8s %8s\n", first, "gold", "predicted", "correct",
             "precision", "recall", "f1");
    out += buf;
}

// `text` as a JSON string, with quotes, backslashes and control bytes escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up don't compare as negative and land in the control
    // branch; they are copied unchanged.
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += (char)ch;
        } else if (ch < 0x20) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\u%04x", ch);
            out += buf;
        } else {
            out += (char)ch;
        }
    }
    return out + "\"";
}

// Ratios stay fractions here, 0.5 where add_row prints 50.00.
std::string json_counts(const eval_counts& c) {
    char buf[256];
    snprintf(buf, sizeof(buf),
             "{\"gold\": %lld, \"predicted\": %lld, \"correct\": %lld, \"precision\": %.6f, \"recall\": %.6f, "
             "\"f1\": %.6f}",
             c.gold, c.predicted, c.correct, c.precision(), c.recall(), c.f1());
    return buf;
}

// Takes a map from names to eval_counts and keeps its iteration order; an empty one gives "{}".
template <class Map>
std::string json_map(const Map& m) {
    std::string out = "{";
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (it != m.begin()) out += ", ";
        out += quoted(it->first) + ": " + json_counts(it->second);
    }
    return out + "}";
}

}  // namespace

std::string chunk_evaluator::text() const {
    char buf[256];
    snprintf(buf, sizeof(buf), "tokens: %lld correct: %lld accuracy: %.2f%%\n\nchunks (%s)\n", tokens,
             token_correct, 100 * accuracy(), scheme_name(scheme));
    std::string out = buf;
    add_head(out, "type");
    for (const auto& t : types) add_row(out, t.first, t.second);
    add_row(out, "overall", chunks);
    out += "\nlabels\n";
    add_head(out, "label");
    for (const auto& l : labels) add_row(out, l.first, l.second);
    return out;
}

std::string chunk_evaluator::json() const {
    char buf[256];
    // The object is left open after the scheme; the return statement adds the nested objects and
    // the closing brace.
    snprintf(buf, sizeof(buf), "{\"tokens\": %lld, \"correct\": %lld, \"accuracy\": %.6f, \"scheme\": \"%s\", ",
             tokens, token_correct, accuracy(), scheme_name(scheme));
    // One operand must be a std::string, since two character pointers can't be added.
    return buf + std::string("\"chunks\": ") + json_counts(chunks) + ", \"types\": " + json_map(types) +
           ", \"labels\": " + json_map(labels) + "}\n";
}
