// The tagger: decodes one sentence at a time with its own inference worker
// over a shared, loaded model.
#include "tagging/tagger.h"

#include <cmath>

#include "inference/model_view.h"
#include "model/crf_model.h"

tagger::tagger(const crf_model& m)
    : model(m),
      expander(m.begin_marks, m.end_marks) {
    seq.nodes = nullptr;
    seq.node_num = 0;
    // The engine reads the model through a view and writes only its own
    // storage; the model is loaded and does not change.
    engine.view = view_of(m);
}

bool tagger::tag(const std::vector<std::vector<std::string> >& rows, const tag_options& options, tag_result& out,
                 std::string& error) {
    if (!usable(rows, options, error) || rows.empty()) {
        out.paths.clear();
        out.path_probs.clear();
        out.marginals.clear();
        return error.empty();
    }
    build(rows, options.gold_column);
    decode(options, out);
    return true;
}

bool tagger::usable(const std::vector<std::vector<std::string> >& rows, const tag_options& options,
                    std::string& error) const {
    error.clear();
    if (options.nbest < 1)
        error = "nbest is " + std::to_string(options.nbest) + ": at least one label sequence is needed";
    else if (model.tag_num < 1)
        error = "the model holds no labels (was it loaded?)";
    else if (options.gold_column)
        for (size_t r = 0; r < rows.size() && error.empty(); ++r)
            if (rows[r].empty()) error = "row " + std::to_string(r + 1) + " has no gold label column";
    return error.empty();
}

// Decodes the sentence just built: the n best label sequences, then, when
// asked, the marginals and the probability of each sequence.
void tagger::decode(const tag_options& options, tag_result& out) {
    // The hooks follow the model as loaded: values in value mode, the slot
    // map when the model has one.
    engine.nbest = options.nbest;
    engine.build_lattice(seq);
    engine.viterbi(seq);
    const std::vector<std::vector<int> >& best = engine.best_paths;  // [path][row] label ids
    // The result's rows keep their storage from sentence to sentence.
    out.paths.resize(best.size());
    for (size_t k = 0; k < best.size(); ++k) out.paths[k].assign(best[k].begin(), best[k].end());
    if (!options.path_probs) out.path_probs.clear();
    if (!options.marginals) out.marginals.clear();

    if (!options.marginals && !options.path_probs) return;
    double log_z = 0.0;
    engine.forward_backward(seq, log_z);
    if (options.marginals) engine.node_margin(seq, out.marginals, log_z);
    if (options.path_probs) {
        out.path_probs.resize(best.size());
        for (size_t k = 0; k < best.size(); ++k) {
            engine.assign_tag(seq, engine.best_paths[k]);
            out.path_probs[k] = exp(engine.path_cost(seq) - log_z);
        }
    }
}
