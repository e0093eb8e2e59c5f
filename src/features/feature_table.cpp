// Open-addressing table of feature strings (see feature_table.h).
#include "features/feature_table.h"

#include <cstring>

uint64_t feature_table::hash(const char* key, size_t len) {
    // FNV-1a over the bytes, then a final mix so that the low bits used for
    // the table position depend on every byte.
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < len; ++i) h = (h ^ (unsigned char)key[i]) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

int feature_table::find(const char* key, size_t len, uint64_t h) const {
    if (slots.empty()) return -1;
    const size_t mask = slots.size() - 1;
    const uint32_t check = (uint32_t)(h >> 32);
    for (size_t i = (size_t)h & mask;; i = (i + 1) & mask) {
        const slot& s = slots[i];
        if (!s.key) return -1;
        if (s.check == check && s.len == len && memcmp(s.key, key, len) == 0) return s.id;
    }
}

void feature_table::insert(const char* key, size_t len, uint64_t h, int id) {
    if (2 * (count + 1) > slots.size()) grow();
    const size_t mask = slots.size() - 1;
    size_t i = (size_t)h & mask;
    while (slots[i].key) i = (i + 1) & mask;
    slots[i].key = key;
    slots[i].len = (uint32_t)len;
    slots[i].check = (uint32_t)(h >> 32);
    slots[i].low = (uint32_t)h;
    slots[i].id = id;
    ++count;
}

// Twice the slots (1024 at first), each string placed again by the low
// half of its hash, which the slot keeps: the strings themselves are not
// read.
void feature_table::grow() {
    std::vector<slot> old;
    old.swap(slots);
    const size_t size = old.empty() ? 1024 : 2 * old.size();
    slots.assign(size, slot());
    const size_t mask = slots.size() - 1;
    for (const slot& s : old) {
        if (!s.key) continue;
        size_t i = (size_t)s.low & mask;
        while (slots[i].key) i = (i + 1) & mask;
        slots[i] = s;
    }
}

void feature_table::clear() {
    std::vector<slot>().swap(slots);
    count = 0;
}
