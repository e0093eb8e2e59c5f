#ifndef BRISKO_FEATURES_FEATURE_DICTIONARY_H
#define BRISKO_FEATURES_FEATURE_DICTIONARY_H

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// The feature space's dictionary once reading ends: every feature string
// with its id, in strcmp order of the strings (the order the model files
// list them in). One flat sorted array: 16 bytes a feature, walked in order
// by the writer and pruning, searched by bisection. The strings are not
// owned: they live in the corpus's feature pool.
class feature_dictionary {
public:
    using entry = std::pair<char*, int>;  // (feature string, feature id)
    using iterator = std::vector<entry>::iterator;
    using const_iterator = std::vector<entry>::const_iterator;

    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    iterator begin() { return entries.begin(); }
    iterator end() { return entries.end(); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    const entry* data() const { return entries.data(); }  // [size()] in order

    // Empties the dictionary and frees its memory.
    void clear() { std::vector<entry>().swap(entries); }

    // Takes the entries as they are: they must be in strcmp order, each
    // string once.
    void assign_sorted(std::vector<entry>&& sorted) { entries = std::move(sorted); }

    // The entry of `key`, or end().
    const_iterator find(const char* key) const {
        const_iterator it = lower_bound(key);
        return it != entries.end() && strcmp(it->first, key) == 0 ? it : entries.end();
    }
    size_t count(const char* key) const { return find(key) != entries.end() ? 1 : 0; }

    // Enters `key` with `id` at its place in the order, or gives an entry
    // already there the new id. Moves the entries after it: for building
    // small dictionaries one by one; reading fills it with assign_sorted.
    void insert(char* key, int id) {
        iterator it = entries.begin() + (lower_bound(key) - entries.cbegin());
        if (it != entries.end() && strcmp(it->first, key) == 0)
            it->second = id;
        else
            entries.insert(it, entry(key, id));
    }

    // Walks the entries in order, calling keep(key, id) once each; the
    // entries it answers false for leave, the others stay in order with the
    // id as keep left it.
    template <class Keep>
    void keep_if(Keep&& keep) {
        size_t kept = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            if (keep(entries[i].first, entries[i].second)) entries[kept++] = entries[i];
        entries.resize(kept);
    }

private:
    const_iterator lower_bound(const char* key) const {
        return std::lower_bound(entries.begin(), entries.end(), key,
                                [](const entry& e, const char* k) { return strcmp(e.first, k) < 0; });
    }

    std::vector<entry> entries;  // [features] in strcmp order of the strings
};

#endif
