// Where build/brisko-crf puts what it writes: a model or a result goes in
// place by a rename only over a missing path or a regular file, a symlink is
// written through, every input of a job counts as one the output must not
// replace, a job that fails keeps what was there, and a file-size limit is
// a failed write like any other. Special files are a FIFO and symlinks made
// in the test's own folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/jobs.h"
#include "support/special_paths.h"

namespace {

const char* const tiny_templates = "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A folder with the templates, the corpus (also as test and held-out file),
// a model of them, a FIFO and symlinks to the FIFO, to a regular file, to
// a file still to be made, and a loop.
class OutputPaths : public testing::Test {
protected:
    OutputPaths() : dir(std::string("cli_output_paths_") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    void SetUp() override {
        write_file("T.tpl", tiny_templates);
        write_file("train.tsv", tiny_corpus);
        write_file("dev.tsv", tiny_corpus);
        write_file("t.tsv", tiny_corpus);
        ASSERT_EQ(run_cli("learn -a ap -i 2 T.tpl train.tsv ref.model").status, 0);
        ASSERT_EQ(run_cli("test ref.model t.tsv ref.result").status, 0);
        write_file("old.model", "old model");
        ASSERT_NO_FATAL_FAILURE(make_special_paths());
        ASSERT_EQ(symlink("loop-b", "loop-a"), 0);
        ASSERT_EQ(symlink("loop-a", "loop-b"), 0);
        ASSERT_EQ(symlink("dev.tsv", "to-dev"), 0);
        ASSERT_EQ(symlink("ref.model", "to-ref"), 0);
        entries = entries_of(".");
    }
    // Nothing left in the folder but what was there (and the run's log).
    void expect_nothing_left() {
        std::vector<std::string> now = entries_of(".");
        std::vector<std::string> before = entries;
        for (const char* log : {"cli.out", "cli.err"}) {
            before.erase(std::remove(before.begin(), before.end(), std::string(log)), before.end());
            now.erase(std::remove(now.begin(), now.end(), std::string(log)), now.end());
        }
        EXPECT_EQ(now, before);
    }
    // Runs brisko-crf with `args`, which must fail with status 1 and
    // `message` before the templates are read, leaving nothing behind.
    // What it printed.
    std::string expect_refused(const char* args, const char* message) {
        outcome o = run_cli(args);
        EXPECT_EQ(o.status, 1) << o.out;
        EXPECT_TRUE(contains(o.out, message)) << o.out;
        EXPECT_FALSE(contains(o.out, "templates loaded")) << o.out;
        expect_nothing_left();
        return o.out;
    }
    scratch_dir dir;
    std::vector<std::string> entries;  // the folder after SetUp
};

}  // namespace

// A FIFO, a symlink to one and a symlink loop are refused as model files
// before anything is read, by learn and by compact; the FIFO stays a FIFO.
TEST_F(OutputPaths, SpecialFilesAreRefusedAsModels) {
    struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"learn -a ap -i 2 T.tpl train.tsv fifo", "can not write model file: fifo (a FIFO, not a regular file)"},
        {"learn -m 1 T.tpl train.tsv to-fifo", "can not write model file: to-fifo (a symlink to a FIFO, not a regular file)"},
        {"learn -a ap -i 2 -z T.tpl train.tsv fifo", "can not write model file: fifo (a FIFO, not a regular file)"},
        {"learn -a ap -i 2 T.tpl train.tsv loop-a", "can not write model file: loop-a (Too many levels of symbolic links)"},
        {"compact ref.model fifo", "can not write model file: fifo (a FIFO, not a regular file)"},
        {"compact ref.model to-fifo", "can not write model file: to-fifo (a symlink to a FIFO, not a regular file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        expect_refused(c.args, c.message);
        EXPECT_TRUE(is_fifo("fifo"));
        EXPECT_EQ(link_target("to-fifo"), "fifo");
    }
}

