// Running out of memory through build/brisko-crf: wherever the largest
// allocation of learn, dump and compact fails, the command ends with
// status 1 and a message, removes its work files and keeps an old model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/jobs.h"
#include "support/memory_limit.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A limit too low for the shell or the loader: the program never ran.
bool not_started(const limited_run& r) {
    return r.status == 126 || r.status == 127 || contains(r.out, "error while loading shared libraries") ||
           contains(r.out, "xmalloc") || contains(r.out, "fork: ");
}

limited_run run_limited(long kb, const std::string& args) {
    outcome o = run_shell("ulimit -v " + std::to_string(kb) + "; \"$BRISKO\" " + args);
    limited_run r;
    r.status = o.status;
    r.out = o.out + o.err;
    return r;
}

}  // namespace

#ifndef BRISKO_SANITIZED
// (Sanitizers reserve more address space than the limits allow.)

// The largest allocation of this training is the feature trie of the final
// model file: at the largest limit that fails, the trie's message. At every
// limit the job either writes its model or fails with a message, leaving
// the old model and no work folder.
TEST(MemoryShortage, LearnFailsWithAMessageWhereverMemoryRunsOut) {
    scratch_dir dir("memory_shortage_learn");
    write_unique_words();
    const std::vector<std::string> inputs = {"cli.err", "cli.out", "m.model", "words.tpl", "words.tsv"};
    memory_probe probe;
    probe.run = [](long kb) {
        write_file("m.model", "old model");
        return run_limited(kb, "learn -a ap -i 1 words.tpl words.tsv m.model");
    };
    probe.judge = [&](const limited_run& r) {
        if (not_started(r)) return run_not_started;
        const bool tidy = entries_of(".") == inputs;  // no work folder left
        if (r.status == 0 && tidy && read_file("m.model") != "old model") return run_succeeded;
        if (r.status == 1 && tidy && contains(r.out, "can not allocate") && read_file("m.model") == "old model")
            return run_out_of_memory;
        return run_wrong;
    };
    expect_trie_fails_last(probe);
}

// dump and compact read the model's bytes and feature list after loading
// it: wherever that fails, status 1 and the out-of-memory message.
TEST(MemoryShortage, DumpAndCompactFailWithAMessageWhereverMemoryRunsOut) {
    scratch_dir dir("memory_shortage_read");
    write_unique_words();
    ASSERT_EQ(run_cli("learn -a ap -i 1 words.tpl words.tsv m.model").status, 0);
    for (const char* args : {"dump m.model", "compact m.model c.model"}) {
        SCOPED_TRACE(args);
        memory_probe probe;
        probe.run = [&](long kb) {
            remove("c.model");
            return run_limited(kb, args);
        };
        probe.judge = [](const limited_run& r) {
            if (not_started(r)) return run_not_started;
            if (r.status == 0) return run_succeeded;
            if (r.status == 1 && contains(r.out, "can not allocate memory while ") && read_file("c.model").empty())
                return run_out_of_memory;
            return run_wrong;
        };
        ASSERT_NO_FATAL_FAILURE(probe_memory(probe));
    }
}

#endif
