#ifndef BRISKO_TRAINING_HOLDOUT_H
#define BRISKO_TRAINING_HOLDOUT_H

#include <string>
#include <vector>

#include "features/attribute_tokens.h"
#include "platform/progress.h"

class CRF;

// Held-out scores while training: every `every` iterations the sentences of
// a held-out file are tagged with the weights reached so far and their token
// accuracy and chunk F1 are printed on a line of their own. With keep_best
// the weights of the best F1 are kept and written as the model.
class holdout_scorer {
public:
    // Reads the held-out file and takes what tagging needs from the training
    // job: the intermediate model file at `intermediate_path` (templates,
    // labels, features) and a trie of the job's feature dictionary, which is
    // still there. False with a message when the file cannot be read or the
    // trie finds no memory.
    bool open(CRF& m, const char* holdout_path, const char* intermediate_path);

    // After iteration `iteration`: scores when it is due.
    void after_iteration(const CRF& m, int iteration);

    // With keep_best, puts the best weights back into m (same size).
    void restore_best(CRF& m) const;

    // Puts this scorer in front of m's progress hook for the training run,
    // and back out with release_hook.
    void hook(CRF& m);
    void release_hook(CRF& m) const;

    int every = 1;
    bool keep_best = false;

private:
    bool score(const CRF& m, double& accuracy, double& f1);

    std::vector<std::vector<std::vector<std::string> > > sentences;  // [sentence][row][column]
    // A CRFsuite held-out file: its sentences of attribute tokens, while
    // every row of `sentences` holds the gold label alone.
    bool attribute_lines = false;
    attribute_corpus attributes;
    std::string head;          // the intermediate file: every field before the weights
    std::string trie_fields;   // the trie of the dictionary, as a model file stores it
    std::vector<int> slot_map; // [slots] weight index of every slot after pruning, or empty: the identity
    std::vector<double> best;  // [parameter_num] weights of the best F1, with keep_best
    double best_f1 = -1;
    progress_hook inner;  // the host's hook, called after scoring
    CRF* job = nullptr;   // the hooked job
    static int on_iteration(void* data, const iteration_report* report);
};

// Sets up held-out scoring for m when it asks for it (after the intermediate
// write, before the dictionary is released). False, with a message, when
// the job's settings or the file forbid it.
bool start_holdout(CRF& m, const char* model_path, holdout_scorer& scorer);

#endif
