// Test sequences: a sentence's rows become one general-form sequence whose
// features are found through the model's trie.
#include "model/crf.h"
#include "tagging/tagger.h"

void tagger::split_rows(const std::vector<std::vector<std::string> >& rows, bool gold_column) {
    begin_items(items, model.real_valued);
    for (const std::vector<std::string>& cols : rows) {
        // The gold label column is kept whole; the others hold name:value
        // items in value mode.
        const size_t split_end = gold_column && !cols.empty() ? cols.size() - 1 : cols.size();
        for (size_t c = 0; c < cols.size(); ++c) add_cell(items, cols[c].data(), cols[c].size(), c < split_end);
        end_row(items);
    }
}

// Appends the id of `key` (and, in value mode, its value) to the open group
// when the model knows the feature string.
void tagger::look_up(const std::string& key, double value) {
    if (key_log) key_log->push_back(key);
    if (!model.trie || !model.trie->units) return;
    const int id = model.trie->lookup(key.c_str());
    if (id < 0) return;
    fids.push_back(id);
    if (model.real_valued) values.push_back(value);
}

// Closes the group of template tp at position t: one clique over the nodes
// at the group's label offsets with every feature the group found there
// (possibly none). Empties the pending lists.
clique* tagger::close_group(const templet& tp, int t) {
    const size_t offsets = tp.y.size();
    node** nodes = pools.node_ptr_pool.allocate(offsets ? offsets : 1);  // [max(1, offsets)]
    nodes[0] = nullptr;
    for (size_t k = 0; k < offsets; ++k) nodes[k] = &seq.nodes[t + tp.y[k]];

    const size_t found = fids.size();
    clique* c = pools.clique_pool.allocate(1);
    c->fids = found ? pools.int_pool.push_back(fids.data(), found) : nullptr;
    c->values = (found && model.real_valued) ? pools.double_pool.push_back(values.data(), found) : nullptr;
    c->fid_num = (int)found;
    c->nodes = nodes;
    c->node_num = (int)offsets;
    c->group = tp.group;
    c->label = 0;
    fids.clear();
    values.clear();
    return c;
}

const sequence& tagger::build(const std::vector<std::vector<std::string> >& rows, bool gold_column) {
    // The previous sentence's records are done with: their blocks are reused,
    // and new ones are added only for a sentence larger than any before it.
    pools.reset();
    split_rows(rows, gold_column);
    const int n = (int)rows.size();
    seq.node_num = n;
    seq.nodes = pools.node_pool.allocate(n);  // [n] positions; a long sentence gets a block of its own

    auto found = [this](const std::string& key, double value) { look_up(key, value); };
    for (int t = 0; t < n; ++t) {
        node& nd = seq.nodes[t];
        nd.label = 0;
        cliques.clear();
        fids.clear();
        values.clear();
        for (size_t i = 0; i < model.templets.size(); ++i) {
            const templet& tp = model.templets[i];
            // A group whose first label offset reaches before the sentence
            // does not apply here: no features and no clique.
            if (!tp.y.empty() && t + tp.y[0] < 0) continue;
            expander.expand(tp, (int)i, t, items, found);
            if (tp.last_in_group) cliques.push_back(close_group(tp, t));
        }
        nd.clique_num = (int)cliques.size();
        nd.cliques = cliques.empty() ? nullptr : pools.clique_ptr_pool.push_back(cliques.data(), cliques.size());
    }
    return seq;
}
