// The helper team and the loops split over it: every element exactly once,
// and a dot product whose bits do not depend on the team.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "training/block_dot.h"

TEST(ParallelFor, RangesCoverEveryElementOnce) {
    for (int threads : {1, 2, 3, 15}) {
        parallel_team team;
        team.start(threads);
        EXPECT_EQ(team.parts, threads);
        team.grain = 8;
        team.min_split = 1;
        for (size_t n : {0u, 1u, 7u, 8u, 9u, 100u, 4099u}) {
            SCOPED_TRACE(testing::Message() << "threads " << threads << " n " << n);
            std::vector<int> seen(n, 0);  // [n] times each element was visited
            parallel::for_ranges(&team, n, [&](size_t begin, size_t end) {
                EXPECT_EQ(begin % 8, 0u);
                for (size_t i = begin; i < end; ++i) ++seen[i];
            });
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], 1) << i;
            // Blocks: each visited once with its own index.
            std::vector<int> blocks(parallel::dot_blocks(n), 0);
            parallel::for_blocks(&team, n, [&](size_t b, size_t begin, size_t end) {
                EXPECT_EQ(begin, b * parallel::dot_block);
                EXPECT_EQ(end, std::min(n, begin + parallel::dot_block));
                ++blocks[b];
            });
            for (int count : blocks) ASSERT_EQ(count, 1);
        }
    }
}

TEST(ParallelFor, SerialLoopRunsOnceOnTheCallerBesideTheSplitLoop) {
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        parallel_team team;
        team.start(threads);
        team.grain = 8;
        team.min_split = 1;
        const size_t n = 1001;
        std::vector<int> seen(n, 0);  // [n] times each element was visited
        int serial_calls = 0;
        std::thread::id serial_thread;
        parallel::run_beside(
            &team, n,
            [&] {
                ++serial_calls;
                serial_thread = std::this_thread::get_id();
            },
            [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) ++seen[i];
            });
        EXPECT_EQ(serial_calls, 1);
        EXPECT_EQ(serial_thread, std::this_thread::get_id());
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], 1) << i;
    }
}

TEST(ParallelFor, OnePartRunsOnTheCallingThread) {
    parallel_team team;
    team.start(1);
    EXPECT_EQ(team.parts, 1);
    EXPECT_TRUE(team.helpers.empty());
    int calls = 0;
    parallel::for_ranges(&team, 1000000, [&](size_t begin, size_t end) {
        ++calls;
        EXPECT_EQ(begin, 0u);
        EXPECT_EQ(end, 1000000u);
    });
    EXPECT_EQ(calls, 1);
}

// The blocked dot product differs from strict left-to-right summation only
// by rounding, and its bits are the same with or without a team of any size.
TEST(ParallelFor, BlockedDotIsCloseToSequentialAndIndependentOfTheTeam) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> positive(0.0, 1.0), signed_value(-1.0, 1.0);
    for (bool mixed : {false, true}) {
        for (size_t n : {0u, 1u, 5u, 2047u, 2048u, 2049u, 300001u}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " mixed " << mixed);
            std::vector<double> a(n), b(n);
            for (size_t i = 0; i < n; ++i) {
                a[i] = mixed ? signed_value(rng) : positive(rng);
                b[i] = mixed ? signed_value(rng) : positive(rng);
            }
            double sequential = 0.0, magnitude = 0.0;
            for (size_t i = 0; i < n; ++i) {
                sequential += a[i] * b[i];
                magnitude += std::fabs(a[i] * b[i]);
            }
            std::vector<double> sums(parallel::dot_blocks(n));
            const double alone = parallel::dot(nullptr, a.data(), b.data(), n, sums.data());
            EXPECT_LE(std::fabs(alone - sequential), 1e-12 * magnitude);
            if (!mixed) {
                EXPECT_LE(std::fabs(alone - sequential), 1e-12 * sequential);
            }
            for (int threads : {1, 2, 4, 15}) {
                parallel_team team;
                team.start(threads);
                team.min_split = 1;
                const double shared = parallel::dot(&team, a.data(), b.data(), n, sums.data());
                EXPECT_EQ(0, std::memcmp(&shared, &alone, sizeof(double))) << "threads " << threads;
            }
        }
    }
}

// block_dot's own formula, four running sums s_k over the elements k mod 4
// of the range (the tail into s0, s1, s2), then (s0 + s1) + (s2 + s3): the
// four-lane form gives these bits on every range length.
TEST(ParallelFor, BlockDotAddsInItsFixedOrderOnEveryLength) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(64), b(64), c(64), e(64);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = u(rng);
        b[i] = u(rng) * 1e3;
        c[i] = u(rng) * 1e-2;
        e[i] = u(rng) + 3.0;
    }
    for (size_t begin : {0u, 1u, 3u})
        for (size_t end = begin; end <= a.size(); ++end) {
            double s[4] = {0.0, 0.0, 0.0, 0.0};
            for (size_t i = begin; i < end; ++i) s[(i - begin) % 4] += a[i] * b[i];
            EXPECT_EQ(parallel::block_dot(a.data(), b.data(), begin, end), (s[0] + s[1]) + (s[2] + s[3]))
                << begin << " .. " << end;
            // Four products in one pass: each has the bits of its own block_dot.
            double four[4];
            parallel::block_dot4(a.data(), b.data(), c.data(), e.data(), begin, end, four);
            EXPECT_EQ(four[0], parallel::block_dot(a.data(), c.data(), begin, end));
            EXPECT_EQ(four[1], parallel::block_dot(b.data(), c.data(), begin, end));
            EXPECT_EQ(four[2], parallel::block_dot(a.data(), e.data(), begin, end));
            EXPECT_EQ(four[3], parallel::block_dot(b.data(), e.data(), begin, end));
        }
}

// Every round runs every part once, whether the helpers are still spinning
// when it starts (a long spin), asleep (no spin) or either (a short spin
// against pauses between rounds).
TEST(ParallelFor, EveryRoundRunsEveryPartWhetherHelpersSpinOrSleep) {
    struct row {
        long long spin_ns;
        int pause_us;
    } rows[] = {{1000000000LL, 0}, {0, 0}, {0, 200}, {20000, 50}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.spin_ns);
        parallel_team team;
        team.spin_ns = r.spin_ns;
        team.start(4);
        ASSERT_EQ(team.parts, 4);
        std::vector<int> runs(4, 0);  // [parts] rounds each part ran
        struct counter {
            static void task(void* context, int part) { ++(*static_cast<std::vector<int>*>(context))[(size_t)part]; }
        };
        const int rounds = 200;
        for (int k = 0; k < rounds; ++k) {
            team.run(&counter::task, &runs);
            if (r.pause_us > 0 && k % 20 == 0) std::this_thread::sleep_for(std::chrono::microseconds(r.pause_us));
        }
        for (int count : runs) EXPECT_EQ(count, rounds);
        team.stop();
    }
}
