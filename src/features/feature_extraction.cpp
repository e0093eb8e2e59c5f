// Feature extraction: expands the templates over one training sentence,
// interns the feature strings and builds the sentence's training records.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "features/feature_expander.h"
#include "model/crf.h"
#include "platform/messages.h"
#include "modelfile/model_io.h"

namespace {

bool str_less(const char* a, const char* b) { return strcmp(a, b) < 0; }

// The items of a sentence of n tokens, `cells` [n][columns] as the corpus
// reader cut them. The last column is the gold label and is kept whole.
void split_sentence(const std::vector<char*>& cells, int columns, bool real_valued, sentence_items& out) {
    begin_items(out, real_valued);
    const size_t n = cells.size() / columns;
    for (size_t t = 0; t < n; ++t) {
        for (int c = 0; c < columns; ++c) {
            const char* text = cells[t * columns + c];
            add_cell(out, text, strlen(text), c + 1 < columns);
        }
        end_row(out);
    }
}

// base^exponent by multiplication (once per template and position).
int int_power(int base, int exponent) {
    int r = 1;
    while (exponent-- > 0) r *= base;
    return r;
}

}  // namespace

bool CRF::insert_x(char* key, int& id) {
    const size_t len = strlen(key);
    const uint64_t h = feature_table::hash(key, len);
    int found = feature_index.find(key, len, h);
    if (found >= 0) {
        id = found;
        ++feature_freq[id];
        return false;
    }
    char* copy = feature_pool.push_back(key, 0);
    id = (int)parameter_num;
    feature_index.insert(copy, len, h, id);
    feature_freq.resize(id + 1, 0);
    feature_freq[id] = 1;
    return true;
}

void CRF::index_features() {
    feature_index.clear();
    for (const auto& entry : feature_dict) {
        const size_t len = strlen(entry.first);
        feature_index.insert(entry.first, len, feature_table::hash(entry.first, len), entry.second);
    }
}

namespace {

// The first eight bytes of a string, zero-padded, as a big-endian number:
// comparing two prefixes orders the strings as strcmp does, unless they are
// equal.
uint64_t sort_prefix(const char* key) {
    uint64_t p = 0;
    int i = 0;
    for (; i < 8 && key[i]; ++i) p = (p << 8) | (unsigned char)key[i];
    return i == 0 ? 0 : p << (8 * (8 - i));
}

// A feature of the sorted dictionary being built.
struct sort_entry {
    uint64_t prefix;  // sort_prefix(key)
    char* key;
    int id;
};

}  // namespace

void CRF::sort_features() {
    std::vector<sort_entry> entries;  // [features]
    entries.reserve(feature_index.size());
    feature_index.for_each([&](const char* key, int id) {
        entries.push_back(sort_entry{sort_prefix(key), const_cast<char*>(key), id});
    });
    // In strcmp order: by prefix, the rest of the string only on a tie.
    std::sort(entries.begin(), entries.end(), [](const sort_entry& a, const sort_entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return str_less(a.key, b.key);
    });
    feature_dict.clear();
    for (const sort_entry& e : entries) feature_dict.emplace_hint(feature_dict.end(), e.key, e.id);
}

