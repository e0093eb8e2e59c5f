// The tagger's lookup cache gives the trie's answer for every string: known
// and unknown, short and longer than an entry holds, first seen and seen
// again, while the table grows and after it is full.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/trie.h"
#include "tagging/key_cache.h"

namespace {

// "k<i>" for i < known, plus two strings longer than an entry holds.
std::vector<std::string> model_keys(int known) {
    std::vector<std::string> keys;
    for (int i = 0; i < known; ++i) keys.push_back("k" + std::to_string(i));
    keys.push_back(std::string(key_cache::max_key, 'x'));
    keys.push_back(std::string(key_cache::max_key + 1, 'x'));
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

TEST(KeyCache, AnswersAsTheTrieWhileGrowingAndWhenFull) {
    const int known = 1000;
    std::vector<std::string> keys = model_keys(known);
    std::vector<const unsigned char*> ptrs;
    std::vector<int> ids;
    for (size_t i = 0; i < keys.size(); ++i) {
        ptrs.push_back((const unsigned char*)keys[i].c_str());
        ids.push_back((int)i * 3 + 1);
    }
    double_array_trie trie;
    trie.build((int)keys.size(), ptrs.data(), ids.data());

    // More distinct strings than the full table holds, most unknown, asked
    // twice; then the strings at the edge of an entry's size.
    const int distinct = (int)(key_cache::max_slots / 2) + 5000;
    std::vector<std::string> queries;
    for (int round = 0; round < 2; ++round)
        for (int q = 0; q < distinct; ++q) queries.push_back("k" + std::to_string(q));
    for (size_t n : {key_cache::max_key - 1, key_cache::max_key, key_cache::max_key + 1, key_cache::max_key + 2})
        for (int round = 0; round < 2; ++round) queries.push_back(std::string(n, 'x'));

    key_cache cache;
    for (const std::string& q : queries)
        ASSERT_EQ(cache.find(trie, q.c_str(), q.size()), trie.lookup(q.c_str())) << q;
    EXPECT_EQ(cache.cached(), key_cache::max_slots / 2);
    EXPECT_EQ(cache.find(trie, "k7", 2), ids[std::find(keys.begin(), keys.end(), "k7") - keys.begin()]);
    EXPECT_EQ(cache.find(trie, "", 0), trie.lookup(""));
}
