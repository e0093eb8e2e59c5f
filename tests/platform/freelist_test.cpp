#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/freelist.h"

TEST(Freelist, NewPoolIsEmptyAndReleased) {
    freelist<int> pool(16);
    EXPECT_TRUE(pool.blocks.empty());
    EXPECT_EQ(pool.used, 0u);
    EXPECT_EQ(pool.current, 0u);
    EXPECT_TRUE(pool.released);
    pool.clear();  // nothing handed out: nothing to do
    EXPECT_TRUE(pool.blocks.empty());
    EXPECT_TRUE(pool.released);
}

TEST(Freelist, LengthPolicies) {
    EXPECT_EQ(length<int>()(nullptr, 0), 1u);
    EXPECT_EQ(length<int>()(nullptr, 7), 7u);
    EXPECT_EQ(str_length()("abc", 0), 4u);
    EXPECT_EQ(str_length()("abc", 2), 2u);
    EXPECT_EQ(str_length()("", 0), 1u);
}

TEST(Freelist, StringTakesLengthPlusOneInFreshLabelBlock) {
    freelist<char, str_length> pool(256);
    char* s = pool.push_back("B-NP", 0);
    EXPECT_STREQ(s, "B-NP");
    ASSERT_EQ(pool.blocks.size(), 1u);
    EXPECT_EQ(s, pool.blocks[0]);
    EXPECT_EQ(pool.used, 5u);
    EXPECT_FALSE(pool.released);
    char* t = pool.push_back("abc", 0);
    EXPECT_EQ(t, pool.blocks[0] + 5);
    EXPECT_EQ(pool.used, 9u);
}

TEST(Freelist, RunNeverEndsAtLastElementOfBlock) {
    struct { size_t used_before; size_t request; bool next_block; } cases[] = {
        {250, 5, false}, {250, 6, true}, {0, 255, false}, {1, 255, true}, {255, 1, true}, {254, 1, false},
    };
    for (const auto& c : cases) {
        freelist<char> pool(256);
        if (c.used_before) pool.push_back(nullptr, c.used_before);
        char* run = pool.push_back(nullptr, c.request);
        ASSERT_EQ(pool.blocks.size(), c.next_block ? 2u : 1u) << c.used_before << "+" << c.request;
        EXPECT_EQ(run, pool.blocks.back() + (c.next_block ? 0 : c.used_before));
        EXPECT_EQ(pool.used, c.next_block ? c.request : c.used_before + c.request);
        EXPECT_EQ(pool.current, c.next_block ? 1u : 0u);
    }
}

TEST(Freelist, NullDataGivesZeroedElements) {
    freelist<double> pool(64);
    double* a = pool.push_back(nullptr, 5);
    for (int i = 0; i < 5; ++i) a[i] = 7.0;
    pool.reset();
    double* b = pool.push_back(nullptr, 3);  // overwrites a's first three elements
    EXPECT_EQ(b, a);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i], 0.0);
    EXPECT_EQ(a[3], 7.0);
    int data[3] = {4, 5, 6};
    freelist<int> ints(64);
    int* c = ints.push_back(data, 3);
    EXPECT_EQ(c[0] + c[1] * 10 + c[2] * 100, 654);
    int* one = ints.push_back(nullptr, 0);  // count 0 still places one element
    EXPECT_EQ(one, c + 3);
    EXPECT_EQ(*one, 0);
    EXPECT_EQ(ints.used, 4u);
}

TEST(Freelist, ResetReusesBlocksInOrder) {
    freelist<int> pool(10);
    int* first = pool.allocate(6);
    int* second = pool.allocate(6);  // 6 + 6 >= 10: second block
    int* third = pool.allocate(6);   // third block
    ASSERT_EQ(pool.blocks.size(), 3u);
    EXPECT_EQ(second, pool.blocks[1]);
    EXPECT_EQ(third, pool.blocks[2]);
    pool.reset();
    EXPECT_EQ(pool.used, 0u);
    EXPECT_EQ(pool.current, 0u);
    EXPECT_EQ(pool.allocate(2), first);
    EXPECT_EQ(pool.allocate(8), pool.blocks[1]);
    EXPECT_EQ(pool.allocate(9), pool.blocks[2]);
    EXPECT_EQ(pool.blocks.size(), 3u);  // nothing new until all blocks were used again
    pool.allocate(9);
    EXPECT_EQ(pool.blocks.size(), 4u);
}

