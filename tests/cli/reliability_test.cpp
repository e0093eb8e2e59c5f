// What a user can do to a job through build/brisko-crf without losing a
// file: outputs named like inputs, a small working folder, out of memory,
// signals, and inputs that are wrong in ways found before anything is read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/jobs.h"

namespace {

const char* const tiny_corpus =
    "He\tPRP\tB-NP\nreckons\tVBZ\tB-VP\nthe\tDT\tB-NP\ndeficit\tNN\tI-NP\n.\t.\tO\n\n"
    "The\tDT\tB-NP\npound\tNN\tI-NP\nfell\tVBD\tB-VP\n.\t.\tO\n";

const char* const tiny_templates = "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The bundled sample corpus repeated `times` times: long enough to read
// that a signal can arrive while it is read.
std::string sample_corpus(int times) {
    const std::string one = read_file(source_path("examples/train.tsv"));
    std::string all;
    for (int i = 0; i < times; ++i) all += one + "\n";
    return all;
}

// Waits (up to a minute) until `ready` holds, polling every millisecond.
template <class F>
bool wait_for(F ready) {
    for (int i = 0; i < 60000; ++i) {
        if (ready()) return true;
        usleep(1000);
    }
    return false;
}

}  // namespace

// An output path that names an input (by its own name, another spelling or
// a hard link) is refused before anything is read, and the input stays.
TEST(Reliability, OutputsNeverReplaceInputs) {
    scratch_dir dir("reliability_outputs");
    write_file("T.tpl", tiny_templates);
    write_file("train.tsv", tiny_corpus);
    write_file("t.tsv", tiny_corpus);
    ASSERT_EQ(run_cli("learn -a ap -i 2 T.tpl train.tsv m.model").status, 0);
    ASSERT_EQ(link("train.tsv", "train-link.tsv"), 0);
    const std::string model = read_file("m.model");

    struct {
        const char* args;
        const char* kept;  // the input that must be unchanged
        const char* message;
    } cases[] = {
        {"learn T.tpl train.tsv train.tsv", "train.tsv", "model file: train.tsv is the training file"},
        {"learn T.tpl train.tsv ./T.tpl", "T.tpl", "model file: ./T.tpl is the template file"},
        {"learn T.tpl train.tsv train-link.tsv", "train.tsv", "is the training file"},
        {"test m.model t.tsv t.tsv", "t.tsv", "result_file: t.tsv is the key_file"},
        {"test m.model t.tsv m.model", "m.model", "result_file: m.model is the model file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string before = read_file(c.kept);
        outcome o = run_cli(c.args);
        EXPECT_EQ(o.status, 1) << o.out;
        EXPECT_TRUE(contains(o.out, c.message)) << o.out;
        EXPECT_FALSE(contains(o.out, "iter:")) << o.out;
        EXPECT_EQ(read_file(c.kept), before);
    }
    EXPECT_EQ(read_file("m.model"), model);
    EXPECT_EQ(job_folder_here(), "");
}

// Inputs that read but do not fit get one clear line (the paths that can
// not be read or written are the table of file_failures_test.cpp).
TEST(Reliability, EarlyFailuresSayWhy) {
    scratch_dir dir("reliability_early");
    write_file("T.tpl", tiny_templates);
    write_file("train.tsv", tiny_corpus);
    write_file("t.tsv", tiny_corpus);
    write_file("empty.tpl", "");
    write_file("comments.tpl", "# only a comment\n\n");
    std::string binary;
    for (int i = 0; i < 4000; ++i) binary += std::string("\x7f" "ELF\x01\x02", 6) + char(i % 251) + "\n";
    write_file("binary.tpl", binary);
    write_file("wide.tsv", "He\tPRP\tx\tB-NP\nreckons\tVBZ\tx\tB-VP\n");
    write_file("unlabelled.tsv", "He\tPRP\nreckons\tVBZ\n");
    write_file("spaces.tsv", "He PRP B-NP\nreckons VBZ B-VP\n");
    write_file("infinite.tsv", "x:inf\tp:1\tB\ny:2\tp:1\tI\n\nx:1\tp:1\tI\n");
    ASSERT_EQ(run_cli("learn -a ap -i 2 T.tpl train.tsv m.model").status, 0);

    struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"learn empty.tpl train.tsv x.model", 1, "no templates in empty.tpl"},
        {"learn comments.tpl train.tsv x.model", 1, "no templates in comments.tpl"},
        {"learn binary.tpl train.tsv x.model", 1, "more incorrect templates not shown"},
        {"learn T.tpl infinite.tsv x.model", 1, "the objective or its gradient is not a finite number"},
        {"test m.model wide.tsv r.tsv", 0, "warning: line 1 has 4 columns, the model was trained on 3"},
        {"test m.model unlabelled.tsv r.tsv", 0, "warning: line 1 has 2 columns, the model was trained on 3: the file looks unlabelled (tag it with --no-gold)"},
        {"test m.model spaces.tsv r.tsv", 0, "warning: line 1 has 1 columns, the model was trained on 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        outcome o = run_cli(c.args);
        EXPECT_EQ(o.status, c.status) << o.out;
        EXPECT_TRUE(contains(o.out, c.message)) << o.out;
        EXPECT_FALSE(contains(o.out, "iter:")) << o.out;
        EXPECT_FALSE(contains(o.out, "precision:nan")) << o.out;
        if (!contains(c.message, "warning")) {
            EXPECT_FALSE(contains(o.out, "warning")) << o.out;
        }
        EXPECT_LT(o.out.size(), 2000u) << "the messages stay short";
        EXPECT_EQ(job_folder_here(), "");
    }
    EXPECT_NE(access("x.model", F_OK), 0);
}

