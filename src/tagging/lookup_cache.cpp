// Direct-mapped cache of feature-string lookups (see lookup_cache.h).
#include "tagging/lookup_cache.h"

#include <cstring>

#include "features/feature_table.h"

int lookup_cache::lookup(const double_array_trie& trie, const char* key, size_t len) {
    if (len > max_len) return trie.lookup(key);
    // Ids hold only for the trie that gave them, so a difference in any of the three resets all
    // 65536 entries.
    if (source != trie.units || source_units != trie.unit_count || source_keys != trie.key_count) {
        // First use, or another trie: forget everything.
        entry empty;
        empty.check = 0;
        empty.id = -1;
        // No key matches 255, since those over 54 bytes have already gone to the trie.
        empty.len = 255;
        entries.assign((size_t)1 << bits, empty);
        source = trie.units;
        source_units = trie.unit_count;
        source_keys = trie.key_count;
    }
    const uint64_t h = feature_table::hash(key, len);
    entry& e = entries[h & (((size_t)1 << bits) - 1)];
    const uint32_t check = (uint32_t)(h >> 32);
    // Length and check screen cheaply; memcmp decides.
    if (e.len == len && e.check == check && memcmp(e.text, key, len) == 0) return e.id;
    // A miss overwrites whatever string held the slot.
    e.id = trie.lookup(key);
    e.check = check;
    e.len = (uint8_t)len;
    memcpy(e.text, key, len);
    return e.id;
}
