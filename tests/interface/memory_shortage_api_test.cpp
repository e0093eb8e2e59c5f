// Running out of memory in a host of the library: a C API call returns
// BRISKO_ERROR_MEMORY and leaves the host running; the entry points end the
// process where they always have (an optimiser that cannot be set up: 1, a
// feature trie that cannot be allocated: -1) and return otherwise. Each
// job runs in a child process, under a limit of its address space.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "brisko_crf.h"
#include "interface/entry.h"
#include "support/fixtures.h"
#include "support/jobs.h"
#include "support/memory_limit.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs job() in a child process whose address space is limited to kb KiB
// (0: no limit), its standard output and error in child.out. The child
// exits with job()'s result when the job returns.
limited_run run_child(long kb, const std::function<int()>& job) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        FILE* out = freopen("child.out", "w", stdout);
        if (!out || dup2(fileno(stdout), 2) < 0) _exit(99);
        if (kb > 0) {
            struct rlimit limit = {(rlim_t)kb * 1024, (rlim_t)kb * 1024};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(98);
        }
        int code = job();
        fflush(stdout);
        _exit(code);
    }
    limited_run r;
    int raw = 0;
    if (pid < 0 || waitpid(pid, &raw, 0) != pid) return r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = read_file("child.out");
    return r;
}

// quav_crf_learn on words.tpl and words.tsv into m.model.
void learn_words(const char* algorithm, const char* depth) {
    quav_crf_learn("words.tpl", "words.tsv", "m.model", "1", "0", "1", "1", "0.0001", algorithm, depth, "");
}

// Runs `job` in a child under each limit, with m.model put back to "old
// model" before each run.
std::function<limited_run(long kb)> child_job(const std::function<int()>& job) {
    return [job](long kb) {
        write_file("m.model", "old model");
        return run_child(kb, job);
    };
}

const std::vector<std::string> word_files = {"child.out", "m.model", "words.tpl", "words.tsv"};

}  // namespace

// An optimiser with no history (depth 0) cannot be set up: the learn entry
// point prints the out-of-memory message and ends the process with status
// 1, after removing its work files; the old model stays. With a history
// the call returns.
TEST(MemoryShortageApi, DepthZeroEndsTheLearnEntryPointWithStatusOne) {
    scratch_dir dir("memory_shortage_depth");
    write_file("words.tpl", "%x[0,0]%y[0]\n%y[-1]%y[0]\n");
    write_file("words.tsv", "a\tB\nb\tI\n\nb\tB\nc\tI\n");
    write_file("m.model", "old model");
    for (const char* algorithm : {"0", "3"}) {
        SCOPED_TRACE(algorithm);
        limited_run r = run_child(0, [&] {
            learn_words(algorithm, "0");
            return 0;  // the call returned
        });
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(contains(r.out, "can not allocate enough memory, use option -m 1 to reduce memory requirement\n"))
            << r.out;
        EXPECT_EQ(read_file("m.model"), "old model");
        EXPECT_EQ(entries_of("."), word_files);
    }
    limited_run r = run_child(0, [] {
        learn_words("0", "5");
        return 7;
    });
    EXPECT_EQ(r.status, 7) << r.out;
    EXPECT_NE(read_file("m.model"), "old model");
}

#ifndef BRISKO_SANITIZED
// (Sanitizers reserve more address space than the limits allow.)

