// The cache the taggers of a test run share gives the trie's answer for
// every string, on many threads at once: while they fill it together, once
// it is full, and for strings longer than an entry holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "model/trie.h"
#include "tagging/key_cache.h"
#include "tagging/shared_key_cache.h"

TEST(SharedKeyCache, ThreadsFillingItTogetherGetTheTriesAnswers) {
    // "k<i>" for i < 1000, and two strings at the edge of an entry's size.
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) keys.push_back("k" + std::to_string(i));
    keys.push_back(std::string(shared_key_cache::max_key, 'x'));
    keys.push_back(std::string(shared_key_cache::max_key + 1, 'x'));
    std::sort(keys.begin(), keys.end());
    std::vector<const unsigned char*> ptrs;
    std::vector<int> ids;
    for (size_t i = 0; i < keys.size(); ++i) {
        ptrs.push_back((const unsigned char*)keys[i].c_str());
        ids.push_back((int)i * 3 + 1);
    }
    double_array_trie trie;
    trie.build((int)keys.size(), ptrs.data(), ids.data());

    // More distinct strings than the table takes, most unknown; every
    // thread asks all of them twice, each thread from another start.
    const int distinct = (int)shared_key_cache::max_used + 3000;
    std::vector<std::string> queries;
    for (int q = 0; q < distinct; ++q) queries.push_back("k" + std::to_string(q));
    for (size_t n : {shared_key_cache::max_key, shared_key_cache::max_key + 1}) queries.push_back(std::string(n, 'x'));
    std::vector<int> expected;
    for (const std::string& q : queries) expected.push_back(trie.lookup(q.c_str()));

    shared_key_cache cache;
    const int threads = 6;
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> team;
    for (int t = 0; t < threads; ++t)
        team.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                for (size_t i = 0; i < queries.size(); ++i) {
                    const size_t k = (i + (size_t)t * queries.size() / threads) % queries.size();
                    const std::string& q = queries[k];
                    if (cache.find(trie, q.c_str(), q.size(), key_cache::hash_of(q.c_str(), q.size())) != expected[k])
                        ++wrong[(size_t)t];
                }
        });
    for (std::thread& t : team) t.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[(size_t)t], 0) << "thread " << t;
    // Full at about half the table: a few more when threads stored at once.
    EXPECT_GE(cache.cached(), shared_key_cache::max_used);
    EXPECT_LE(cache.cached(), shared_key_cache::max_used + threads);
    EXPECT_EQ(cache.find(trie, "", 0, key_cache::hash_of("", 0)), trie.lookup(""));
}
