// Double-array trie of the feature dictionary: building and lookup.
#include "model/trie.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>


namespace {

const uint32_t initial_units = 1048576;  // starting array of a build (8 MiB)
const uint32_t tail_units = 256;         // zero units after the last placement
const uint32_t max_units = 0x7fffffffu;  // bases are int32, so slots stay below 2^31

}  // namespace

bool double_array_trie::resize(uint32_t count) {
    trie_unit* fresh = new (std::nothrow) trie_unit[count];
    if (!fresh) return false;
    uint32_t kept = count < unit_count ? count : unit_count;
    if (kept) memcpy(fresh, units, (size_t)kept * sizeof(trie_unit));
    memset(fresh + kept, 0, (size_t)(count - kept) * sizeof(trie_unit));
    delete[] units;
    units = fresh;
    unit_count = count;
    return true;
}

bool double_array_trie::grow() {
    double wanted = (double)unit_count * 1.1;
    if (wanted > (double)max_units) {
        if (unit_count >= max_units) return false;  // no slot left to address
        wanted = (double)max_units;
    }
    uint32_t count = (uint32_t)wanted;
    if (count <= unit_count) count = unit_count + 1;  // tiny arrays: 10% rounds to nothing
    return resize(count);
}

void double_array_trie::clear() {
    delete[] units;
    units = nullptr;
    unit_count = 0;
    search_start = 0;
    key_count = 0;
}

bool double_array_trie::find_base(const unsigned char* bytes, int m, uint32_t& base) {
    const uint32_t first = bytes[0];
    const uint32_t span = bytes[m - 1] - first;
    uint32_t pos = first > search_start ? first : search_start;
    if (!reach(pos)) return false;
    bool seen_free = false;  // a free slot was met in this search
    uint32_t occupied = 0;   // occupied slots met after the first free one
    for (;;) {
        ++pos;
        if (!reach(pos)) return false;
        if (units[pos].check != 0) {
            if (seen_free) ++occupied;
            continue;
        }
        if (!seen_free) {
            seen_free = true;
            search_start = pos;
        }
        if (!reach(pos + span)) return false;
        int k = 1;
        while (k < m && units[pos + bytes[k] - first].check == 0) ++k;
        if (k == m) break;
    }
    // Skip a densely packed region next time.
    if ((double)occupied / (double)(pos - search_start + 1) > 0.95) search_start = pos;
    base = pos - first;
    return true;
}

bool double_array_trie::insert(node_t nd, const unsigned char* const* keys, const int* values) {
    std::vector<node_t> work;  // nodes still to expand; the next one on top
    work.push_back(nd);
    unsigned char bytes[256];  // distinct bytes at the node's depth, ascending
    node_t children[256];      // [m] child records of the node being placed
    while (!work.empty()) {
        node_t cur = work.back();
        work.pop_back();
        const uint32_t d = cur.depth;

        // Reached through a key's terminating zero: store its value.
        if (d > 0 && keys[cur.key_begin][d - 1] == 0) {
            units[cur.slot].base = values[cur.key_begin];
            continue;
        }

        // Runs of keys sharing the byte at depth d, in ascending byte order.
        int m = 0;
        for (uint32_t i = cur.key_begin; i < cur.key_end; ++i) {
            unsigned char c = keys[i][d];
            if (m > 0 && c == bytes[m - 1]) continue;
            if (m > 0) children[m - 1].key_end = i;
            bytes[m] = c;
            children[m] = node_t{i, cur.key_end, d + 1, 0};
            ++m;
        }

        uint32_t begin;
        if (!find_base(bytes, m, begin)) return false;
        units[cur.slot].base = (int32_t)begin;
        for (int k = 0; k < m; ++k) {
            children[k].slot = begin + bytes[k];
            units[children[k].slot].check = (int32_t)cur.slot;
        }
        for (int k = m - 1; k >= 0; --k) work.push_back(children[k]);
    }
    return true;
}

bool double_array_trie::build(int key_num, const unsigned char* const* keys, const int* values) {
    clear();
    bool built = resize(initial_units);
    if (built) {
        search_start = 1;
        units[1].base = 1;
        key_count = key_num;
        if (key_num > 0) built = insert(node_t{0, (uint32_t)key_num, 0, 1}, keys, values);
    }
    built = built && resize(unit_count + tail_units);
    if (!built) clear();
    return built;
}

int double_array_trie::lookup(const char* key) const {
    if (unit_count < 2) return -1;
    uint32_t p = 1;
    for (const unsigned char* s = (const unsigned char*)key; *s; ++s)
        if (!(p = child(p, *s))) return -1;
    return value_at(p);
}
