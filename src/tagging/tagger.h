#ifndef BRISKO_TAGGING_TAGGER_H
#define BRISKO_TAGGING_TAGGER_H

#include <string>
#include <vector>

#include "features/attribute_tokens.h"
#include "features/feature_expander.h"
#include "features/record_pools.h"
#include "inference/records.h"
#include "inference/crf_engine.h"
#include "tagging/key_cache.h"

struct crf_model;

struct tag_options {
    int nbest = 1;             // label sequences wanted (at least 1)
    bool marginals = false;    // every token's label marginals
    bool path_probs = false;   // the probability of each returned sequence
    bool gold_column = true;   // rows end with a gold label column (as a test file)
};

struct tag_result {
    std::vector<std::vector<int> > paths;         // [path][row] label ids, best first
    std::vector<double> path_probs;               // [path] when asked
    std::vector<std::vector<double> > marginals;  // [row][label] when asked
};

// Tags sentences with a loaded model. One tagger per thread: it holds all
// its work storage (items, feature strings, sentence records, inference
// buffers) and only reads the model, so any number of taggers may share one
// model.
class tagger {
public:
    explicit tagger(const crf_model& model);
    tagger(const tagger&) = delete;
    tagger& operator=(const tagger&) = delete;

    // rows: [row][column] the column texts of one sentence as a test file holds them.
    // Reuses its storage from call to call. False (with a reason in `error`) only on unusable input.
    bool tag(const std::vector<std::vector<std::string> >& rows, const tag_options& options, tag_result& out,
             std::string& error);

    // Builds the general-form records of one sentence, as tag does before
    // decoding: one node per row, one clique per applicable template group
    // and position with the ids of the feature strings the model knows. The
    // records stay valid until the next call.
    const sequence& build(const std::vector<std::vector<std::string> >& rows, bool gold_column);

    // Tags sentence `s` of attribute tokens (features/attribute_tokens.h)
    // as tag does rows; options.gold_column is not used. A model of column
    // tokens is refused with a reason in `error`.
    bool tag(const attribute_corpus& c, size_t s, const tag_options& options, tag_result& out, std::string& error);

    // When `keys` is set, every feature string build looks up is appended to
    // it, in lookup order (a diagnostic: which strings the tagger tries).
    void record_keys(std::vector<std::string>* keys) { key_log = keys; }

private:
    const crf_model& model;
    crf_engine engine;          // inference storage; reads the model through its view
    sentence_items items;       // items of the current sentence
    feature_expander expander;  // feature string and odometer storage
    key_cache keys;             // recent feature strings and their ids
    sequence seq;               // records of the current sentence

    std::vector<int> fids;          // [features found] pending ids of the open group
    std::vector<double> values;     // [features found] their values (value mode)
    std::vector<clique*> cliques;   // [groups applicable] cliques of the current position
    std::vector<std::string>* key_log = nullptr;  // not owned; see record_keys

    // The feature strings of one position, gathered before any is looked
    // up: the strings of the next position are gathered (and their cache
    // slots asked for) while the current one is looked up.
    struct position_keys {
        std::string text;             // every string followed by a zero byte
        std::vector<size_t> start;    // [strings + 1] offset of each string in text
        std::vector<double> value;    // [strings] value of each string
        std::vector<uint64_t> hash;   // [strings] key_cache::hash_of each string
        std::vector<long> template_end;  // [templates] strings gathered up to template i; -1: not applicable
    };
    position_keys batches[2];  // position t uses batches[t % 2]

    record_pools pools;  // the current sentence's records, reset (not freed) from sentence to sentence

    // False, with the reason in `error`, when the call cannot be served.
    bool usable(const std::vector<std::vector<std::string> >& rows, const tag_options& options,
                std::string& error) const;
    void split_rows(const std::vector<std::vector<std::string> >& rows, bool gold_column);
    // The records of the sentence in `items`.
    const sequence& build_items();
    void gather(int t, position_keys& b);
    void look_up(const position_keys& b, size_t k);
    clique* close_group(const templet& tp, int t);
    void decode(const tag_options& options, tag_result& out);
};

#endif
