#ifndef BRISKO_TAGGING_TAGGER_H
#define BRISKO_TAGGING_TAGGER_H

#include <string>
#include <vector>

class CRF;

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

// Interim tagger over the model's own tagging routines: one at a time.
class tagger {
public:
    explicit tagger(const CRF& model) : model(model) {}
    bool tag(const std::vector<std::vector<std::string> >& rows, const tag_options& options, tag_result& out,
             std::string& error);

private:
    const CRF& model;
};

#endif
