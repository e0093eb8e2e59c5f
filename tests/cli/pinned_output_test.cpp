// Byte-for-byte pins of what the command line prints and writes on the
// bundled sample: the training transcript, the model file, the tagging
// transcript and the result file, for every algorithm and for second order.
// The expected texts and digests live in tests/pinned/; run the suite with
// BRISKO_WRITE_PINNED=1 to write them anew after an intended change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>

#include "support/fixtures.h"

namespace {

struct pinned_case {
    const char* name;
    const char* learn_options;
    const char* templet;  // relative to the source tree
};

const pinned_case pinned_cases[] = {
    {"crf_l2", "-a crf-l2 -p 2 -i 20", "examples/chunk-1st.tpl"},
    {"crf_l2_low_memory", "-a crf-l2 -m 1 -i 8", "examples/chunk-1st.tpl"},
    {"ap", "-a ap -i 10", "examples/chunk-1st.tpl"},
    {"pa_pruned", "-a pa -i 10 -f 2", "examples/chunk-1st.tpl"},
    {"crf_l1", "-a crf-l1 -p 2 -i 20", "examples/chunk-1st.tpl"},
    {"second_order", "-a crf-l2 -p 2 -i 5", "tests/data/chunk-2nd.tpl"},
};

void PrintTo(const pinned_case& c, std::ostream* os) { *os << c.name; }

// FNV-1a, 64 bits, as 16 hex digits.
std::string digest(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    snprintf(text, sizeof(text), "%016llx", (unsigned long long)h);
    return text;
}

// Elapsed times are the one thing that differs from run to run.
std::string mask_times(const std::string& transcript) {
    static const std::regex elapse("elapse: [0-9.e+-]+ s");
    return std::regex_replace(transcript, elapse, "elapse: * s");
}

// Compares `actual` with the pinned file, or writes it when asked to.
void expect_pinned(const std::string& file, const std::string& actual) {
    const std::string path = source_path("tests/pinned/" + file);
    if (getenv("BRISKO_WRITE_PINNED")) {
        write_file(path, actual);
        return;
    }
    EXPECT_EQ(read_file(path), actual) << "pinned file: " << path;
}

class PinnedOutput : public testing::TestWithParam<pinned_case> {};

TEST_P(PinnedOutput, TranscriptsModelAndResultAreUnchanged) {
    const pinned_case& c = GetParam();
    scratch_dir dir(std::string("pinned_") + c.name);
    outcome learn = run_cli(std::string("learn ") + c.learn_options + " '" + source_path(c.templet) + "' '" +
                            source_path("examples/train.tsv") + "' model.bin");
    ASSERT_EQ(learn.status, 0) << learn.out << learn.err;
    outcome test = run_cli("test -n 3 -v -s model.bin '" + source_path("examples/test.tsv") + "' result.tsv");
    ASSERT_EQ(test.status, 0) << test.out << test.err;

    const std::string name = c.name;
    expect_pinned(name + ".learn.txt", mask_times(learn.out));
    expect_pinned(name + ".test.txt", test.out);
#ifndef BRISKO_SANITIZED
    expect_pinned(name + ".digests.txt", "model.bin " + digest(read_file("model.bin")) + "\nresult.tsv " +
                                             digest(read_file("result.tsv")) + "\n");
#else
    // Sanitizer instrumentation changes how the compiler contracts and orders
    // floating-point operations, so trained weights differ in their last bits
    // from the plain build's; the transcripts, printed to six decimals, agree.
#endif
}

INSTANTIATE_TEST_SUITE_P(Sample, PinnedOutput, testing::ValuesIn(pinned_cases),
                         [](const testing::TestParamInfo<pinned_case>& info) { return std::string(info.param.name); });

}  // namespace
