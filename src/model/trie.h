#ifndef BRISKO_MODEL_TRIE_H
#define BRISKO_MODEL_TRIE_H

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
//
// Slot s with check 0 is free; check p >= 1 makes s the child of p reached
// by the byte s - base[p]. The child reached by byte 0 (a key's terminating
// zero) is terminal and holds the key's value in its base. Slot 0 is never
// used, slot 1 is the root.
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
    // Children of a node claim their slots before any of them is expanded;
    // expansion is depth-first pre-order with siblings in ascending byte
    // order (an explicit work stack, so key length does not limit it).
    // False when the array could not grow (out of memory, or no slot left
    // below 2^31); the array is then only partly built.
    bool insert(node_t nd, const unsigned char* const* keys, const int* values);

    // Builds the whole array from scratch the way the model writer does:
    // 1,048,576 zero units, root base 1, insertion, then 256 zero units.
    // False, with the trie left empty, when the array could not grow.
    bool build(int key_num, const unsigned char* const* keys, const int* values);

    // Exact-match search; returns the stored id or -1 when absent. Every
    // index is checked against unit_count, so any array is safe to search.
    int lookup(const char* key) const;

    // The steps of a search. child: the slot reached from slot p by byte
    // c, or 0 when there is none (slot 0 is never used); p must be below
    // unit_count. value_at: the value of the key that ends at slot p, or -1.
    uint32_t child(uint32_t p, unsigned char c) const {
        const uint32_t t = (uint32_t)units[p].base + c;
        return t < unit_count && (uint32_t)units[t].check == p ? t : 0;
    }
    int value_at(uint32_t p) const {
        const uint32_t t = child(p, 0);
        return t ? units[t].base : -1;
    }

    // Grows the array by 10% (by at least one unit); the added units are zero.
    // False, with the array as it was, when memory runs out or the array
    // already holds every slot a base can address.
    bool grow();

    // Frees the array and forgets the keys.
    void clear();

private:
    // Grows until `pos` is a valid slot; false when the array cannot grow.
    bool reach(uint32_t pos) {
        while (pos >= unit_count)
            if (!grow()) return false;
        return true;
    }
    // Replaces the array by one of `count` units: the old units copied, the
    // rest zero. False, with the array as it was, when memory runs out.
    bool resize(uint32_t count);
    // Finds the slot offset `base` for children on bytes[0 .. m)
    // (ascending); false when the array cannot grow.
    bool find_base(const unsigned char* bytes, int m, uint32_t& base);
};

#endif
