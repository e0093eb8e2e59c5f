#ifndef BRISKO_TAGGING_LOOKUP_CACHE_H
#define BRISKO_TAGGING_LOOKUP_CACHE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modelfile/trie.h"

// Recent feature-string lookups of one tagger: a direct-mapped table of
// 2^16 entries of 64 bytes (4 MiB), each a string of at most 54 bytes with the id the
// trie gave it (-1 for strings the model does not know). Longer strings go
// to the trie every time. Words repeat, so most lookups of running text are
// answered from here instead of walking the trie byte by byte through
// memory that is not in the cache.
class lookup_cache {
public:
    // The id trie.lookup(key) gives (key zero-terminated, len its length).
    int lookup(const double_array_trie& trie, const char* key, size_t len);

private:
    static const int bits = 16;
    static const size_t max_len = 54;
    struct entry {
        uint32_t check;  // high half of the string's hash
        int32_t id;
        uint8_t len;     // string length, or 255 when the entry is empty
        char text[55];   // [len] the string's bytes
    };
    std::vector<entry> entries;              // [2^bits], allocated on first use
    // The trie the entries came from: its units, their count and its key count.
    const trie_unit* source = nullptr;
    uint32_t source_units = 0;
    int32_t source_keys = 0;
};

#endif
