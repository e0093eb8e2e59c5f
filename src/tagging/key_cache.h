#ifndef BRISKO_TAGGING_KEY_CACHE_H
#define BRISKO_TAGGING_KEY_CACHE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/trie.h"
#include "platform/cache_hint.h"

// A tagger's bounded memory of feature string -> feature id (or -1 for a
// string the model does not know) in front of the model's trie. A trie walk
// costs one dependent memory access per byte of the string in an array of
// tens of megabytes; a cached string costs one hash and one 32-byte slot.
// The strings of real text repeat (frequent words and tags), so most
// lookups are answered here. Open addressing with linear probing; the
// table starts at first_slots, doubles whenever it would become more than
// half full, and at max_slots takes no more strings (the ones it holds are
// those seen first). Strings longer than an entry holds always go to the
// trie. The answers are the trie's, whatever is cached.
class key_cache {
public:
    // The id the trie gives `key` [size] (key[size] is 0), and the same
    // with the key's hash_of computed beforehand.
    int find(const double_array_trie& trie, const char* key, size_t size) {
        return find(trie, key, size, hash_of(key, size));
    }
    int find(const double_array_trie& trie, const char* key, size_t size, uint64_t hash);

    // Hash of key [size] as find uses it (any value for an uncached size).
    static uint64_t hash_of(const char* key, size_t size);
    // Asks for the slot where a key of this hash is probed first, so that
    // the lookups of many keys overlap their memory latency.
    void prefetch(uint64_t hash) const {
        if (!slots.empty()) cache_hint(&slots[(size_t)hash & (slots.size() - 1)]);
    }

    size_t cached() const { return used; }  // strings held

    static const size_t max_key = 27;          // longest string an entry holds
    static const size_t first_slots = 4096;    // table size at the first store
    static const size_t max_slots = 1 << 18;   // largest table (8 MiB, 131,072 strings)

private:
    struct entry {
        int32_t id;            // the trie's answer
        uint8_t size;          // bytes of text; 0: empty slot (no key is empty)
        char text[max_key];    // [size] the string
    };
    static_assert(sizeof(entry) == 32, "an entry is half a cache line");

    std::vector<entry> slots;  // [0 or a power of two]
    size_t used = 0;           // non-empty slots

    // Slot of `key`, or the empty slot where it would go.
    size_t probe(uint64_t hash, const char* key, size_t size) const;
    void store(uint64_t hash, const char* key, size_t size, int id);
    void grow();
};

#endif
