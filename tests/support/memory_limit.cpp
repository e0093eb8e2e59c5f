/*
 * Searches for the memory limit at which a job stops failing, using callbacks that run the job and
 * judge the outcome. bisect_memory records the runs, probe_memory turns them into test failures,
 * and expect_trie_fails_last checks the message of the last failure found.
 */
#include "support/memory_limit.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/fixtures.h"

namespace {

const long start_kb = 4096;
const long ceiling_kb = 4L << 20;
const long resolution_kb = 256;

}  // namespace

bool bisect_memory(const memory_probe& probe, std::vector<limited_run>& runs, limited_run& largest_failure) {
    auto attempt = [&](long kb) {
        runs.push_back(probe.run(kb));
        // The limit is filled in before judging, so the judge can rely on it.
        runs.back().limit_kb = kb;
        runs.back().kind = probe.judge(runs.back());
        return runs.back().kind;
    };
    if (attempt(ceiling_kb) != run_succeeded) return false;
    // The floor rises by a quarter while the job cannot start: 4096, 5120, 6400 and so on.
    long low = start_kb;
    run_kind kind;
    while ((kind = attempt(low)) == run_not_started && low < ceiling_kb) low += low / 4;
    if (kind != run_out_of_memory) return false;
    largest_failure = runs.back();
    const long lowest = low;
    long high = ceiling_kb;
    // Throughout, low is a limit that ran out of memory and high is one that did not; a run judged
    // wrong also lowers high, and stays in runs to be reported.
    while (high - low > resolution_kb) {
        const long mid = low + (high - low) / 2;
        if (attempt(mid) == run_out_of_memory) {
            low = mid;
            largest_failure = runs.back();
        } else {
            high = mid;
        }
    }
    // Samples the inside of the range, ends excluded: from 4096 to 13312 the step is 1024, giving
    // 5120 up to 12288.
    for (int i = 1; i <= 8; ++i) attempt(lowest + (high - lowest) * i / 9);
    return true;
}

std::string wrong_runs(const std::vector<limited_run>& runs) {
    std::string text;
    for (const limited_run& r : runs)
        if (r.kind == run_wrong)
            text += "limit " + std::to_string(r.limit_kb) + " KiB: status " + std::to_string(r.status) + ": " +
                    r.out + "\n";
    return text;
}

void probe_memory(const memory_probe& probe, limited_run* largest) {
    std::vector<limited_run> runs;
    limited_run failure;
    ASSERT_TRUE(bisect_memory(probe, runs, failure)) << wrong_runs(runs);
    EXPECT_EQ(wrong_runs(runs), "");
    if (largest) *largest = failure;
}

void write_unique_words() {
    // The fixed seed makes the 20,000 tokens the same in every run.
    uint64_t state = 12345;
    std::string text;
    for (int s = 0; s < 400; ++s) {
        for (int t = 0; t < 50; ++t) {
            for (int c = 0; c < 60; ++c) {
                // Letters come from the upper bits, because the low bits of such a generator
                // repeat after short periods.
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                text += (char)('a' + (state >> 33) % 26);
            }
            text += t % 2 ? "\tB\n" : "\tI\n";
        }
        text += "\n";
    }
    write_file("words.tpl", "%x[0,0]%y[0]\n");
    write_file("words.tsv", text);
}

void expect_trie_fails_last(const memory_probe& probe) {
    limited_run largest;
    // Stops here if no range was found, since largest would then hold no failed run.
    ASSERT_NO_FATAL_FAILURE(probe_memory(probe, &largest));
    EXPECT_NE(largest.out.find("can not allocate memory for the feature trie of "), std::string::npos) << largest.out;
}
