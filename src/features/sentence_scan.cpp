// Sentence scans: gold labels and feature lookups (see sentence_scan.h).
#include "features/sentence_scan.h"

#include <algorithm>
#include <cstring>

namespace {

bool str_less(const char* a, const char* b) { return strcmp(a, b) < 0; }

// The items of a sentence of n tokens, `cells` [n][columns] as the corpus
// reader cut them. The last column is the gold label and is kept whole.
void split_sentence(char* const* cells, size_t n, int columns, bool real_valued, sentence_items& out) {
    begin_items(out, real_valued);
    for (size_t t = 0; t < n; ++t) {
        for (int c = 0; c < columns; ++c) {
            const char* text = cells[t * columns + c];
            add_cell(out, text, strlen(text), c + 1 < columns);
        }
        end_row(out);
    }
}

// Id of `label` among the sorted labels `tags`, or -1 when it is not one.
int label_id(const std::vector<char*>& tags, const char* label) {
    auto at = std::lower_bound(tags.begin(), tags.end(), label, str_less);
    return at == tags.end() || strcmp(*at, label) != 0 ? -1 : (int)(at - tags.begin());
}

// Label ids of the n tokens into out.gold; the first label that is not
// among the labels, or null.
const char* add_gold(const scan_context& c, char* const* cells, size_t n, scan_output& out) {
    for (size_t t = 0; t < n; ++t) {
        const char* label = cells[t * c.col_num + c.col_num - 1];
        const int id = label_id(*c.tags, label);
        if (id < 0) return label;
        out.gold.push_back(id);
    }
    return nullptr;
}

}  // namespace

void scan_output::clear() {
    gold.clear();
    refs.clear();
    ref_counts.clear();
    text.clear();
    sentences.clear();
}

namespace {

// A new scanned sentence of n tokens at the end of `out`, its labels to come.
void begin_scan(size_t n, scan_output& out) {
    scanned_sentence s;
    s.tokens = (int)n;
    s.first_gold = out.gold.size();
    s.first_ref = out.refs.size();
    s.first_count = out.ref_counts.size();
    s.long_features = 0;
    s.unknown_label = nullptr;
    out.sentences.push_back(s);
}

// The feature strings of the n tokens of `items` into the last sentence of `out`.
void expand_sentence(const scan_context& c, size_t n, const sentence_items& items, feature_expander& expander,
                     scan_output& out);

}  // namespace

void scan_sentence(const scan_context& c, char* const* cells, size_t cell_count, sentence_items& items,
                   feature_expander& expander, scan_output& out) {
    const size_t n = cell_count / c.col_num;
    begin_scan(n, out);
    out.sentences.back().unknown_label = add_gold(c, cells, n, out);
    if (out.sentences.back().unknown_label || n == 0) return;
    split_sentence(cells, n, c.col_num, c.real_valued, items);
    expand_sentence(c, n, items, expander, out);
}

void scan_attribute_sentence(const scan_context& c, const attribute_corpus& corpus, size_t sentence,
                             sentence_items& items, feature_expander& expander, scan_output& out) {
    const size_t first = corpus.sentence_first[sentence];
    const size_t n = corpus.sentence_first[sentence + 1] - first;
    begin_scan(n, out);
    for (size_t t = first; t < first + n; ++t) {
        const char* label = corpus.label(t);
        const int id = label_id(*c.tags, label);
        if (id < 0) {
            out.sentences.back().unknown_label = label;
            return;
        }
        out.gold.push_back(id);
    }
    if (n == 0) return;
    attribute_items(corpus, sentence, items);
    expand_sentence(c, n, items, expander, out);
}

namespace {

void expand_sentence(const scan_context& c, size_t n, const sentence_items& items, feature_expander& expander,
                     scan_output& out) {
    uint32_t count = 0;  // refs of the template being expanded
    auto add_feature = [&](const std::string& key, double value) {
        // A model file cannot hold longer strings; tagging then finds no such
        // feature either, so leaving it out keeps training and tagging alike.
        if (key.size() > c.longest_string) {
            ++out.sentences.back().long_features;
            return;
        }
        feature_ref r;
        r.hash = feature_table::hash(key.data(), key.size());
        r.id = c.table->find(key.data(), key.size(), r.hash);
        r.size = (uint32_t)key.size();
        r.offset = out.text.size();
        r.value = value;
        if (r.id < 0) out.text.append(key.data(), key.size() + 1);  // with its zero byte
        out.refs.push_back(r);
        ++count;
    };
    const std::vector<templet>& templets = *c.templets;
    for (size_t t = 0; t < n; ++t) {
        for (size_t i = 0; i < templets.size(); ++i) {
            const templet& tp = templets[i];
            if ((int)t + tp.y[0] < 0) continue;  // reaches before the sentence: whole group skipped
            count = 0;
            expander.expand(tp, (int)i, (int)t, items, add_feature);
            out.ref_counts.push_back(count);
        }
    }
}

}  // namespace
