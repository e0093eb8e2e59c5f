// test -p N through the built binary: the sentences are tagged on N threads,
// and the result file, standard output, standard error and exit status are
// byte for byte those of one thread, for every output option.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/fixtures.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A quick model of the bundled sample, and a test file of 30 copies of the
// sample test file: 3,000 sentences, so that a run reads, tags and writes
// many chunks of sentences (of 128 per thread), which start at other
// sentences of the copy.
class CliTestThreads : public testing::Test {
protected:
    CliTestThreads() : dir(std::string("cli_test_threads_") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    void SetUp() override {
        const std::string args = "learn -a ap -i 2 '" + source_path("examples/chunk-1st.tpl") + "' '" +
                                 source_path("examples/train.tsv") + "' m.bin";
        ASSERT_EQ(run_cli(args).status, 0);
        const std::string sample = read_file(source_path("examples/test.tsv"));
        ASSERT_FALSE(sample.empty());
        std::string text;
        for (int i = 0; i < 30; ++i) text += sample + "\n";
        write_file("big.tsv", text);
        ASSERT_EQ(run_shell("cut -f 1,2 big.tsv > plain.tsv").status, 0);
    }
    scratch_dir dir;
};

// What one run left: its status, its two streams and its result file.
struct run_record {
    outcome o;
    std::string result;
};

// `script` with every "-p N" replaced by `threads` (an option, or nothing).
std::string with_threads(const std::string& script, const std::string& threads) {
    std::string s = script;
    const std::string mark = "-p N";
    for (size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at + threads.size()))
        s.replace(at, mark.size(), threads);
    return s;
}

// Runs the script; the result is read from r.tsv.
run_record run_at(const std::string& script, const std::string& threads) {
    unlink("r.tsv");
    run_record r;
    r.o = run_shell(with_threads(script, threads));
    r.result = read_file("r.tsv");
    return r;
}

// Every output option, on files and on pipes, at 1 and at 7 threads: the
// same bytes everywhere, and those of a run without -p.
TEST_F(CliTestThreads, EveryOutputOptionGivesTheBytesOfOneThread) {
    const char* scripts[] = {
        "\"$BRISKO\" test -p N m.bin big.tsv r.tsv",
        "\"$BRISKO\" test -p N -n 3 m.bin big.tsv r.tsv",
        "\"$BRISKO\" test -p N -v m.bin big.tsv r.tsv",
        "\"$BRISKO\" test -p N -s m.bin big.tsv r.tsv",
        "\"$BRISKO\" test -p N -n 2 -v -s m.bin big.tsv r.tsv",
        "\"$BRISKO\" test -p N --no-gold m.bin plain.tsv r.tsv",
        "\"$BRISKO\" test -p N --no-gold -n 2 -s m.bin plain.tsv r.tsv",
        "\"$BRISKO\" test -p N --report -c iobes m.bin big.tsv r.tsv",
        "\"$BRISKO\" test -p N --json m.bin big.tsv r.tsv",
        "\"$BRISKO\" test -p N m.bin plain.tsv r.tsv",  // the warning of unlabelled rows
        "cat big.tsv | \"$BRISKO\" test -p N -n 2 m.bin - r.tsv",
        "\"$BRISKO\" test -p N -v -s m.bin big.tsv - > r.tsv",
        "cat plain.tsv | \"$BRISKO\" test -p N --no-gold m.bin - - | cat > r.tsv",
        "\"$BRISKO\" test -p N --json -n 2 m.bin big.tsv /dev/stdout > r.tsv",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        const run_record one = run_at(script, "-p 1");
        EXPECT_EQ(one.o.status, 0) << one.o.out << one.o.err;
        EXPECT_GT(one.result.size(), 100000u);
        for (const char* threads : {"-p 7", ""}) {
            SCOPED_TRACE(threads);
            const run_record other = run_at(script, threads);
            EXPECT_EQ(other.o.status, one.o.status);
            EXPECT_EQ(other.o.out, one.o.out);
            EXPECT_EQ(other.o.err, one.o.err);
            EXPECT_TRUE(other.result == one.result) << "the results differ";
        }
    }
}

