#ifndef BRISKO_FEATURES_SENTENCE_SCAN_H
#define BRISKO_FEATURES_SENTENCE_SCAN_H

// The part of feature extraction that reads only the sentence, the labels
// and the feature table: gold label ids, the feature strings and their
// lookups. Several threads scan the sentences of a batch at once while the
// table stands still; the records are then built from the scans one
// sentence at a time in corpus order (CRF::add_scanned), which enters the
// strings the table lacked. So feature ids keep their first-seen order and
// the model does not depend on the number of threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "features/attribute_tokens.h"
#include "features/feature_expander.h"
#include "features/feature_table.h"
#include "model/templet.h"

// One feature string of a sentence, in expansion order.
struct feature_ref {
    int id;          // feature id when the table had the string at the scan, else -1
    uint32_t size;   // new string: its bytes
    uint64_t hash;   // new string: feature_table::hash of it
    size_t offset;   // new string: its first byte in scan_output::text
    double value;    // the feature's value (1 outside value mode)
};

// Where one scanned sentence lies in its scan_output.
struct scanned_sentence {
    int tokens;
    size_t first_gold;          // its labels: gold[first_gold .. + tokens)
    size_t first_ref;           // its first feature in refs
    size_t first_count;         // its first entry in ref_counts
    const char* unknown_label;  // a gold label that is not among the labels, or null
    long long long_features;    // strings too long for a model file, left out
};

// The scans of consecutive sentences, owned by one thread and reused from
// batch to batch.
struct scan_output {
    std::vector<int> gold;              // [tokens of every sentence] label ids
    std::vector<feature_ref> refs;      // [features of every sentence]
    std::vector<uint32_t> ref_counts;   // [(position, template) pairs expanded] refs each gave
    std::string text;                   // the new strings, each followed by a zero byte
    std::vector<scanned_sentence> sentences;

    void clear();
};

// What every scanning thread reads and nobody writes during a scan.
struct scan_context {
    const std::vector<templet>* templets;
    const std::vector<char*>* tags;  // sorted labels
    const feature_table* table;
    int col_num;
    bool real_valued;
    size_t longest_string;  // longer feature strings are left out
};

// Scans the sentence `cells` [tokens][col_num] (the last column is the
// gold label) and appends it to `out`. `items` and `expander` are the
// thread's work storage.
void scan_sentence(const scan_context& c, char* const* cells, size_t cell_count, sentence_items& items,
                   feature_expander& expander, scan_output& out);

// The same for sentence `sentence` of attribute tokens: the labels of the
// corpus are the gold labels, the attributes the items of column 0.
void scan_attribute_sentence(const scan_context& c, const attribute_corpus& corpus, size_t sentence,
                             sentence_items& items, feature_expander& expander, scan_output& out);

#endif