TEST(Freelist, ClearFreesAndPoolIsReusable) {
    freelist<char, str_length> pool(8);
    pool.push_back("abcdef", 0);
    pool.push_back("xy", 0);
    pool.push_back(std::string(20, 'z').c_str(), 0);  // oversize
    pool.clear();
    EXPECT_TRUE(pool.blocks.empty());
    EXPECT_TRUE(pool.released);
    EXPECT_EQ(pool.used, 0u);
    EXPECT_EQ(pool.current, 0u);
    pool.clear();  // a second clear frees nothing twice
    EXPECT_STREQ(pool.push_back("ok", 0), "ok");
    EXPECT_EQ(pool.blocks.size(), 1u);
}  // destroying a used pool frees it once

TEST(Freelist, OversizeRequestsAreServedWhole) {
    // A 300-character label in a 256-element label pool, a 10,000-character
    // cell in the 8192-element sentence pool, 9,000 nodes of 8192 per block.
    struct { size_t block; size_t request; } cases[] = {{256, 255}, {256, 256}, {256, 300}, {8192, 10000}, {8192, 9000}};
    for (const auto& c : cases) {
        freelist<char, str_length> pool(c.block);
        char* before = pool.push_back("ab", 0);
        std::string text(c.request, 'q');
        text[c.request / 2] = 'm';
        char* run = pool.push_back(text.c_str(), 0);
        EXPECT_EQ(std::string(run), text) << c.request;
        char* after = pool.push_back("cd", 0);
        EXPECT_STREQ(before, "ab");
        EXPECT_STREQ(after, "cd");
        EXPECT_EQ(std::string(run), text);  // neighbours did not overlap it
    }
}

TEST(Freelist, OversizeRunsReusedAfterResetWithoutOverlap) {
    freelist<int> pool(100);
    int* big1 = pool.allocate(500);
    int* big2 = pool.allocate(200);
    EXPECT_NE(big1, big2);
    pool.reset();
    // Same or smaller sizes reuse the dedicated blocks in order.
    EXPECT_EQ(pool.allocate(400), big1);
    EXPECT_EQ(pool.allocate(200), big2);
    int* big3 = pool.allocate(1000);
    EXPECT_NE(big3, big1);
    EXPECT_NE(big3, big2);
    for (int i = 0; i < 1000; ++i) big3[i] = i;
    for (int i = 0; i < 400; ++i) big1[i] = -1;
    EXPECT_EQ(big3[999], 999);
}

// After reset, runs handed out earlier stay readable memory until clear;
// a larger oversize request must not free the dedicated block they live in.
TEST(Freelist, OversizeRunStaysReadableAfterResetAndLargerRequest) {
    freelist<int> pool(100);
    int* old_run = pool.allocate(150);
    for (int i = 0; i < 150; ++i) old_run[i] = i;
    pool.reset();
    int* bigger = pool.allocate(5000);
    for (int i = 0; i < 5000; ++i) bigger[i] = -7;
    long sum = 0;
    for (int i = 0; i < 150; ++i) sum += old_run[i];
    EXPECT_EQ(sum, 149 * 150 / 2);
}

// An empty request on a fresh pool opens a block; the pool then holds a
// block and must free it when destroyed.
TEST(Freelist, EmptyRequestOpeningBlockMarksPoolHeld) {
    freelist<int> pool(16);
    pool.allocate(0);
    EXPECT_EQ(pool.blocks.size(), 1u);
    EXPECT_FALSE(pool.released);
}
