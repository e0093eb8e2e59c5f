#ifndef BRISKO_TESTS_SUPPORT_MEMORY_LIMIT_H
#define BRISKO_TESTS_SUPPORT_MEMORY_LIMIT_H

#include <functional>
#include <string>
#include <vector>

// Runs of a job under a limit of its address space, for the paths where
// memory runs out. The limits are found on the machine, not fixed: the
// largest limit at which the job still fails is where its largest
// allocation fails, whatever the program and its libraries take besides.

// How a run is judged.
enum run_kind {
    run_not_started,  // the limit is below what the program needs to start at all
    run_succeeded,
    run_out_of_memory,  // failed as a job that ran out of memory must: status and message
    run_wrong,          // anything else: a crash, a silent exit, another status
};

// What one run under a limit gave.
struct limited_run {
    long limit_kb = 0;
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;  // what it printed (standard output and error)
    run_kind kind = run_wrong;  // as judged right after the run
};

struct memory_probe {
    std::function<limited_run(long kb)> run;             // one run under a limit of kb KiB
    std::function<run_kind(const limited_run&)> judge;  // what the run was, judged before the next run
};

// Bisects between the lowest limit (from 4 MiB up) at which the job starts
// and fails, and 4 GiB, where it must succeed, down to 256 KiB, then runs it
// at eight limits evenly spread over the range in between. Every run is
// kept in `runs`. False when no such range exists (the job never started,
// or never failed). `largest_failure` is the run at the largest limit at
// which the job failed.
bool bisect_memory(const memory_probe& probe, std::vector<limited_run>& runs, limited_run& largest_failure);

// The runs that were judged wrong, one line each, for a test's message
// (empty when none was).
std::string wrong_runs(const std::vector<limited_run>& runs);

// bisect_memory for a test: fails it (fatally) when no range was found, and
// (not fatally) when any run was judged wrong, naming those runs. The run at
// the largest limit that failed goes to `largest` when one is asked for.
void probe_memory(const memory_probe& probe, limited_run* largest = nullptr);

// Writes words.tpl (one unigram template) and words.tsv in the current
// directory: sentences of long tokens that never repeat, two labels, so
// that the dictionary trie of the model (about 9 MiB) is the largest thing
// a training on them allocates.
void write_unique_words();

// probe_memory for a training on those files: at the largest limit that
// failed, the feature trie's message, as its allocation is the largest.
void expect_trie_fails_last(const memory_probe& probe);

#endif
