// The keys of a double-array trie, read back from its units.
#include "modelfile/trie_keys.h"

#include <algorithm>

std::vector<trie_key> trie_keys(const double_array_trie& trie) {
    std::vector<trie_key> out;
    const trie_unit* u = trie.units;
    const uint32_t n = trie.unit_count;
    std::string reversed;  // bytes of the key being read, last first
    for (uint32_t s = 2; s < n; ++s) {
        const int32_t p = u[s].check;
        // A terminal slot is the child of its parent by the byte 0.
        if (p < 1 || (uint32_t)p >= n || (uint32_t)u[p].base != s) continue;
        reversed.clear();
        uint32_t at = (uint32_t)p;
        for (uint32_t steps = 0; at != 1 && steps < n; ++steps) {
            const int32_t parent = u[at].check;
            if (parent < 1 || (uint32_t)parent >= n) break;
            reversed += (char)(unsigned char)(at - (uint32_t)u[parent].base);
            at = (uint32_t)parent;
        }
        out.push_back(trie_key{std::string(reversed.rbegin(), reversed.rend()), u[s].base});
    }
    std::sort(out.begin(), out.end(),
              [](const trie_key& a, const trie_key& b) { return a.key < b.key; });
    return out;
}
