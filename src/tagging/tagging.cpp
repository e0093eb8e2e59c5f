// Test sequences and tagging: a sentence's token rows become one general-form
// sequence whose features are found through the model's trie, and worker 0
// decodes it.
#include <cmath>
#include <cstdio>

#include "model/crf.h"

namespace {

typedef std::vector<std::vector<std::vector<std::string> > > token_rows;   // [row][column][item]
typedef std::vector<std::vector<std::vector<double> > > item_values;       // [row][column][item]

// Looks the feature string in model.tag_key up and, when the dictionary holds
// it, appends its id (and, in value mode, v) to the pending lists of the
// group being collected.
void look_up(CRF& model, double v) {
    if (!model.trie || !model.trie->units) return;
    int id = model.trie->lookup(model.tag_key.c_str());
    if (id < 0) return;
    model.tag_fids.push_back(id);
    if (model.real_valued) model.tag_values.push_back(v);
}

// Value of item k of column c of a row; a missing entry counts as the
// neutral factor 1.
double item_value(const item_values& values, int row, int c, int k) {
    if (row >= (int)values.size() || c >= (int)values[row].size() || k >= (int)values[row][c].size())
        return 1.0;
    return values[row][c][k];
}

// Number of items that cell (r, c) offers at position t of an n-row
// sentence: one boundary text outside the sentence, else the column's items
// (0 when the row has no such column or the column is empty).
int cell_choices(const token_rows& rows, int t, const std::pair<int, int>& cell) {
    const int n = (int)rows.size();
    const int row = t + cell.first;
    if (row < 0 || row >= n) return 1;
    const int c = cell.second;
    if (c < 0 || c >= (int)rows[row].size()) return 0;
    return (int)rows[row][c].size();
}

// Expands template i at position t into every feature string it makes there
// and looks each one up. Cells combine in odometer order, the last cell
// varying fastest.
void expand_template(CRF& model, int i, const templet& tp, int t, const token_rows& rows,
                     const item_values& values) {
    char prefix[16];
    const int prefix_len = snprintf(prefix, sizeof(prefix), "%d:", i);
    std::string& key = model.tag_key;
    if (tp.x.empty()) {
        key.assign(prefix, prefix_len);
        look_up(model, 1.0);
        return;
    }

    const int n = (int)rows.size();
    const size_t cells = tp.x.size();
    std::vector<int>& choice = model.tag_choice;          // [cells] current item per cell
    std::vector<int>& choice_num = model.tag_choice_num;  // [cells] items per cell
    choice.assign(cells, 0);
    choice_num.resize(cells);
    for (size_t j = 0; j < cells; ++j) {
        choice_num[j] = cell_choices(rows, t, tp.x[j]);
        if (choice_num[j] == 0) return;
    }

    for (;;) {
        key.assign(prefix, prefix_len);
        double v = 1.0;
        for (size_t j = 0; j < cells; ++j) {
            const int row = t + tp.x[j].first;
            if (row < 0) {
                key += model.begin_marks[-row - 1];
            } else if (row >= n) {
                key += model.end_marks[row - n];
            } else {
                const int c = tp.x[j].second;
                key += rows[row][c][choice[j]];
                if (model.real_valued) v *= item_value(values, row, c, choice[j]);
            }
            key += '\x01';
        }
        look_up(model, v);

        int j = (int)cells - 1;
        while (j >= 0 && ++choice[j] == choice_num[j]) {
            choice[j] = 0;
            --j;
        }
        if (j < 0) return;
    }
}

// Closes the group of template tp at position t: one clique over the nodes
// at the group's label offsets with every feature the group found there
// (possibly none). Empties the pending lists.
clique* close_group(CRF& model, const templet& tp, sequence& seq, int t) {
    const size_t offsets = tp.y.size();
    node** nodes = model.node_ptr_pool.allocate(offsets ? offsets : 1);  // [max(1, offsets)]
    nodes[0] = nullptr;
    for (size_t k = 0; k < offsets; ++k) nodes[k] = &seq.nodes[t + tp.y[k]];

    const size_t found = model.tag_fids.size();
    clique* c = model.clique_pool.allocate(1);
    c->fids = found ? model.int_pool.push_back(model.tag_fids.data(), found) : nullptr;
    c->values = (found && model.real_valued) ? model.double_pool.push_back(model.tag_values.data(), found)
                                             : nullptr;
    c->fid_num = (int)found;
    c->nodes = nodes;
    c->node_num = (int)offsets;
    c->group = tp.group;
    c->label = 0;
    model.tag_fids.clear();
    model.tag_values.clear();
    return c;
}

}  // namespace

void CRF::generate_sequence(std::vector<std::vector<std::vector<std::string> > >& rows,
                            std::vector<std::vector<std::vector<double> > >& values, sequence& seq) {
    const int n = (int)rows.size();
    seq.node_num = n;
    seq.nodes = node_pool.allocate(n);  // [n] positions; a long sentence gets a block of its own

    for (int t = 0; t < n; ++t) {
        node& nd = seq.nodes[t];
        nd.label = 0;
        tag_cliques.clear();
        tag_fids.clear();
        tag_values.clear();
        for (size_t i = 0; i < templets.size(); ++i) {
            const templet& tp = templets[i];
            // A group whose first label offset reaches before the sentence
            // does not apply here: no features and no clique.
            if (!tp.y.empty() && t + tp.y[0] < 0) continue;
            expand_template(*this, (int)i, tp, t, rows, values);
            if (tp.last_in_group) tag_cliques.push_back(close_group(*this, tp, seq, t));
        }
        nd.clique_num = (int)tag_cliques.size();
        nd.cliques = tag_cliques.empty() ? nullptr
                                         : clique_ptr_pool.push_back(tag_cliques.data(), tag_cliques.size());
    }

    // The record stays valid until the next sentence overwrites it.
    node_pool.reset();
    clique_pool.reset();
    node_ptr_pool.reset();
    clique_ptr_pool.reset();
    int_pool.reset();
    double_pool.reset();
}

void CRF::tag(std::vector<std::vector<std::vector<std::string> > >& rows,
              std::vector<std::vector<std::vector<double> > >& values,
              std::vector<std::vector<std::string> >& paths, std::vector<double>& seq_probs,
              std::vector<std::vector<double> >& marginals) {
    if (rows.empty()) return;
    sequence seq;
    generate_sequence(rows, values, seq);

    crf_engine& worker = tag_engine;
    worker.view = view();
    worker.nbest = nbest;
    worker.build_lattice(seq);
    worker.viterbi(seq);
    for (const std::vector<int>& best : worker.best_paths) {
        paths.emplace_back();
        std::vector<std::string>& texts = paths.back();  // [n] label text per position
        texts.reserve(best.size());
        for (int label : best) texts.emplace_back(tags[label]);
    }

    if (!margin && !seqp) return;
    double log_z = 0.0;
    worker.forward_backward(seq, log_z);
    if (margin) worker.node_margin(seq, marginals, log_z);
    if (seqp) {
        seq_probs.resize(worker.best_paths.size());
        for (size_t k = 0; k < worker.best_paths.size(); ++k) {
            worker.assign_tag(seq, worker.best_paths[k]);
            seq_probs[k] = exp(worker.path_cost(seq) - log_z);
        }
    }
}
