// The feature string cache the taggers of one test run share (see
// shared_key_cache.h).
#include "tagging/shared_key_cache.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/memory_pages.h"

static_assert(std::is_trivially_default_constructible<std::atomic<uint8_t> >::value,
              "zeroed memory holds empty entries");

namespace {
const uint8_t claimed = 1;
uint8_t ready(size_t size) { return (uint8_t)(size + 2); }
}  // namespace

shared_key_cache::shared_key_cache() {
    // Zeroed pages come from the system as they are touched: a short run
    // pays only for the slots it uses. Without them the taggers walk the
    // trie for every string.
    slots = static_cast<entry*>(calloc(slot_count, sizeof(entry)));
    if (slots) platform::advise_huge_pages(slots, slot_count * sizeof(entry));
}

shared_key_cache::~shared_key_cache() { free(slots); }

int shared_key_cache::find(const double_array_trie& trie, const char* key, size_t size, uint64_t hash) {
    if (!slots || size == 0 || size > max_key) return trie.lookup(key);
    const size_t mask = slot_count - 1;
    for (size_t s = (size_t)hash & mask;; s = (s + 1) & mask) {
        const entry& e = slots[s];
        const uint8_t state = e.state.load(std::memory_order_acquire);
        if (state == 0) break;
        if (state == ready(size) && memcmp(e.text, key, size) == 0) return e.id;
    }
    const int id = trie.lookup(key);
    store(hash, key, size, id);
    return id;
}

void shared_key_cache::store(uint64_t hash, const char* key, size_t size, int id) {
    // At most about half full (the count is checked before the claim, so
    // threads storing at once may pass it by a few), so that every probe
    // meets an empty slot soon.
    if (used.load(std::memory_order_relaxed) >= max_used) return;
    const size_t mask = slot_count - 1;
    for (size_t s = (size_t)hash & mask;; s = (s + 1) & mask) {
        entry& e = slots[s];
        uint8_t state = e.state.load(std::memory_order_acquire);
        if (state == 0 && e.state.compare_exchange_strong(state, claimed, std::memory_order_acquire)) {
            e.id = id;
            memcpy(e.text, key, size);
            e.state.store(ready(size), std::memory_order_release);
            used.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Another thread stored the string meanwhile.
        if (state == ready(size) && memcmp(e.text, key, size) == 0) return;
    }
}
