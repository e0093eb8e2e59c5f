// Feature extraction: enters the scanned feature strings of a training
// sentence in the dictionary (features/sentence_scan.h does the expansion
// and the lookups) and builds the sentence's training records; the sorted
// dictionary at the end of reading.
#include "features/corpus_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "features/feature_expander.h"
#include "features/sentence_scan.h"
#include "model/int_power.h"
#include "platform/cache_hint.h"
#include "platform/messages.h"
#include "modelfile/model_io.h"
#include "platform/parallel_team.h"

namespace {

bool str_less(const char* a, const char* b) { return strcmp(a, b) < 0; }

}  // namespace

bool corpus_reader::insert_x(const char* key, size_t len, uint64_t h, int& id) {
    int found = corpus.feature_index.find(key, len, h);
    if (found >= 0) {
        id = found;
        ++corpus.feature_freq[id];
        return false;
    }
    char* copy = corpus.feature_pool.push_back(key, len + 1);
    id = (int)model.parameter_num;
    corpus.feature_index.insert(copy, len, h, id);
    corpus.feature_freq.resize(id + 1, 0);
    corpus.feature_freq[id] = 1;
    return true;
}

void corpus_reader::index_features() {
    corpus.feature_index.clear();
    for (const auto& entry : corpus.feature_dict) {
        const size_t len = strlen(entry.first);
        corpus.feature_index.insert(entry.first, len, feature_table::hash(entry.first, len), entry.second);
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

// In strcmp order: by prefix, the rest of the string only on a tie.
bool entry_less(const sort_entry& a, const sort_entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return str_less(a.key, b.key);
}

// Sorts the entries on the team: each part sorts a slice, then neighbouring
// slices are merged pairwise, round by round. The strings are distinct, so
// the order is the same for any number of parts.
void sort_entries(std::vector<sort_entry>& entries, parallel_team* team) {
    const int parts = team && team->parts > 1 ? team->parts : 1;  // as parallel::for_parts deals them
    std::vector<size_t> cut((size_t)parts + 1);                   // [parts + 1] slice bounds
    for (int p = 0; p <= parts; ++p) cut[(size_t)p] = entries.size() * (size_t)p / (size_t)parts;
    auto at = [&](int p) { return entries.begin() + (std::ptrdiff_t)cut[(size_t)std::min(p, parts)]; };
    parallel::for_parts(team, [&](int part, int) { std::sort(at(part), at(part + 1), entry_less); });
    for (int width = 1; width < parts; width *= 2)
        parallel::for_parts(team, [&](int part, int) {
            if (part % (2 * width) == 0 && part + width < parts)
                std::inplace_merge(at(part), at(part + width), at(part + 2 * width), entry_less);
        });
}

}  // namespace

void corpus_reader::sort_features(parallel_team* team) {
    std::vector<sort_entry> entries;  // [features]
    entries.reserve(corpus.feature_index.size());
    corpus.feature_index.for_each([&](const char* key, int id) {
        entries.push_back(sort_entry{sort_prefix(key), const_cast<char*>(key), id});
    });
    sort_entries(entries, team);
    corpus.feature_dict.clear();
    std::vector<feature_dictionary::entry> sorted;  // [features] in strcmp order
    sorted.reserve(entries.size());
    for (const sort_entry& e : entries) sorted.emplace_back(e.key, e.id);
    corpus.feature_dict.assign_sorted(std::move(sorted));
}

bool corpus_reader::add_x(std::vector<char*>& cells) {
    scan_output& scan = corpus.extraction.scan;
    scan.clear();
    scan_sentence(scan_settings(), cells.data(), cells.size(), corpus.extraction.items, corpus.expander, scan);
    return add_scanned(scan, 0);
}

scan_context corpus_reader::scan_settings() const {
    return scan_context{&model.templets, &model.tags, &corpus.feature_index, model.col_num, model.real_valued,
                        (size_t)max_model_string};
}

namespace {

// Features ahead of the one being entered whose memory is asked for.
const int refs_ahead = 64;

}  // namespace

bool corpus_reader::add_scanned(const scan_output& scan, size_t index) {
    const scanned_sentence& scanned = scan.sentences[index];
    if (scanned.unknown_label) {
        say("label %s not in the training labels\n", scanned.unknown_label);
        return false;
    }
    corpus.long_features_left_out += scanned.long_features;
    const int L = model.tag_num;
    const int n = scanned.tokens;
    if (n == 0) return true;
    const int* gold = scan.gold.data() + scanned.first_gold;  // [n] label id of token t

    record_pools& pools = corpus.pools;
    node* nodes = pools.node_pool.allocate(n);
    sequence seq;
    seq.nodes = nodes;
    seq.node_num = n;
    corpus.sequences.push_back(seq);
    for (int t = 0; t < n; ++t) {
        // Tuple id of labels t-order .. t, the oldest most significant.
        int tuple = 0;
        for (int j = model.order; j >= 0; --j) tuple = tuple * L + (t - j >= 0 ? gold[t - j] : 0);
        nodes[t].label = tuple;
        nodes[t].cliques = nullptr;
        nodes[t].clique_num = 0;
    }

    training_corpus::extraction_storage& extraction = corpus.extraction;
    std::vector<int>& pending_ids = extraction.pending_ids;
    std::vector<double>& pending_values = extraction.pending_values;
    std::vector<node*>& clique_nodes = extraction.clique_nodes;
    std::vector<clique*>& position_cliques = extraction.position_cliques;
    std::vector<int>& feature_freq = corpus.feature_freq;
    std::vector<int>& findex_map = corpus.findex_map;
    feature_table& feature_index = corpus.feature_index;
    const std::vector<templet>& templets = model.templets;
    long long& parameter_num = model.parameter_num;
    const int freq_thresh = settings.freq_thresh;
    const bool real_valued = model.real_valued;
    pending_ids.clear();
    pending_values.clear();

    // Feature ids are 32-bit slot numbers, so the slot space must stay
    // below 2^31: a string that is new needs room for its slots.
    const feature_ref* ref = scan.refs.data() + scanned.first_ref;
    const feature_ref* refs_end = scan.refs.data() + scan.refs.size();
    // The counts and table slots of the features a few ahead are asked for
    // early: both lie far apart in large tables, a cache miss each.
    auto ask_ahead = [&](const feature_ref* r) {
        if (r >= refs_end) return;
        if (r->id >= 0)
            cache_hint(&feature_freq[r->id]);
        else
            feature_index.prefetch(r->hash);
    };
    const uint32_t* ref_count = scan.ref_counts.data() + scanned.first_count;
    for (int t = 0; t < n; ++t) {
        position_cliques.clear();
        for (size_t i = 0; i < templets.size(); ++i) {
            const templet& tp = templets[i];
            if (t + tp.y[0] < 0) continue;  // reaches before the sentence: whole group skipped
            const long long slots = int_power(L, tp.y.size());  // weight slots of one feature
            for (const feature_ref* end = ref + *ref_count++; ref < end; ++ref) {
                ask_ahead(ref + refs_ahead);
                int id = ref->id;
                if (id >= 0) {
                    ++feature_freq[id];
                } else {
                    const char* text = scan.text.data() + ref->offset;
                    if (parameter_num + slots > INT_MAX && feature_index.find(text, ref->size, ref->hash) < 0) {
                        say("too many features: their weight slots exceed %d\n", INT_MAX);
                        return false;
                    }
                    if (insert_x(text, ref->size, ref->hash, id)) {
                        parameter_num += slots;
                        if (freq_thresh > 0) findex_map.resize(parameter_num, 0);
                    }
                }
                pending_ids.push_back(id);
                if (real_valued) pending_values.push_back(ref->value);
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
