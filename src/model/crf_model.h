#ifndef BRISKO_MODEL_CRF_MODEL_H
#define BRISKO_MODEL_CRF_MODEL_H

#include <memory>
#include <string>
#include <vector>

#include "platform/freelist.h"
#include "model/chain_kind.h"
#include "model/templet.h"
#include "model/trie.h"

class line_source;
class model_input;

// What a model file holds, and nothing else: the templates with the label
// structure derived from them, the labels, the feature dictionary (the trie
// of a loaded model), the weights and the slot -> weight map. A loaded
// model is only read afterwards, by any number of taggers. The training
// job (training/crf.h) is built around one and fills it.
struct crf_model {
    int version;       // of the file format that wrote it
    bool real_valued;  // observation items carry values (name:value)

    // Templates and label structure
    std::vector<templet> templets;  // sorted by templet_cmp
    int templet_errors = 0;         // incorrect template lines seen by the last load_templet
    static const int shown_templet_errors = 10;  // incorrect template lines printed; the rest are counted
    std::vector<std::vector<std::vector<int> > > group_table;  // [group][sub-tuple] -> ascending tuple ids
    int group_num = 0;
    std::vector<std::string> begin_marks;  // "B_%d": rows before the sentence
    std::vector<std::string> end_marks;    // "E_%d": rows after the sentence
    chain_kind chain_type = chain_kind::shared_transitions;  // the lattice the templates train with

    // Labels and sizes
    std::vector<char*> tags;               // distinct labels, sorted; id = index
    freelist<char, str_length> tag_pool;   // label strings
    int col_num = 0;                       // columns per token line
    int tag_num = 0;                       // L
    int order = -1;                        // D
    int tuple_num = 0;                     // K = L^(D+1)
    int state_num = 0;                     // H = L^D
    double init_log_prob = 0.0;            // -ln H

    // Feature dictionary, weights and the slot -> weight map
    std::unique_ptr<double_array_trie> trie;  // feature string -> first slot (a loaded model)
    std::vector<double> weights;  // [parameter_num]; a loaded model with an index map ends in the zero weight of dropped slots
    long long parameter_num = 0;  // number of weights (slots before pruning)
    int* feature_map = nullptr;   // [feature_map_size] active slot -> weight index, or null; never owned: it
                                  // points into loaded_feature_map or the training job's storage
    std::vector<int> loaded_feature_map;  // [feature_map_size] the map a model file held (tagging)
    int feature_map_size = 0;

    crf_model();
    crf_model(const crf_model&) = delete;
    crf_model& operator=(const crf_model&) = delete;

    // Templates and label structure.
    bool load_templet(char* path);
    bool load_templet(line_source& templates);
    bool add_templet(char* line);  // a line with label offsets, as a model file holds them
    bool add_templet(char* line, templet_form form);
    bool set_order();
    void set_group();
    void set_chain_type();
    // False, with a message, when tag_num^(order + 1) label tuples would not
    // fit the lattice and group tables.
    bool label_space_fits();

    // Reading a final model file (modelfile/model_reader.cpp); false, with a
    // message, and nothing kept of the file, when it does not load.
    bool load_model(char* path);
    // A model file's bytes held in memory; `name` stands for the path in messages.
    bool load_model_bytes(const void* bytes, size_t size, const char* name);
    bool load_model(model_input& in, const char* path);
};

#endif
