// brisko_trainer_set_ranks with a process group played by threads of this
// process: R ranks of one thread each write the model one trainer with R
// threads writes, byte for byte; rank 0 alone writes it; a group is checked
// before it is taken. Runs with or without MPI, and under the sanitizers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brisko_crf.h"
#include "support/fixtures.h"

namespace {

// R threads meeting at a barrier; sums add the ranks' values in the tree
// order of the MPI host (rank r + 2^s into rank r), so the bits match it.
struct thread_group {
    int size;
    std::mutex lock;
    std::condition_variable turn;
    int waiting = 0;
    long long generation = 0;
    std::vector<double*> values;                // [size] each rank's buffer during a sum
    std::vector<unsigned long long> digests;    // [size] each rank's value during a comparison
    explicit thread_group(int n) : size(n), values(n), digests(n) {}

    void barrier() {
        std::unique_lock<std::mutex> hold(lock);
        const long long g = generation;
        if (++waiting == size) {
            waiting = 0;
            ++generation;
            turn.notify_all();
        } else {
            turn.wait(hold, [&] { return generation != g; });
        }
    }
};

struct member {
    thread_group* group;
    int rank;
};

int group_sum(void* data, double* v, size_t count) {
    member& me = *static_cast<member*>(data);
    thread_group& g = *me.group;
    g.values[me.rank] = v;
    g.barrier();
    if (me.rank == 0)
        for (int step = 1; step < g.size; step *= 2)
            for (int r = 0; r + step < g.size; r += 2 * step)
                for (size_t j = 0; j < count; ++j) g.values[r][j] += g.values[r + step][j];
    g.barrier();
    if (me.rank != 0)
        for (size_t j = 0; j < count; ++j) v[j] = g.values[0][j];
    g.barrier();
    return 1;
}

int group_same(void* data, unsigned long long value) {
    member& me = *static_cast<member*>(data);
    thread_group& g = *me.group;
    g.digests[me.rank] = value;
    g.barrier();
    bool same = true;
    for (unsigned long long d : g.digests) same = same && d == g.digests[0];
    g.barrier();
    return same;
}

void discard(void*, const char*) {}

// Trains `corpus` with examples/chunk-1st.tpl and `algorithm` into `path`,
// as rank `ranks.rank` of the group (null: alone) with `threads` threads.
brisko_status train(const brisko_ranks* ranks, int threads, const std::string& path, const char* corpus,
                    const char* algorithm = "0") {
    brisko_trainer* t = nullptr;
    brisko_trainer_new(&t);
    brisko_trainer_set_messages(t, discard, nullptr);
    brisko_trainer_set(t, "thread_num", std::to_string(threads).c_str());
    brisko_trainer_set(t, "max_iter", "15");
    brisko_trainer_set(t, "algorithm", algorithm);
    brisko_trainer_templates_file(t, source_path("examples/chunk-1st.tpl").c_str());
    brisko_trainer_corpus_file(t, corpus);
    brisko_trainer_set_ranks(t, ranks);
    const brisko_status s = brisko_trainer_train_file(t, path.c_str());
    brisko_trainer_free(t);
    return s;
}

// Every rank of a group of `size` threads trains; statuses by rank.
std::vector<brisko_status> train_in_group(int size, const std::vector<std::string>& corpora,
                                          const char* algorithm = "0") {
    thread_group group(size);
    std::vector<member> members(size);
    std::vector<brisko_ranks> ranks(size);
    std::vector<brisko_status> status(size);
    std::vector<std::thread> threads;
    for (int r = 0; r < size; ++r) {
        members[r] = member{&group, r};
        ranks[r] = brisko_ranks{r, size, group_sum, group_same, &members[r]};
        threads.emplace_back([&, r] { status[r] = train(&ranks[r], 1, "rank" + std::to_string(r) + ".bin", corpora[r].c_str(), algorithm); });
    }
    for (std::thread& t : threads) t.join();
    return status;
}

}  // namespace

TEST(Ranks, RanksOfOneThreadWriteTheModelOfOneTrainerWithAsManyThreads) {
    scratch_dir dir("ranks_same_model");
    const std::string corpus = source_path("examples/train.tsv");
    // Algorithm 3 also drops features: those of every rank's sentences.
    const std::pair<int, const char*> cases[] = {{2, "0"}, {3, "0"}, {3, "3"}};
    for (const auto& c : cases) {
        const int size = c.first;
        SCOPED_TRACE(std::to_string(size) + " ranks, algorithm " + c.second);
        ASSERT_EQ(train(nullptr, size, "alone.bin", corpus.c_str(), c.second), BRISKO_OK);
        const std::vector<brisko_status> status = train_in_group(size, std::vector<std::string>(size, corpus), c.second);
        for (brisko_status s : status) EXPECT_EQ(s, BRISKO_OK);
        EXPECT_TRUE(read_file("rank0.bin") == read_file("alone.bin")) << "the model files differ";
        EXPECT_FALSE(read_file("alone.bin").empty());
        for (int r = 1; r < size; ++r) EXPECT_TRUE(read_file("rank" + std::to_string(r) + ".bin").empty()) << r;
    }
}

TEST(Ranks, DifferentCorporaAreRefusedOnEveryRank) {
    scratch_dir dir("ranks_digest");
    const std::string corpus = read_file(source_path("examples/train.tsv"));
    write_file("full.tsv", corpus);
    write_file("part.tsv", corpus.substr(0, corpus.find("\n\n", corpus.size() / 2) + 2));
    const std::vector<brisko_status> status = train_in_group(2, {"full.tsv", "part.tsv"});
    EXPECT_EQ(status[0], BRISKO_ERROR_TRAINING);
    EXPECT_EQ(status[1], BRISKO_ERROR_TRAINING);
    EXPECT_TRUE(read_file("rank0.bin").empty());
}

TEST(Ranks, AGroupIsCheckedBeforeItIsTaken) {
    brisko_trainer* t = nullptr;
    ASSERT_EQ(brisko_trainer_new(&t), BRISKO_OK);
    const brisko_ranks bad[] = {{2, 2, group_sum, group_same, nullptr},
                                {0, 0, group_sum, group_same, nullptr},
                                {-1, 2, group_sum, group_same, nullptr},
                                {0, 2, nullptr, group_same, nullptr},
                                {0, 2, group_sum, nullptr, nullptr}};
    for (const brisko_ranks& r : bad) EXPECT_EQ(brisko_trainer_set_ranks(t, &r), BRISKO_ERROR_ARGUMENT);
    EXPECT_EQ(brisko_trainer_set_ranks(t, nullptr), BRISKO_OK);
    EXPECT_EQ(brisko_trainer_set_ranks(nullptr, nullptr), BRISKO_ERROR_ARGUMENT);
    brisko_trainer_free(t);
}