bool CRF::add_x(std::vector<char*>& cells) {
    const int L = tag_num;
    const int n = (int)(cells.size() / col_num);
    if (n == 0) return true;

    // Gold label ids: the whole last column, looked up in the sorted labels.
    std::vector<int>& gold = extraction.gold;  // [n] label id of token t
    gold.resize((size_t)n);
    for (int t = 0; t < n; ++t) {
        const char* label = cells[(size_t)t * col_num + col_num - 1];
        auto at = std::lower_bound(tags.begin(), tags.end(), label, str_less);
        if (at == tags.end() || strcmp(*at, label) != 0) {
            say("label %s not in the training labels\n", label);
            return false;
        }
        gold[t] = (int)(at - tags.begin());
    }

    node* nodes = pools.node_pool.allocate(n);
    sequence seq;
    seq.nodes = nodes;
    seq.node_num = n;
    sequences.push_back(seq);
    for (int t = 0; t < n; ++t) {
        // Tuple id of labels t-order .. t, the oldest most significant.
        int tuple = 0;
        for (int j = order; j >= 0; --j) tuple = tuple * L + (t - j >= 0 ? gold[t - j] : 0);
        nodes[t].label = tuple;
        nodes[t].cliques = nullptr;
        nodes[t].clique_num = 0;
    }

    sentence_items& items = extraction.items;
    split_sentence(cells, col_num, real_valued, items);
    std::vector<int>& pending_ids = extraction.pending_ids;
    std::vector<double>& pending_values = extraction.pending_values;
    std::vector<node*>& clique_nodes = extraction.clique_nodes;
    std::vector<clique*>& position_cliques = extraction.position_cliques;
    pending_ids.clear();
    pending_values.clear();

    // Interns one feature string and adds it to the open group. Feature ids
    // are 32-bit slot numbers, so the slot space must stay below 2^31.
    bool slots_exhausted = false;
    long long slots = 0;  // weight slots of a feature of the template being expanded
    auto add_feature = [&](const std::string& key, double value) {
        // A model file cannot hold longer strings; tagging then finds no such
        // feature either, so leaving it out keeps training and tagging alike.
        if (key.size() > (size_t)max_model_string) {
            ++long_features_left_out;
            return;
        }
        char* text = const_cast<char*>(key.c_str());  // insert_x only reads and copies it
        if (parameter_num + slots > INT_MAX &&
            feature_index.find(text, key.size(), feature_table::hash(text, key.size())) < 0) {
            slots_exhausted = true;
            return;
        }
        int id = 0;
        if (insert_x(text, id)) {
            parameter_num += slots;
            if (freq_thresh > 0) findex_map.resize(parameter_num, 0);
        }
        pending_ids.push_back(id);
        if (real_valued) pending_values.push_back(value);
    };

    for (int t = 0; t < n; ++t) {
        position_cliques.clear();
        for (size_t i = 0; i < templets.size(); ++i) {
            const templet& tp = templets[i];
            if (t + tp.y[0] < 0) continue;  // reaches before the sentence: whole group skipped
            slots = int_power(L, (int)tp.y.size());
            expander.expand(tp, (int)i, t, items, add_feature);
            if (slots_exhausted) {
                say("too many features: their weight slots exceed %d\n", INT_MAX);
                return false;
            }
            if (!tp.last_in_group) continue;
            // Close the group at t: one clique with every pending id.
            clique_nodes.clear();
            int sub_tuple = 0;
            for (int off : tp.y) {
                clique_nodes.push_back(&nodes[t + off]);
                sub_tuple = sub_tuple * L + gold[t + off];
            }
            if (freq_thresh > 0)
                for (int id : pending_ids) ++findex_map[(size_t)id + sub_tuple];
            clique c;
            c.fid_num = (int)pending_ids.size();
            c.fids = pending_ids.empty() ? nullptr : pools.int_pool.push_back(pending_ids.data(), pending_ids.size());
            c.values = (real_valued && !pending_ids.empty())
                           ? pools.double_pool.push_back(pending_values.data(), pending_values.size())
                           : nullptr;
            c.nodes = pools.node_ptr_pool.push_back(clique_nodes.data(), clique_nodes.size());
            c.node_num = (int)clique_nodes.size();
            c.group = tp.group;
            c.label = sub_tuple;
            position_cliques.push_back(pools.clique_pool.push_back(&c, 1));
            pending_ids.clear();
            pending_values.clear();
        }
        if (!position_cliques.empty()) {
            nodes[t].cliques = pools.clique_ptr_pool.push_back(position_cliques.data(), position_cliques.size());
            nodes[t].clique_num = (int)position_cliques.size();
        }
    }
    return true;
}
