// The tagger's lookup cache gives what the trie gives: for known and unknown
// strings, short and beyond the cached length, on first and repeated
// lookups, with enough strings to evict entries, and after the trie changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "modelfile/trie.h"
#include "tagging/lookup_cache.h"

namespace {

void build(double_array_trie& trie, std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    std::vector<const unsigned char*> ptrs;
    std::vector<int> ids;
    for (size_t i = 0; i < keys.size(); ++i) {
        ptrs.push_back(reinterpret_cast<const unsigned char*>(keys[i].c_str()));
        ids.push_back((int)i * 3 + 1);
    }
    trie.build((int)keys.size(), ptrs.data(), ids.data());
}

}  // namespace

TEST(LookupCache, AgreesWithTheTrie) {
    std::vector<std::string> known, probes;
    for (int i = 0; i < 100000; ++i) known.push_back(std::to_string(i % 19) + ":w" + std::to_string(i * 7919));
    known.push_back(std::string(54, 'a'));  // the longest cached length
    known.push_back(std::string(55, 'a'));  // one beyond
    known.push_back(std::string(300, 'b'));
    double_array_trie trie;
    build(trie, known);
    probes = known;
    for (int i = 0; i < 50000; ++i) probes.push_back("unknown" + std::to_string(i));
    probes.push_back(std::string(54, 'b'));
    probes.push_back("");
    lookup_cache cache;
    for (int round = 0; round < 2; ++round)  // second round: many answers come from the cache
        for (size_t i = 0; i < probes.size(); i += 1 + round) {
            const std::string& p = probes[i];
            ASSERT_EQ(cache.lookup(trie, p.c_str(), p.size()), trie.lookup(p.c_str())) << p;
        }
    // Another trie: nothing stale is answered.
    double_array_trie other;
    build(other, {known[0] + "x", known[1]});
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(cache.lookup(other, probes[i].c_str(), probes[i].size()), other.lookup(probes[i].c_str()));
}
