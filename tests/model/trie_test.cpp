#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "model/trie.h"

namespace {

// Builds a trie from keys (sorted here) with the given ids (parallel to the
// sorted keys).
void build_sorted(double_array_trie& trie, std::vector<std::string>& keys, const std::vector<int>& ids) {
    std::sort(keys.begin(), keys.end());  // std::string orders by unsigned bytes
    std::vector<const unsigned char*> ptrs;
    for (const std::string& k : keys) ptrs.push_back((const unsigned char*)k.c_str());
    trie.build((int)keys.size(), ptrs.data(), ids.data());
}

std::vector<int> ids_for(size_t n, int step) {
    std::vector<int> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back((int)i * step);
    return ids;
}

// Every inner base leaves room for any byte: base + 255 < unit_count.
void expect_bases_in_range(const double_array_trie& trie) {
    for (uint32_t s = 1; s < trie.unit_count; ++s) {
        const trie_unit& u = trie.units[s];
        if (u.check == 0 && s != 1) continue;
        bool terminal = s != 1 && (uint32_t)trie.units[u.check].base == s;
        if (!terminal) {
            ASSERT_LT((uint64_t)(uint32_t)u.base + 255, trie.unit_count) << "slot " << s;
        }
    }
}

}  // namespace

TEST(Trie, PrefixKeysBothFoundNeighboursAbsent) {
    double_array_trie trie;
    std::vector<std::string> keys = {"1:a", "1:ab"};
    build_sorted(trie, keys, {7, 12});
    EXPECT_EQ(trie.lookup("1:a"), 7);
    EXPECT_EQ(trie.lookup("1:ab"), 12);
    for (const char* absent : {"1:", "1:abc", "", "1", "1:b", "2:a"}) EXPECT_EQ(trie.lookup(absent), -1) << absent;
}

TEST(Trie, PlacementOfTwoPrefixKeysIsExact) {
    // Worked by hand from the placement rules: each single-child node takes
    // the first free slot after max(byte, search start); the node with the
    // bytes 0 and 'b' takes base 99; "1:ab"'s terminal lands on slot 100.
    double_array_trie trie;
    std::vector<std::string> keys = {"1:a", "1:ab"};
    build_sorted(trie, keys, {5, 9});
    ASSERT_EQ(trie.unit_count, 1048576u + 256u);
    struct { uint32_t slot; int32_t base, check; } expected[] = {
        {1, 1, 0}, {50, 1, 1}, {59, 1, 50}, {98, 99, 59}, {99, 5, 98}, {100, 9, 197}, {197, 100, 98},
    };
    size_t nonzero = 0;
    for (uint32_t s = 0; s < trie.unit_count; ++s)
        if (trie.units[s].base || trie.units[s].check) ++nonzero;
    EXPECT_EQ(nonzero, sizeof(expected) / sizeof(expected[0]));
    for (auto& e : expected) {
        EXPECT_EQ(trie.units[e.slot].base, e.base) << "slot " << e.slot;
        EXPECT_EQ(trie.units[e.slot].check, e.check) << "slot " << e.slot;
    }
}

TEST(Trie, HighBytesAreUnsigned) {
    double_array_trie trie;
    std::vector<std::string> keys = {"0:z\x01", "0:\xc3\xa9\x01", "0:\xff", "0:\x7f", "0:\x80\x01"};
    build_sorted(trie, keys, ids_for(keys.size(), 3));
    EXPECT_EQ(keys.back(), "0:\xff");  // sorted as unsigned bytes
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(trie.lookup(keys[i].c_str()), (int)i * 3) << i;
    for (const char* absent : {"0:\xc3", "0:\xc3\xa9", "0:\xfe", "0:\x80"}) EXPECT_EQ(trie.lookup(absent), -1);
    expect_bases_in_range(trie);
}

TEST(Trie, EmptyDictionary) {
    double_array_trie trie;
    trie.build(0, nullptr, nullptr);
    ASSERT_EQ(trie.unit_count, 1048576u + 256u);
    EXPECT_EQ(trie.key_count, 0);
    EXPECT_EQ(trie.units[1].base, 1);
    EXPECT_EQ(trie.units[1].check, 0);
    for (uint32_t s = 0; s < trie.unit_count; ++s)
        if (s != 1) {
            ASSERT_TRUE(trie.units[s].base == 0 && trie.units[s].check == 0) << s;
        }
    for (const char* absent : {"", "0:", "1:a", "\x01"}) EXPECT_EQ(trie.lookup(absent), -1);
}

