#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/feature_dictionary.h"

namespace {

// Keys in an order that is not strcmp order, with a prefix pair, a byte
// above 127 (strcmp compares unsigned bytes) and an empty string.
std::vector<std::string> keys = {"b", "ab", "a", "\xc3\xa9", "", "a\x01", "B"};

std::vector<std::string> order_of(const feature_dictionary& d) {
    std::vector<std::string> out;
    for (const auto& e : d) out.push_back(e.first);
    return out;
}

}  // namespace

TEST(FeatureDictionary, InsertKeepsStrcmpOrderAndFindBisects) {
    std::vector<std::string> store = keys;  // the strings the entries point at
    feature_dictionary d;
    for (size_t i = 0; i < store.size(); ++i) d.insert(&store[i][0], (int)i);
    EXPECT_EQ(order_of(d), (std::vector<std::string>{"", "B", "a", "a\x01", "ab", "b", "\xc3\xa9"}));
    for (size_t i = 0; i < keys.size(); ++i) {
        auto it = d.find(keys[i].c_str());
        ASSERT_NE(it, d.end()) << i;
        EXPECT_EQ(it->second, (int)i);
        EXPECT_EQ(d.count(keys[i].c_str()), 1u);
    }
    EXPECT_EQ(d.find("aa"), d.end());
    EXPECT_EQ(d.count("c"), 0u);

    // A key entered again keeps its place and takes the new id.
    d.insert(&store[0][0], 40);
    EXPECT_EQ(d.size(), keys.size());
    EXPECT_EQ(d.find("b")->second, 40);
}

TEST(FeatureDictionary, KeepIfWalksInOrderAndRenumbers) {
    std::vector<std::string> store = keys;
    feature_dictionary d;
    for (size_t i = 0; i < store.size(); ++i) d.insert(&store[i][0], (int)i);
    std::vector<std::string> walked;
    int next = 0;
    d.keep_if([&](const char* key, int& id) {
        walked.push_back(key);
        if (strlen(key) == 1) return false;
        id = next++;
        return true;
    });
    EXPECT_EQ(walked, (std::vector<std::string>{"", "B", "a", "a\x01", "ab", "b", "\xc3\xa9"}));
    EXPECT_EQ(order_of(d), (std::vector<std::string>{"", "a\x01", "ab", "\xc3\xa9"}));
    int want = 0;
    for (const auto& e : d) EXPECT_EQ(e.second, want++);
    d.clear();
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.find(""), d.end());
}