// The job's scratch files live beside its model: a working folder with no
// room changes nothing (the same model as without the low-memory mode), and
// a model folder with no room fails the job, keeps the old model and leaves
// nothing behind. Needs a small tmpfs, so root.
TEST(Reliability, LowMemoryScratchFilesOnAFullDisk) {
    scratch_dir dir("reliability_full_disk");
    mkdir("small", 0755);
    if (mount("tmpfs", "small", "tmpfs", 0, "size=20m") != 0) GTEST_SKIP() << "can not mount a tmpfs here";
    // Unmounted on every way out of the test, failed assertions included.
    struct unmount_at_exit {
        std::string folder;
        ~unmount_at_exit() {
            if (chdir(folder.c_str()) != 0) return;
            umount2("small", MNT_DETACH);
        }
    } unmount{dir.path};
    write_file("train.tsv", read_file(source_path("examples/train.tsv")));
    write_file("chunk.tpl", read_file(source_path("examples/chunk-1st.tpl")));
    outcome plain = run_cli("learn -i 15 chunk.tpl train.tsv plain.model");
    ASSERT_EQ(plain.status, 0) << plain.out;

    ASSERT_EQ(chdir("small"), 0);
    outcome low = run_cli("learn -m 1 -i 15 ../chunk.tpl ../train.tsv ../low.model");
    std::vector<std::string> left_in_small = entries_of(".");
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(low.status, 0) << low.out;
    EXPECT_FALSE(contains(low.out, "can not"));
    EXPECT_TRUE(read_file("low.model") == read_file("plain.model"));
    EXPECT_EQ(left_in_small, std::vector<std::string>({"cli.err", "cli.out"}));

    // 13 MB of old model leave no room for the scratch files beside it.
    write_file("small/m.model", read_file("plain.model"));
    outcome full = run_cli("learn -m 1 -i 15 chunk.tpl train.tsv small/m.model");
    EXPECT_EQ(full.status, 1) << full.out;
    EXPECT_TRUE(contains(full.out, "(No space left on device)")) << full.out;
    EXPECT_TRUE(read_file("small/m.model") == read_file("plain.model"));
    EXPECT_EQ(entries_of("small"), std::vector<std::string>({"cli.err", "cli.out", "m.model"}));
}

