// The tagger: decodes one sentence at a time with its own inference worker
// over a shared, loaded model.
#include "tagging/tagger.h"

#include <cmath>

#include "model/crf.h"

tagger::tagger(const CRF& m)
    : model(m),
      expander(m.begin_marks, m.end_marks),
      node_pool(8192),
      clique_pool(131072),
      node_ptr_pool(131072),
      clique_ptr_pool(131072),
      int_pool(131072),
      double_pool(131072) {
    seq.nodes = nullptr;
    seq.node_num = 0;
    // The inference routines of tagging (lattice, Viterbi, forward-backward,
    // marginals, path scores) only read the model through `owner`.
    worker.owner = const_cast<CRF*>(&m);
    worker.index = 0;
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
    worker.cost = model.real_valued ? &crf_thread::real_cost : &crf_thread::bool_cost;
    worker.findex = model.feature_map ? &crf_thread::map_findex : &crf_thread::dir_findex;
    worker.feature_map = model.feature_map;
    worker.nbest = options.nbest;
    worker.build_lattice(seq);
    worker.viterbi(seq);
    const std::vector<std::vector<int> >& best = worker.best_paths;  // [path][row] label ids
    // The result's rows keep their storage from sentence to sentence.
    out.paths.resize(best.size());
    for (size_t k = 0; k < best.size(); ++k) out.paths[k].assign(best[k].begin(), best[k].end());
    if (!options.path_probs) out.path_probs.clear();
    if (!options.marginals) out.marginals.clear();

    if (!options.marginals && !options.path_probs) return;
    double log_z = 0.0;
    worker.forward_backward(seq, log_z);
    if (options.marginals) worker.node_margin(seq, out.marginals, log_z);
    if (options.path_probs) {
        out.path_probs.resize(best.size());
        for (size_t k = 0; k < best.size(); ++k) {
            worker.assign_tag(seq, worker.best_paths[k]);
            out.path_probs[k] = exp(worker.path_cost(seq) - log_z);
        }
    }
}
