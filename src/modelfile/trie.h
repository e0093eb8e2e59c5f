#ifndef BRISKO_MODELFILE_TRIE_H
#define BRISKO_MODELFILE_TRIE_H

#include <cstdint>

// One slot of the double array: 8 bytes, stored in the model file as is.
struct trie_unit {
    int32_t base;   // inner slot: offset of its children; terminal slot: the key's value
    int32_t check;  // parent slot, 0 when free
};

// Work record of an insertion: keys[key_begin .. key_end) share their first
// `depth` bytes and hang below `slot`.
struct node_t {
    uint32_t key_begin;
    uint32_t key_end;
    uint32_t depth;
    uint32_t slot;
};

// Feature dictionary of a finished model as a double-array trie.
class double_array_trie {
public:
    uint32_t unit_count;    // entries of units
    uint32_t search_start;  // free-slot search starts after this slot (building only)
    int32_t key_count;      // number of keys stored
    trie_unit* units;       // [unit_count] (owned, allocated with new[])

    double_array_trie() : unit_count(0), search_start(0), key_count(0), units(nullptr) {}
    ~double_array_trie() { delete[] units; }
    double_array_trie(const double_array_trie&) = delete;
    double_array_trie& operator=(const double_array_trie&) = delete;

    // Places the sub-trie of `nd` (keys sorted, distinct, unsigned byte order).
    void insert(node_t nd, const unsigned char* const* keys, const int* values);

    // Builds the whole array from scratch the way the model writer does:
    // 1,048,576 zero units, root base 1, insertion, then 256 zero units.
    void build(int key_num, const unsigned char* const* keys, const int* values);

    // Exact-match search; returns the stored id or -1 when absent.
    int lookup(const char* key) const;

    // Grows the array by 10% (at least to `needed` + 1 units).
    void grow();
};

#endif