// brisko_trainer_train_file wherever memory runs out: the call returns
// BRISKO_ERROR_MEMORY with the message, leaving no work folder and the old
// model. At the largest limit that fails, the feature trie is short.
TEST(MemoryShortageApi, TrainFileReturnsMemoryStatusWhereverMemoryRunsOut) {
    scratch_dir dir("memory_shortage_c_api");
    write_unique_words();
    memory_probe probe;
    probe.run = child_job([] {
        brisko_set_message_sink([](void*, const char*) {}, nullptr);
        brisko_trainer* t = nullptr;
        if (brisko_trainer_new(&t) != BRISKO_OK) return 90;
        brisko_trainer_set(t, "algorithm", "1");
        brisko_trainer_set(t, "max_iter", "1");
        brisko_trainer_templates_file(t, "words.tpl");
        brisko_trainer_corpus_file(t, "words.tsv");
        const brisko_status status = brisko_trainer_train_file(t, "m.model");
        printf("%s\n", brisko_last_error());
        brisko_trainer_free(t);
        return 100 + (int)status;
    });
    probe.judge = [](const limited_run& r) {
        const bool tidy = entries_of(".") == word_files;
        if (r.status == 90) return run_not_started;
        if (r.status == 100 + BRISKO_OK && tidy && read_file("m.model") != "old model") return run_succeeded;
        if (r.status == 100 + BRISKO_ERROR_MEMORY && tidy && read_file("m.model") == "old model" &&
            contains(r.out, "can not allocate"))
            return run_out_of_memory;
        return run_wrong;
    };
    expect_trie_fails_last(probe);
}

// The learn entry point wherever memory runs out: the feature trie ends the
// process with status -1 (255) after its message and the removal of the
// work folder; any other shortage is printed and the call returns.
TEST(MemoryShortageApi, LearnEntryPointEndsWithMinusOneForTheTrieAlone) {
    scratch_dir dir("memory_shortage_entry");
    write_unique_words();
    memory_probe probe;
    probe.run = child_job([] {
        learn_words("1", "5");
        return 0;
    });
    probe.judge = [](const limited_run& r) {
        const bool tidy = entries_of(".") == word_files;
        const bool kept = read_file("m.model") == "old model";
        if (!contains(r.out, "brisko crf, version")) return run_not_started;
        if (r.status == 0 && tidy && !kept && !contains(r.out, "can not allocate")) return run_succeeded;
        if (r.status == 255 && tidy && kept && contains(r.out, "can not allocate memory for the feature trie of "))
            return run_out_of_memory;
        if (r.status == 0 && tidy && kept && contains(r.out, "can not allocate")) return run_out_of_memory;
        return run_wrong;
    };
    limited_run largest;
    ASSERT_NO_FATAL_FAILURE(probe_memory(probe, &largest));
    EXPECT_EQ(largest.status, 255) << largest.out;
}

#endif

// Settings beyond their ranges through the entry points are moved into
// them: 100000 threads train as 1024 do, 99999999 best sequences are
// written as 10000 are (the sentence has 4^8 label sequences).
TEST(MemoryShortageApi, EntryPointsBoundThreadsAndBestSequences) {
    scratch_dir dir("memory_shortage_bounds");
    write_file("t.tpl", "%x[0,0]%y[0]\n%y[-1]%y[0]\n");
    write_file("train.tsv", "a\tB\nb\tI\nc\tO\nd\tE\n\nb\tI\nc\tE\na\tB\nd\tO\n\n");
    write_file("test.tsv", "a\tB\nb\tI\nc\tO\nd\tE\na\tB\nb\tI\nc\tO\nd\tE\n");
    testing::internal::CaptureStdout();
    quav_crf_learn("t.tpl", "train.tsv", "many.model", "1", "0", "100000", "5", "0.0001", "0", "5", "");
    quav_crf_learn("t.tpl", "train.tsv", "most.model", "1", "0", "1024", "5", "0.0001", "0", "5", "");
    quav_crf_test("most.model", "test.tsv", "many.tsv", "0", "0", "99999999");
    quav_crf_test("most.model", "test.tsv", "most.tsv", "0", "0", "10000");
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(read_file("most.model").empty());
    EXPECT_TRUE(read_file("many.model") == read_file("most.model"));
    const std::string most = read_file("most.tsv");
    EXPECT_TRUE(read_file("many.tsv") == most);
    const std::string first_row = most.substr(0, most.find('\n'));
    EXPECT_EQ(std::count(first_row.begin(), first_row.end(), '\t'), 2 + 10000 - 1) << first_row.substr(0, 80);
}
