// The tagger's cache of feature string lookups (see key_cache.h).
#include "tagging/key_cache.h"

#include <cstring>

#include "platform/memory_pages.h"
#include "platform/platform.h"

// Eight bytes at a time, each word mixed by a multiply and a shift, the
// length mixed in first.
uint64_t key_cache::hash_of(const char* key, size_t size) {
    if (size > max_key) return 0;
    const uint64_t mul = 0x9e3779b97f4a7c15ull;
    uint64_t h = size * mul;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        memcpy(&w, key + i, 8);
        h = (h ^ w) * mul;
        h ^= h >> 32;
    }
    if (i < size) {
        uint64_t w = 0;  // the last 1 to 7 bytes, first byte lowest
        for (size_t j = i; j < size; ++j) w |= (uint64_t)(unsigned char)key[j] << (8 * (j - i));
        h = (h ^ w) * mul;
        h ^= h >> 32;
    }
    h *= mul;
    return h ^ (h >> 29);
}

size_t key_cache::probe(uint64_t hash, const char* key, size_t size) const {
    const size_t mask = slots.size() - 1;
    for (size_t s = (size_t)hash & mask;; s = (s + 1) & mask) {
        const entry& e = slots[s];
        if (e.size == 0 || (e.size == size && memcmp(e.text, key, size) == 0)) return s;
    }
}

void key_cache::grow() {
    std::vector<entry> old;
    old.swap(slots);
    const size_t count = old.empty() ? first_slots : old.size() * 2;
    slots.reserve(count);
    platform::advise_huge_pages(slots.data(), count * sizeof(entry));
    slots.assign(count, entry{});
    for (const entry& e : old)
        if (e.size) slots[probe(hash_of(e.text, e.size), e.text, e.size)] = e;
}

void key_cache::store(uint64_t hash, const char* key, size_t size, int id) {
    // At most half full, so that every probe meets an empty slot soon.
    if (2 * (used + 1) > slots.size()) {
        if (slots.size() >= max_slots) return;
        grow();
    }
    entry& e = slots[probe(hash, key, size)];
    e.id = id;
    e.size = (uint8_t)size;
    memcpy(e.text, key, size);
    ++used;
}

int key_cache::find(const double_array_trie& trie, const char* key, size_t size, uint64_t hash) {
    if (size == 0 || size > max_key) return trie.lookup(key);
    if (!slots.empty()) {
        const entry& e = slots[probe(hash, key, size)];
        if (e.size) return e.id;
    }
    const int id = trie.lookup(key);
    store(hash, key, size, id);
    return id;
}
