#ifndef BRISKO_FEATURES_ATTRIBUTE_TOKENS_H
#define BRISKO_FEATURES_ATTRIBUTE_TOKENS_H

// Sentences of attribute tokens: each token a list of attributes, a name
// (any bytes but NUL) with a value, in place of column texts, and a label.
// The names are kept as given, never split on blanks or colons. A model of
// attribute tokens is a value-mode model of one observation column: the
// attributes are the items of column 0 (features/feature_expander.h), so
// training, tagging and the model file treat it as any other.

#include <cstddef>
#include <string>
#include <vector>

#include "features/feature_expander.h"

// The implicit templates of attribute tokens: every attribute a feature of
// the current label, and the label transitions. As a model stores them
// (sorted), the attribute template is template 0 and the transitions
// template 1, so the feature of the attribute NAME is "0:" NAME "\x01".
extern const char* const attribute_templates;

// The columns of a model of attribute tokens, the label column included:
// the attributes, then the label.
const int attribute_columns = 2;

// Sentences of attribute tokens in flat arrays, reused when cleared.
struct attribute_corpus {
    std::string names;                  // every name, each followed by a zero byte
    std::vector<size_t> name_start;     // [attributes + 1] first byte of each name in names, then names.size()
    std::vector<double> values;         // [attributes]
    std::vector<size_t> token_first;    // [tokens + 1] first attribute of each token
    std::string labels;                 // every label, each followed by a zero byte
    std::vector<size_t> label_start;    // [tokens] first byte of each label in labels
    std::vector<size_t> sentence_first; // [sentences + 1] first token of each sentence

    attribute_corpus() { clear(); }
    void clear();

    size_t sentences() const { return sentence_first.size() - 1; }
    size_t tokens() const { return token_first.size() - 1; }
    // The tokens of the sentence being added (not yet ended).
    size_t open_tokens() const { return tokens() - sentence_first.back(); }
    const char* name(size_t k) const { return names.data() + name_start[k]; }
    size_t name_size(size_t k) const { return name_start[k + 1] - name_start[k] - 1; }
    const char* label(size_t token) const { return labels.data() + label_start[token]; }

    // Building: attributes of the open token, then its label; then the
    // sentence's end. An attribute is added whole, or its name's bytes are
    // appended to `names` and then ended with its value.
    void add_attribute(const char* name, size_t size, double value);
    void end_attribute(double value);
    // The bytes of the name being appended (not yet ended).
    size_t open_name_size() const { return names.size() - name_start.back(); }
    void end_token(const char* label, size_t size);
    void end_sentence();
    // Drops the attributes of the open token (not yet ended).
    void drop_open_token();
    // Drops the open token's attributes and the open sentence's tokens.
    void drop_open_sentence();
};

// The items of sentence `s` of `c` as a value-mode sentence of one
// observation column, for template expansion. The items point into `c`.
void attribute_items(const attribute_corpus& c, size_t s, sentence_items& items);

#endif