TEST(Trie, SingleKeyEndsWithZeroTail) {
    double_array_trie trie;
    std::vector<std::string> keys = {"3:"};
    build_sorted(trie, keys, {42});
    EXPECT_EQ(trie.lookup("3:"), 42);
    EXPECT_EQ(trie.lookup("3"), -1);
    EXPECT_EQ(trie.units[52].check, 1);  // the root's single child, on byte '3' = 51
    for (uint32_t s = trie.unit_count - 256; s < trie.unit_count; ++s)
        ASSERT_TRUE(trie.units[s].base == 0 && trie.units[s].check == 0);
    expect_bases_in_range(trie);
}

TEST(Trie, GrowsPastInitialArrayAndKeepsEveryKey) {
    // 120,000 keys with unique 16-byte tails need well over 1,048,576 slots.
    std::vector<std::string> keys;
    for (int i = 0; i < 120000; ++i) {
        char buf[64];
        snprintf(buf, sizeof(buf), "%d:w%07d\x01tail-%09d", i % 7, i * 7919 % 1000003, i);
        keys.push_back(buf);
    }
    double_array_trie trie;
    std::vector<int> ids = ids_for(keys.size(), 2);
    build_sorted(trie, keys, ids);
    ASSERT_GT(trie.unit_count, 1048576u + 256u);
    // The count before the tail is one of the 10% steps from 1,048,576.
    uint32_t steps = 1048576;
    while (steps < trie.unit_count - 256) steps = (uint32_t)((double)steps * 1.1);
    EXPECT_EQ(steps, trie.unit_count - 256);
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(trie.lookup(keys[i].c_str()), ids[i]) << keys[i];
    EXPECT_EQ(trie.lookup("0:w"), -1);
    EXPECT_EQ(trie.lookup((keys[5] + "x").c_str()), -1);
    expect_bases_in_range(trie);
}

TEST(Trie, SameInputGivesIdenticalUnits) {
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i) keys.push_back(std::to_string(i % 5) + ":" + std::to_string(i * 31 % 977) + "\x01" + std::to_string(i));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::string> copy = keys;
    double_array_trie a, b;
    std::vector<int> ids = ids_for(keys.size(), 5);
    build_sorted(a, keys, ids);
    build_sorted(b, copy, ids);
    ASSERT_EQ(a.unit_count, b.unit_count);
    EXPECT_EQ(memcmp(a.units, b.units, (size_t)a.unit_count * sizeof(trie_unit)), 0);
    // Rebuilding in place gives the same array again.
    build_sorted(a, keys, ids);
    EXPECT_EQ(memcmp(a.units, b.units, (size_t)a.unit_count * sizeof(trie_unit)), 0);
}

TEST(Trie, LookupStaysInsideHostileArray) {
    // Bases and checks pointing anywhere, including at the last slots and
    // beyond: lookups must only ever answer, never read outside the array.
    const uint32_t n = 300;
    double_array_trie trie;
    trie.units = new trie_unit[n];
    trie.unit_count = n;
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 200; ++round) {
        for (uint32_t s = 0; s < n; ++s) {
            uint32_t r = next();
            trie.units[s].base = (int32_t)(r % 7 == 0 ? r : r % (n + 20)) - (r % 11 == 0 ? 400 : 0);
            trie.units[s].check = (int32_t)(next() % (n / 4));
        }
        for (int q = 0; q < 50; ++q) {
            char key[8];
            for (int j = 0; j < 7; ++j) key[j] = (char)(1 + next() % 255);
            key[next() % 8] = 0;
            key[7] = 0;
            // The answer is -1 or a value stored in the array, and the same
            // as a walk that checks every index in 64-bit arithmetic.
            const int got = trie.lookup(key);
            int64_t p = 1;
            int expected = -1;
            for (size_t j = 0;; ++j) {
                const unsigned char c = (unsigned char)key[j];
                const int64_t t = (int64_t)(uint32_t)trie.units[p].base + c;
                if (t >= (int64_t)n || trie.units[t].check != (int32_t)p || t == 0) break;
                if (c == 0) {
                    expected = trie.units[t].base;
                    break;
                }
                p = t;
            }
            EXPECT_EQ(got, expected) << "round " << round << " query " << q;
            if (got != -1) {
                bool stored = false;
                for (uint32_t s = 0; s < n && !stored; ++s) stored = trie.units[s].base == got;
                EXPECT_TRUE(stored) << got;
            }
        }
    }
}
