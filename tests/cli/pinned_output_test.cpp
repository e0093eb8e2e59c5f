// Byte-for-byte pins of what the command line prints and writes on the
// bundled sample, for every algorithm and for second order: the training
// transcript, the tagging transcript and the result file, on whatever math
// path the processor runs (the four-lane AVX2/FMA kernels or the plain
// loops print the same), and the model file trained on the reference math
// path (BRISKO_MATH=reference), whose bytes do not depend on AVX2 and FMA.
// The model of the processor's own path is held to the reference model
// within a tolerance instead. The compiler can still move the last bits of
// the weights: a pin that fails on a new compiler is renewed, not trusted.
//
// Pins detect change, not correctness: the oracles elsewhere in the suite
// say whether the numbers are right. The expected texts and digests live in
// tests/pinned/; after an intended change, renew them with
//   BRISKO_WRITE_PINNED=1 ./build/brisko_tests --gtest_filter='Sample/PinnedOutput.*'
// and review the difference before committing it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <map>
#include <string>
#include <vector>

#include "brisko_crf.h"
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

// The weights of a model file by feature text (a feature absent from the
// file has all its weights at zero).
std::map<std::string, std::vector<double> > weights_of(const std::string& path) {
    std::map<std::string, std::vector<double> > out;
    brisko_model* model = nullptr;
    if (brisko_model_load(path.c_str(), &model) != BRISKO_OK) return out;
    for (long long i = 0; i < brisko_model_feature_count(model); ++i) {
        const char* text = nullptr;
        int templet = 0;
        long long count = 0;
        brisko_model_feature(model, i, &text, &templet, &count);
        std::vector<double>& w = out[text];
        w.resize((size_t)count);
        for (long long s = 0; s < count; ++s) brisko_model_feature_weight(model, i, s, &w[(size_t)s]);
    }
    brisko_model_free(model);
    return out;
}

// Every weight of `actual` within the tolerance of `expected`, features
// missing on either side counted as zeros.
void expect_weights_near(const std::string& actual_path, const std::string& expected_path) {
    std::map<std::string, std::vector<double> > actual = weights_of(actual_path);
    std::map<std::string, std::vector<double> > expected = weights_of(expected_path);
    ASSERT_FALSE(expected.empty());
    for (auto& entry : actual) expected[entry.first].resize(entry.second.size());
    size_t far = 0;
    for (const auto& entry : expected) {
        std::vector<double> a = actual[entry.first];
        a.resize(entry.second.size());
        for (size_t s = 0; s < a.size(); ++s)
            if (std::fabs(a[s] - entry.second[s]) > 1e-4 * (1 + std::fabs(entry.second[s])) && ++far <= 5)
                ADD_FAILURE() << entry.first << " weight " << s << ": " << a[s] << " against the reference "
                              << entry.second[s];
    }
    EXPECT_EQ(far, 0u);
}

class PinnedOutput : public testing::TestWithParam<pinned_case> {};

TEST_P(PinnedOutput, TranscriptsModelAndResultAreUnchanged) {
    const pinned_case& c = GetParam();
    scratch_dir dir(std::string("pinned_") + c.name);
    outcome learn = run_cli(std::string("learn ") + c.learn_options + " '" + source_path(c.templet) + "' '" +
                            source_path("examples/train.tsv") + "' model.bin");
    ASSERT_EQ(learn.status, 0) << learn.out << learn.err;

    // The model of the reference path, whose bytes are pinned. (Its own
    // transcripts may differ: an L1 weight whose gradient sits at the edge of
    // [-C, C] can fall either way, and n-best ties can come in either order.)
    outcome ref_learn = run_shell("BRISKO_MATH=reference \"$BRISKO\" learn " + std::string(c.learn_options) + " '" +
                                  source_path(c.templet) + "' '" + source_path("examples/train.tsv") +
                                  "' reference.bin");
    ASSERT_EQ(ref_learn.status, 0) << ref_learn.out << ref_learn.err;

    // Tagging does not depend on the math path; the model does, in its last
    // bits, which can reorder n-best sequences whose scores nearly tie. So
    // the transcript and the result file pinned are those of the reference
    // model.
    outcome test = run_cli("test -n 3 -v -s reference.bin '" + source_path("examples/test.tsv") + "' result.tsv");
    ASSERT_EQ(test.status, 0) << test.out << test.err;
    const std::string name = c.name;
    expect_pinned(name + ".learn.txt", mask_times(learn.out));
    expect_pinned(name + ".test.txt", test.out);
    expect_weights_near("model.bin", "reference.bin");
#ifndef BRISKO_SANITIZED
    expect_pinned(name + ".digests.txt", "model.bin " + digest(read_file("reference.bin")) + "\nresult.tsv " +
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
