#ifndef BRISKO_TAGGING_SHARED_KEY_CACHE_H
#define BRISKO_TAGGING_SHARED_KEY_CACHE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "model/trie.h"
#include "platform/cache_hint.h"
#include "tagging/key_cache.h"

// The taggers of one test run share this memory of feature string ->
// feature id (or -1), in front of the model's trie, as one tagger keeps its
// own key_cache. Shared, a string that any thread has looked up is known to
// all: the threads of a run see every frequent string, and each would
// otherwise walk the trie for it once more. The table has a fixed size and
// only takes strings, never changes or drops one: a slot is claimed with
// one compare-and-swap, written, then published by a release store of its
// state, which readers load with acquire before they read the slot. A
// reader that meets a slot still being written goes on probing; at worst a
// string is then stored twice, with the same id. At half full it takes no
// more strings (those it holds are the first seen). The answers are the
// trie's, whatever is cached and whichever thread stored it.
class shared_key_cache {
public:
    shared_key_cache();
    ~shared_key_cache();
    shared_key_cache(const shared_key_cache&) = delete;
    shared_key_cache& operator=(const shared_key_cache&) = delete;

    // The id the trie gives `key` [size] (key[size] is 0); `hash` is
    // key_cache::hash_of(key, size). Any number of threads at once.
    int find(const double_array_trie& trie, const char* key, size_t size, uint64_t hash);

    // Asks for the slot where a key of this hash is probed first.
    void prefetch(uint64_t hash) const {
        if (slots) cache_hint(&slots[(size_t)hash & (slot_count - 1)]);
    }

    size_t cached() const { return used.load(std::memory_order_relaxed); }  // strings held

    // Longest string an entry holds: the longest key_cache::hash_of hashes.
    static constexpr size_t max_key = key_cache::max_key;
    static constexpr size_t slot_count = 1 << 18;    // 8 MiB
    static constexpr size_t max_used = slot_count / 2;

private:
    // state: 0 empty; 1 claimed, being written; otherwise size + 2, with
    // text and id written before it was stored.
    struct entry {
        std::atomic<uint8_t> state;
        char text[max_key];  // [size] the string
        int32_t id;
    };
    static_assert(sizeof(entry) == 32, "an entry is half a cache line");

    entry* slots;  // [slot_count] zeroed: every slot empty; null when it could not be had
    std::atomic<size_t> used{0};

    void store(uint64_t hash, const char* key, size_t size, int id);
};

#endif
