#ifndef BRISKO_FEATURES_TRAINING_CORPUS_H
#define BRISKO_FEATURES_TRAINING_CORPUS_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "features/attribute_tokens.h"
#include "features/feature_dictionary.h"
#include "features/feature_expander.h"
#include "features/feature_table.h"
#include "features/record_pools.h"
#include "features/sentence_scan.h"
#include "inference/records.h"
#include "model/chain_kind.h"
#include "platform/freelist.h"

// What training reads and nothing of the model: the feature space (the
// strings, their counts, their dictionary in either form) and the corpus
// (the sentences as built in the pools, then packed into one buffer). The
// training job (training/crf.h) holds one beside the model it makes; the
// model file keeps none of it.
struct training_corpus {
    // Feature space. While the corpus is read feature_index maps a string
    // to its id; when reading ends feature_dict holds the same in strcmp
    // order and feature_index is emptied.
    feature_dictionary feature_dict;            // feature string -> feature id, filled when reading ends
    feature_table feature_index;                // the same while the corpus is read (features/feature_table.h)
    std::vector<int> feature_freq;              // [feature id] occurrences
    freelist<char, str_length> feature_pool{131072};  // feature strings
    std::vector<int> findex_map;                // [slot] co-occurrence counts, then slot -> weight index
    long long long_features_left_out = 0;       // feature strings too long for a model file
    // Attribute sentences a host gave, read in place of the corpus lines
    // (training/attribute_reading.h); not owned. Null: none.
    const attribute_corpus* attribute_sentences = nullptr;

    // Sentences as built, in the record pools, until packing.
    std::vector<sequence> sequences;  // training sentences as built
    record_pools pools;               // the records of every training sentence
    int token_num = 0;                // tokens of the corpus
    int max_len = 0;                  // tokens of the longest training sentence

    // The packed corpus. data_buffer owns it; seq_array, seq1_array (and the
    // model's feature_map) point into it, or into sequences and findex_map
    // before packing, and own nothing.
    std::unique_ptr<char[]> data_buffer;  // [data_size] packed sentences and feature map; left uninitialised
    size_t data_size = 0;
    sequence* seq_array = nullptr;    // [sequence_num] packed general-form sentences
    sequence1* seq1_array = nullptr;  // [sequence_num] packed first-order sentences
    int sequence_num = 0;

    // Chain type 0: the transition features and the lattice table.
    int trans_fid = -1;  // first slot of the transition feature, or -1
    // [first_order_lattice_size(max_len, L, L*L)] first-order lattice of a
    // max_len sentence, transitions filled from the weights before each
    // pass; left uninitialised when made. Null unless chain type 0 trains
    // by likelihood.
    std::unique_ptr<double[]> trans_table;

    // Work storage of add_x, reused from sentence to sentence.
    struct extraction_storage {
        sentence_items items;                   // the items of the sentence's cells
        scan_output scan;                       // add_x: the scan of its one sentence
        std::vector<int> pending_ids;           // ids of the open group at t
        std::vector<double> pending_values;     // their values (value mode)
        std::vector<node*> clique_nodes;        // [m] nodes at the group's offsets
        std::vector<clique*> position_cliques;  // cliques anchored at t
    } extraction;
    feature_expander expander;  // reads the model's boundary marks

    // The marks are the model's "B_%d" and "E_%d" rows, read at expansion
    // time: they must outlive the corpus.
    training_corpus(const std::vector<std::string>& begin_marks, const std::vector<std::string>& end_marks)
        : expander(begin_marks, end_marks) {}
    training_corpus(const training_corpus&) = delete;
    training_corpus& operator=(const training_corpus&) = delete;
};

// Calls `visit` with training sentence i of the corpus in the record form of
// the chain kind: sequence1 for kinds 0 and 1, sequence for kind 2. The one
// place that chooses between the two packed arrays.
template <class Corpus, class Visit>
decltype(auto) visit_sentence(chain_kind kind, Corpus& corpus, int i, Visit&& visit) {
    if (first_order_records(kind)) return visit(corpus.seq1_array[i]);
    return visit(corpus.seq_array[i]);
}

#endif
