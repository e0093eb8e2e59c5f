// Test sequences: a sentence's rows become one general-form sequence whose
// features are found through the model's trie.
#include "model/crf_model.h"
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

// Gathers the feature strings of every template applicable at position t
// into b, in template order, and asks for the cache slots of all of them.
void tagger::gather(int t, position_keys& b) {
    b.text.clear();
    b.start.assign(1, 0);
    b.value.clear();
    b.template_end.assign(model.templets.size(), -1);
    auto added = [&b](size_t, double value) {
        b.text.push_back('\0');
        b.start.push_back(b.text.size());
        b.value.push_back(value);
    };
    for (size_t i = 0; i < model.templets.size(); ++i) {
        const templet& tp = model.templets[i];
        // A group whose first label offset reaches before the sentence
        // does not apply here: no features and no clique.
        if (!tp.y.empty() && t + tp.y[0] < 0) continue;
        expander.append_keys(tp, (int)i, t, items, b.text, added);
        b.template_end[i] = (long)b.value.size();
    }
    b.hash.resize(b.value.size());
    for (size_t k = 0; k < b.value.size(); ++k) {
        b.hash[k] = key_cache::hash_of(&b.text[b.start[k]], b.start[k + 1] - b.start[k] - 1);
        keys.prefetch(b.hash[k]);
    }
}

// Appends the id of string k of b (and, in value mode, its value) to the
// open group when the model knows the feature string.
void tagger::look_up(const position_keys& b, size_t k) {
    const char* key = &b.text[b.start[k]];
    const size_t size = b.start[k + 1] - b.start[k] - 1;
    if (key_log) key_log->emplace_back(key, size);
    if (!model.trie || !model.trie->units) return;
    const int id = keys.find(*model.trie, key, size, b.hash[k]);
    if (id < 0) return;
    fids.push_back(id);
    if (model.real_valued) values.push_back(b.value[k]);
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
    split_rows(rows, gold_column);
    return build_items();
}

const sequence& tagger::build_items() {
    // The previous sentence's records are done with: their blocks are reused,
    // and new ones are added only for a sentence larger than any before it.
    pools.reset();
    const int n = items.rows();
    seq.node_num = n;
    seq.nodes = pools.node_pool.allocate(n);  // [n] positions; a long sentence gets a block of its own

    if (n > 0) gather(0, batches[0]);
    for (int t = 0; t < n; ++t) {
        node& nd = seq.nodes[t];
        nd.label = 0;
        cliques.clear();
        fids.clear();
        values.clear();
        if (t + 1 < n) gather(t + 1, batches[(t + 1) % 2]);
        const position_keys& b = batches[t % 2];
        size_t k = 0;
        for (size_t i = 0; i < model.templets.size(); ++i) {
            if (b.template_end[i] < 0) continue;
            for (; k < (size_t)b.template_end[i]; ++k) look_up(b, k);
            if (model.templets[i].last_in_group) cliques.push_back(close_group(model.templets[i], t));
        }
        nd.clique_num = (int)cliques.size();
        nd.cliques = cliques.empty() ? nullptr : pools.clique_ptr_pool.push_back(cliques.data(), cliques.size());
    }
    return seq;
}