// A symlink is written through: to its regular target, or to the file a
// dangling one names. The link stays, and the model is the one a plain path
// gets.
TEST_F(OutputPaths, SymlinksAreWrittenThrough) {
    const std::string model = read_file("ref.model");
    ASSERT_EQ(run_cli("compact ref.model compact.model").status, 0);
    const std::string compacted = read_file("compact.model");
    struct {
        const char* args;
        const char* link;
        const char* target;
        const std::string& expected;
    } cases[] = {
        {"learn -a ap -i 2 T.tpl train.tsv to-old", "to-old", "old.model", model},
        {"learn -a ap -i 2 T.tpl train.tsv dangling", "dangling", "made.model", model},
        {"compact ref.model to-old", "to-old", "old.model", compacted},
        {"learn -a ap -i 2 -z T.tpl train.tsv to-old", "to-old", "old.model", compacted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        write_file("old.model", "old model");
        unlink("made.model");
        outcome o = run_cli(c.args);
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(link_target(c.link), c.target);
        EXPECT_TRUE(read_file(c.target) == c.expected);
        EXPECT_EQ(job_folder_here(), "");
    }
}

// The held-out file and the starting model are inputs: a model path that
// names one of them, by any spelling or through a symlink, in any mode, is
// refused before the corpus is read, and the input stays.
TEST_F(OutputPaths, HeldOutFileAndStartingModelAreInputs) {
    struct {
        const char* args;
        const char* kept;
        const char* message;
    } cases[] = {
        {"learn -H dev.tsv T.tpl train.tsv dev.tsv", "dev.tsv", "model file: dev.tsv is the holdout file"},
        {"learn -H dev.tsv T.tpl train.tsv ./dev.tsv", "dev.tsv", "model file: ./dev.tsv is the holdout file"},
        {"learn -H dev.tsv T.tpl train.tsv to-dev", "dev.tsv", "model file: to-dev is the holdout file"},
        {"learn -H to-dev T.tpl train.tsv dev.tsv", "dev.tsv", "model file: dev.tsv is the holdout file"},
        {"learn -m 1 -H dev.tsv T.tpl train.tsv dev.tsv", "dev.tsv", "is the holdout file"},
        {"learn -a 4 -H dev.tsv T.tpl train.tsv dev.tsv", "dev.tsv", "is the holdout file"},
        {"learn --init ref.model T.tpl train.tsv ref.model", "ref.model", "model file: ref.model is the starting model"},
        {"learn --init ref.model T.tpl train.tsv to-ref", "ref.model", "model file: to-ref is the starting model"},
        {"learn -m 1 --init to-ref T.tpl train.tsv ./ref.model", "ref.model", "is the starting model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string before = read_file(c.kept);
        const std::string out = expect_refused(c.args, c.message);
        EXPECT_TRUE(contains(out, "refusing to overwrite an input")) << out;
        EXPECT_TRUE(read_file(c.kept) == before);
    }
}

// A test file read from standard input counts as an input when standard
// input is a regular file; from another file it tags as the named file does.
TEST_F(OutputPaths, StandardInputIsAnInputOfTest) {
    outcome refused = run_shell("\"$BRISKO\" test ref.model - t.tsv < t.tsv");
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(contains(refused.out, "result_file: t.tsv is the key_file (standard input): refusing to overwrite an input"))
        << refused.out;
    EXPECT_FALSE(contains(refused.out, "precision")) << refused.out;
    EXPECT_EQ(read_file("t.tsv"), tiny_corpus);

    outcome piped = run_shell("\"$BRISKO\" test ref.model - r.tsv < t.tsv");
    EXPECT_EQ(piped.status, 0) << piped.out;
    EXPECT_EQ(read_file("r.tsv"), read_file("ref.result"));
}

// A result goes in place by a rename: through a symlink, never over a FIFO
// (refused before tagging), and only when the run succeeded, so that a run
// that fails (a file-size limit, out of memory) keeps the old result and
// leaves no temporary file.
TEST_F(OutputPaths, ResultsReplaceOnlyRegularFilesAndOnlyWhenComplete) {
    const std::string expected = read_file("ref.result");
    write_file("old.result", "old result");
    ASSERT_EQ(symlink("old.result", "to-result"), 0);
    entries = entries_of(".");
    outcome through = run_cli("test ref.model t.tsv to-result");
    EXPECT_EQ(through.status, 0) << through.out;
    EXPECT_EQ(link_target("to-result"), "old.result");
    EXPECT_EQ(read_file("old.result"), expected);
    expect_nothing_left();

    for (const char* path : {"fifo", "to-fifo"}) {
        SCOPED_TRACE(path);
        outcome o = run_cli(std::string("test ref.model t.tsv ") + path);
        EXPECT_EQ(o.status, 1) << o.out;
        EXPECT_TRUE(contains(o.out, std::string("can not write result_file: ") + path + " (a")) << o.out;
        EXPECT_TRUE(contains(o.out, "FIFO, not a regular file)")) << o.out;
        EXPECT_FALSE(contains(o.out, "precision")) << o.out;
        EXPECT_TRUE(is_fifo("fifo"));
    }

    // 400 KB of results against a limit of 8 KB.
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "He\tPRP\tB-NP\n";
    write_file("big.tsv", big);
    entries = entries_of(".");
    write_file("old.result", "old result");
    outcome limited = run_shell("ulimit -f 8; \"$BRISKO\" test ref.model big.tsv old.result");
    EXPECT_EQ(limited.status, 1) << limited.out;
    EXPECT_TRUE(contains(limited.out, "can not write result_file: old.result (File too large)")) << limited.out;
    EXPECT_EQ(read_file("old.result"), "old result");
    expect_nothing_left();
}

#ifndef BRISKO_SANITIZED
// Out of memory in the middle of tagging (one sentence of 300,000 tokens):
// status 1 with the message, and the old result. (Sanitizers reserve more
// address space than the limit allows.)
TEST_F(OutputPaths, OutOfMemoryWhileTaggingKeepsTheOldResult) {
    std::string huge;
    for (int i = 0; i < 300000; ++i) huge += "He\tPRP\tB-NP\n";
    write_file("huge.tsv", huge);
    write_file("old.result", "old result");
    entries = entries_of(".");
    const std::string test = "\"" + binary_path("brisko-crf") + "\" test ref.model huge.tsv old.result";
    const int status = run_bash("ulimit -v 60000; " + test);
    const std::string out = read_file("bash.out");
    EXPECT_EQ(status, 1) << out;
    EXPECT_TRUE(contains(out, "can not allocate memory while testing")) << out;
    EXPECT_EQ(read_file("old.result"), "old result");
    std::vector<std::string> now = entries_of(".");
    now.erase(std::remove(now.begin(), now.end(), std::string("bash.out")), now.end());
    EXPECT_EQ(now, entries);
}
#endif

// A file-size limit is a failed write: status 1 with the write's message
// (not the signal's 153), the old model kept and no job folder or
// temporary file left, wherever the limit strikes.
TEST_F(OutputPaths, FileSizeLimitIsAWriteFailure) {
    const std::string sample = "'" + source_path("examples/chunk-1st.tpl") + "' '" + source_path("examples/train.tsv") + "'";
    struct {
        const char* name;
        std::string script;
        const char* message;
    } cases[] = {
        // The intermediate model of the sample is larger than 100 KB, the
        // final model of the tiny corpus (its 8 MB trie) than 1 MB.
        {"intermediate model", "ulimit -f 100; \"$BRISKO\" learn -i 2 " + sample + " old.model",
         "can not write model file: old.model (File too large)"},
        {"final model", "ulimit -f 1000; \"$BRISKO\" learn -a ap -i 2 T.tpl train.tsv old.model",
         "can not write model file: old.model (File too large)"},
        {"low-memory scratch file", "ulimit -f 3000; \"$BRISKO\" learn -m 1 -i 2 " + sample + " old.model",
         "can not write scratch file: __data1 (File too large)"},
        {"compacted model (5 KB)", "ulimit -f 2; \"$BRISKO\" compact ref.model old.model",
         "can not write model file: old.model (File too large)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("old.model", "old model");
        outcome o = run_shell(c.script);
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_TRUE(contains(o.out, c.message)) << o.out;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(read_file("old.model") == "old model");
        expect_nothing_left();
    }
}

// Every path is checked before any work: an empty path, and a held-out
// file that is missing, are refused before the templates are read.
TEST_F(OutputPaths, EmptyAndMissingPathsAreFoundFirst) {
    struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"learn T.tpl train.tsv ''", "model file: the path is empty"},
        {"learn -m 1 -H dev.tsv T.tpl train.tsv ''", "model file: the path is empty"},
        {"learn '' train.tsv m.model", "template file: the path is empty"},
        {"learn T.tpl '' m.model", "training file: the path is empty"},
        {"learn -H missing.tsv T.tpl train.tsv m.model", "holdout file: missing.tsv not found"},
        {"learn -H missing.tsv -a ap T.tpl train.tsv m.model", "holdout file: missing.tsv not found"},
        {"test ref.model '' r.tsv", "key_file: the path is empty"},
        {"test ref.model t.tsv ''", "result_file: the path is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = expect_refused(c.args, c.message);
        EXPECT_FALSE(contains(out, "precision")) << out;
    }
}
