// Model compaction: the trie of a final model file without its unused end.
#include "modelfile/model_compact.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "modelfile/model_io.h"

namespace {

const uint32_t tail_units = 256;  // zero units after the last used one, as a build leaves them

// One past the last unit that is not free (slot 1, the root, always counts).
uint32_t used_end(const double_array_trie& trie) {
    uint32_t end = 2;
    for (uint32_t s = 2; s < trie.unit_count; ++s)
        if (trie.units[s].check != 0 || trie.units[s].base != 0) end = s + 1;
    return end;
}

}  // namespace

uint32_t compacted_unit_count(const double_array_trie& trie) {
    const uint32_t end = used_end(trie);
    return end + tail_units < trie.unit_count ? end + tail_units : trie.unit_count;
}

namespace {

uint64_t trie_size(const double_array_trie& trie) { return 8 + (uint64_t)trie.unit_count * 8; }  // two counts, then the units

}  // namespace

bool model_ends_in_trie(const std::string& bytes, const double_array_trie& trie) {
    return trie.units && trie.unit_count >= 2 && bytes.size() >= trie_size(trie);
}

bool compact_model_bytes(const std::string& bytes, const double_array_trie& trie, std::string& out) {
    const uint32_t kept = compacted_unit_count(trie);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* fp = open_memstream(&buffer, &size);
    if (!fp) return false;
    bool ok;
    {
        model_output o(fp);
        o.put_int((int32_t)kept);
        o.put_int(trie.key_count);
        o.put_units(trie.units, kept);
        ok = o.finish();
    }
    // The assignment may throw; the buffer is freed either way.
    std::unique_ptr<char, void (*)(void*)> held(buffer, free);
    if (ok) {
        out.assign(bytes, 0, bytes.size() - (size_t)trie_size(trie));
        out.append(buffer, size);
    }
    return ok;
}