// A failing run fails alike on any number of threads: a result file whose
// writes fail (a file-size limit on the job alone) and a test file without
// tokens give status 1, the same messages, and leave the old result.
TEST_F(CliTestThreads, FailuresAreThoseOfOneThread) {
    const char* scripts[] = {
        "( ( trap '' XFSZ; ulimit -f 64; exec \"$BRISKO\" test -p N m.bin big.tsv r.tsv ); echo $? > status ) "
        "2>&1 | cat",
        "( printf '\\n\\n' | \"$BRISKO\" test -p N m.bin - r.tsv; echo $? > status ) 2>&1 | cat",
        "( \"$BRISKO\" test -p N m.bin missing.tsv r.tsv; echo $? > status ) 2>&1 | cat",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        write_file("r.tsv.old", "old result\n");
        const std::string prepared = std::string("cp r.tsv.old r.tsv; ") + script;
        const outcome one = run_shell(with_threads(prepared, "-p 1"));
        const std::string one_status = read_file("status");
        EXPECT_EQ(read_file("r.tsv"), "old result\n");
        const outcome seven = run_shell(with_threads(prepared, "--threads 7"));
        EXPECT_EQ(read_file("status"), "1\n");
        EXPECT_EQ(one_status, "1\n");
        EXPECT_EQ(seven.out, one.out);
        EXPECT_EQ(seven.err, one.err);
        EXPECT_TRUE(contains(one.out, "can not") || contains(one.out, "no sentences")) << one.out;
        EXPECT_EQ(read_file("r.tsv"), "old result\n");
    }
}

// The thread count is checked as every other option's value.
TEST_F(CliTestThreads, ThreadCountOutOfRangeIsAWrongCommandLine) {
    for (const char* args : {"test -p 0 m.bin big.tsv r.tsv", "test --threads 1025 m.bin big.tsv r.tsv",
                             "test -p x m.bin big.tsv r.tsv"}) {
        SCOPED_TRACE(args);
        const outcome o = run_cli(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_TRUE(contains(o.err, "-p/--threads")) << o.err;
        EXPECT_EQ(read_file("r.tsv"), "");
    }
    EXPECT_TRUE(contains(run_cli("test --help").out, "--threads")) << run_cli("test --help").out;
}

}  // namespace

// CRFsuite test lines are read into the same chunks: the same bytes at 1 and
// 7 threads, and a broken line fails alike, keeping the old result.
TEST_F(CliTestThreads, CrfsuiteLinesGiveTheBytesOfOneThread) {
    ASSERT_EQ(run_cli("learn --format crfsuite -i 20 '" + source_path("tests/data/attributes.crfsuite") + "' am.bin").status,
              0);
    const std::string sample = read_file(source_path("tests/data/attributes.crfsuite"));
    std::string text;
    for (int i = 0; i < 150; ++i) text += sample + "\n";
    write_file("big.crfsuite", text);
    write_file("broken.crfsuite", text + "B-NP\tw=a\\q\n");
    const char* scripts[] = {
        "\"$BRISKO\" test --format crfsuite -p N am.bin big.crfsuite r.tsv",
        "\"$BRISKO\" test --format crfsuite -p N -n 2 -v -s am.bin big.crfsuite r.tsv",
        "cp r.tsv.old r.tsv; \"$BRISKO\" test --format crfsuite -p N am.bin broken.crfsuite r.tsv",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        write_file("r.tsv.old", "old result\n");
        const run_record one = run_at(script, "-p 1");
        const run_record seven = run_at(script, "-p 7");
        EXPECT_EQ(seven.o.status, one.o.status);
        EXPECT_EQ(seven.o.out, one.o.out);
        EXPECT_EQ(seven.o.err, one.o.err);
        EXPECT_TRUE(seven.result == one.result) << "the results differ";
        if (contains(script, "broken")) {
            EXPECT_EQ(one.o.status, 1);
            EXPECT_TRUE(contains(one.o.out + one.o.err, "backslash")) << one.o.out << one.o.err;
            EXPECT_EQ(seven.result, "old result\n");
        } else {
            EXPECT_EQ(one.o.status, 0) << one.o.out << one.o.err;
            EXPECT_GT(one.result.size(), 10000u);
        }
    }
}
