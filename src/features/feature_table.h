#ifndef BRISKO_FEATURES_FEATURE_TABLE_H
#define BRISKO_FEATURES_FEATURE_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/cache_hint.h"

// Feature strings -> feature ids while a corpus is read: open addressing with
// linear probing over a power-of-two table, at most half full. The strings
// are not owned; they must stay valid while they are in the table.
class feature_table {
public:
    static uint64_t hash(const char* key, size_t len);

    // Id of the string key[0 .. len-1] (hash h), or -1.
    int find(const char* key, size_t len, uint64_t h) const;
    // Asks for the slot where the search for hash h starts, ahead of find.
    void prefetch(uint64_t h) const {
        if (!slots.empty()) cache_hint(&slots[(size_t)h & (slots.size() - 1)]);
    }
    // Adds a zero-terminated string of length len, hash h, that is not in the table.
    void insert(const char* key, size_t len, uint64_t h, int id);

    size_t size() const { return count; }
    // Every (string, id), in table order.
    template <class Visit>
    void for_each(Visit visit) const {
        for (const slot& s : slots)
            if (s.key) visit(s.key, s.id);
    }
    // Empties the table and frees its storage.
    void clear();

private:
    struct slot {
        const char* key = nullptr;  // null when free
        uint32_t len = 0;           // string length
        uint32_t check = 0;         // high half of the hash
        uint32_t low = 0;           // low half of the hash: the place, when the table grows
        int id = -1;
    };
    std::vector<slot> slots;  // [power of two] or empty
    size_t count = 0;

    void grow();
};

#endif