#ifndef BRISKO_SANITIZED
// With too little address space the job ends with status 1 and a message,
// in either memory mode, and leaves no work files and the old model.
// (Sanitizers reserve more address space than the limit allows.)
TEST(Reliability, OutOfMemoryIsAFailureWithAMessage) {
    scratch_dir dir("reliability_memory");
    write_file("m.model", "old model");
    const std::string learn = "\"" + binary_path("brisko-crf") + "\" learn -i 3 \"" +
                              source_path("examples/chunk-1st.tpl") + "\" \"" + source_path("examples/train.tsv") +
                              "\" m.model";
    for (const char* mode : {"-m 0", "-m 1", "-p 4"}) {
        SCOPED_TRACE(mode);
        int status = run_bash("ulimit -v 30000; " + learn + " " + mode);
        std::string out = read_file("bash.out");
        EXPECT_EQ(status, 1) << out;
        EXPECT_TRUE(contains(out, "can not allocate")) << out;
        EXPECT_EQ(read_file("m.model"), "old model");
        EXPECT_EQ(entries_of("."), std::vector<std::string>({"bash.out", "m.model"}));
    }
}
#endif

// SIGINT and SIGTERM while the corpus is read, during the iterations and
// during the final write: the job stops there with 130 or 143, removes its
// folder and keeps the old model.
TEST(Reliability, SignalsStopTheJobAndKeepTheOldModel) {
    scratch_dir dir("reliability_signals");
    write_file("train.tsv", sample_corpus(8));
    write_file("chunk.tpl", read_file(source_path("examples/chunk-1st.tpl")));
    write_file("m.model", "old model");
    auto folder_has = [](const std::string& suffix) {
        const std::string folder = job_folder_here();
        if (folder.empty()) return false;
        for (const std::string& name : entries_of(folder))
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    };
    struct phase {
        const char* name;
        std::vector<std::string> args;
        int signo;
        std::function<bool()> reached;
    };
    // The final write is held between the complete temporary file and the
    // rename while the test holds this FIFO open for writing.
    const std::string hold = dir.path + ".hold";
    unlink(hold.c_str());
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    int hold_fd = -1;
    const std::vector<phase> phases = {
        {"reading", {"learn", "-i", "2", "chunk.tpl", "train.tsv", "m.model"}, SIGINT,
         [] { return !job_folder_here().empty(); }},
        {"iterations", {"learn", "-m", "1", "-e", "0", "chunk.tpl", "train.tsv", "m.model"}, SIGTERM,
         [] { return contains(read_file("job.out"), "iter: 1 "); }},
        {"final write", {"learn", "-a", "ap", "-i", "1", "chunk.tpl", "train.tsv", "m.model"}, SIGTERM,
         [&] {
             // Opens only once the writer, holding, has it open for reading.
             if (hold_fd < 0) hold_fd = open(hold.c_str(), O_WRONLY | O_NONBLOCK);
             return hold_fd >= 0;
         }},
    };
    for (const phase& p : phases) {
        SCOPED_TRACE(p.name);
        const bool held = std::string(p.name) == "final write";
        if (held) setenv("BRISKO_TEST_HOLD_BEFORE_RENAME", hold.c_str(), 1);
        pid_t pid = start_cli(p.args, "job.out");
        unsetenv("BRISKO_TEST_HOLD_BEFORE_RENAME");
        ASSERT_GT(pid, 0);
        bool reached = wait_for(p.reached);
        if (reached && held) EXPECT_TRUE(folder_has(".tmp"));
        if (reached) kill(pid, p.signo);
        if (hold_fd >= 0) close(hold_fd);  // lets the writer go on, to find the stop request
        hold_fd = -1;
        int status = wait_cli(pid);
        ASSERT_TRUE(reached);
        std::string out = read_file("job.out");
        EXPECT_EQ(status, 128 + p.signo) << out;
        EXPECT_TRUE(contains(out, "training stopped on request: no model written")) << out;
        EXPECT_EQ(read_file("m.model"), "old model");
        EXPECT_EQ(entries_of("."), std::vector<std::string>({"chunk.tpl", "job.out", "m.model", "train.tsv"}));
    }
    unlink(hold.c_str());
}
