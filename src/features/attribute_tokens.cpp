// Sentences of attribute tokens (see attribute_tokens.h).
#include "features/attribute_tokens.h"

const char* const attribute_templates = "%x[0,0]%y[0]\n%y[-1]%y[0]\n";

// The offset arrays begin with 0, so back() is valid before anything is added; label_start has no
// closing entry and begins empty.
void attribute_corpus::clear() {
    names.clear();
    name_start.assign(1, 0);
    values.clear();
    token_first.assign(1, 0);
    labels.clear();
    label_start.clear();
    sentence_first.assign(1, 0);
}

void attribute_corpus::add_attribute(const char* name, size_t size, double value) {
    names.append(name, size);
    end_attribute(value);
}

// Names "ab" and "c" give name_start 0, 3, 5; name_size takes the zero byte off again.
void attribute_corpus::end_attribute(double value) {
    names.push_back('\0');
    name_start.push_back(names.size());
    values.push_back(value);
}

void attribute_corpus::end_token(const char* label, size_t size) {
    label_start.push_back(labels.size());
    labels.append(label, size);
    labels.push_back('\0');
    token_first.push_back(values.size());
}

void attribute_corpus::end_sentence() {
    // A sentence without tokens isn't recorded, so repeated calls add nothing.
    if (open_tokens() > 0) sentence_first.push_back(tokens());
}

void attribute_corpus::drop_open_token() {
    const size_t first_attribute = token_first.back();
    // Cutting at the first open attribute also removes the bytes of a name not yet ended.
    names.resize(name_start[first_attribute]);
    name_start.resize(first_attribute + 1);
    values.resize(first_attribute);
}

void attribute_corpus::drop_open_sentence() {
    const size_t first_token = sentence_first.back();
    // Without a finished token in the open sentence, label_start has no entry to read and no label
    // needs cutting.
    if (first_token < label_start.size()) labels.resize(label_start[first_token]);
    label_start.resize(first_token);
    token_first.resize(first_token + 1);
    // Must come last: token_first now ends at the sentence's first attribute, so this drops the
    // attributes of all its tokens.
    drop_open_token();
}

void attribute_items(const attribute_corpus& c, size_t s, sentence_items& items) {
    begin_items(items, true);
    for (size_t t = c.sentence_first[s]; t < c.sentence_first[s + 1]; ++t) {
        for (size_t k = c.token_first[t]; k < c.token_first[t + 1]; ++k) {
            items.text.push_back(c.name(k));
            items.size.push_back(c.name_size(k));
            items.value.push_back(c.values[k]);
        }
        // A token's attributes form one cell; a token without any repeats the previous bound.
        items.cell_first.push_back(items.text.size());
        end_row(items);
    }
}
