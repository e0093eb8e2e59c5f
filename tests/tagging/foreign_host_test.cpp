#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/text.h"

namespace {

typedef void (*learn_entry)(char**, char**, char**, char**, char**, char**, char**, char**, char**, char**,
                            char**);
typedef void (*test_entry)(char**, char**, char**, char**, char**, char**);

// Texts the way a foreign host keeps them: its own zero-terminated buffers,
// passed as the addresses of pointers to them.
struct host_texts {
    std::vector<std::vector<char> > buffers;
    std::vector<char*> pointers;
    explicit host_texts(const std::vector<std::string>& texts) {
        for (const std::string& t : texts) buffers.emplace_back(t.begin(), t.end()), buffers.back().push_back('\0');
        for (auto& b : buffers) pointers.push_back(b.data());
    }
    char** at(size_t i) { return &pointers[i]; }
};

struct host_call {
    learn_entry learn;
    test_entry test;
    host_texts* texts;
};

void call_learn(void* p) {
    host_call* c = static_cast<host_call*>(p);
    host_texts& t = *c->texts;
    c->learn(t.at(0), t.at(1), t.at(2), t.at(3), t.at(4), t.at(5), t.at(6), t.at(7), t.at(8), t.at(9), t.at(10));
}

void call_test(void* p) {
    host_call* c = static_cast<host_call*>(p);
    host_texts& t = *c->texts;
    c->test(t.at(0), t.at(1), t.at(2), t.at(3), t.at(4), t.at(5));
}

}  // namespace

// The library loaded with dlopen and driven only through its two host-facing
// entry points: a whole training run, then tagging with marginals, sequence
// probabilities and two best paths.
TEST(ForeignHost, LearnAndTestThroughTheWrappers) {
    scratch_dir dir("foreign_host");
    void* lib = dlopen(binary_path("libbrisko_crf.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    host_call call;
    call.learn = reinterpret_cast<learn_entry>(dlsym(lib, "CWrapper_crf_learn"));
    call.test = reinterpret_cast<test_entry>(dlsym(lib, "CWrapper_crf_test"));
    ASSERT_NE(call.learn, nullptr);
    ASSERT_NE(call.test, nullptr);

    const std::string train = source_path("examples/train.tsv");
    const std::string test = source_path("examples/test.tsv");
    host_texts learn_args({source_path("examples/chunk-1st.tpl"), train, "model.bin", "1.0", "0", "2", "25",
                           "0.0001", "0", "5", "anything"});
    call.texts = &learn_args;
    std::string learn_out = capture_stdout(call_learn, &call);
    ASSERT_NE(read_file("model.bin"), "") << learn_out;

    host_texts test_args({"model.bin", test, "result.tsv", "1", "1", "2"});
    call.texts = &test_args;
    std::string test_out = capture_stdout(call_test, &call);
    dlclose(lib);

    // Standard output ends with the precision line, the precision a number.
    std::vector<std::string> printed = lines_of(test_out);
    ASSERT_FALSE(printed.empty());
    const std::string prefix = "label precision:";
    ASSERT_EQ(printed.back().compare(0, prefix.size(), prefix), 0) << test_out;
    double precision = atof(printed.back().c_str() + prefix.size());
    EXPECT_GT(precision, 0.85);
    EXPECT_LE(precision, 1.0);

    // The result file: per sentence a probability line, then every token
    // line echoed with two labels and one marginal per label, then an empty line.
    std::set<std::string> labels;
    for (const std::string& l : lines_of(read_file(train)))
        if (!l.empty()) labels.insert(l.substr(l.rfind('\t') + 1));
    std::vector<std::string> input = lines_of(read_file(test));
    std::vector<std::string> result = lines_of(read_file("result.tsv"));
    size_t r = 0, tokens = 0, errors = 0;
    bool sentence_start = true;
    for (size_t i = 0; i <= input.size(); ++i) {
        bool end = i == input.size() || input[i].empty();
        if (end) {
            ASSERT_LT(r, result.size());
            EXPECT_EQ(result[r++], "");
            sentence_start = true;
            continue;
        }
        if (sentence_start) {
            ASSERT_LT(r, result.size());
            std::istringstream probs(result[r++]);
            double p1 = -1, p2 = -1;
            probs >> p1 >> p2;
            EXPECT_GT(p1, 0.0);
            EXPECT_GE(p1, p2);
            EXPECT_GE(p2, 0.0);
            sentence_start = false;
        }
        ASSERT_LT(r, result.size());
        const std::string& line = result[r++];
        ASSERT_EQ(line.compare(0, input[i].size() + 1, input[i] + "\t"), 0) << line;
        std::vector<std::string> fields;
        std::istringstream rest(line.substr(input[i].size() + 1));
        std::string f;
        while (std::getline(rest, f, '\t')) fields.push_back(f);
        ASSERT_EQ(fields.size(), 2 + labels.size()) << line;
        EXPECT_TRUE(labels.count(fields[0])) << fields[0];
        EXPECT_TRUE(labels.count(fields[1])) << fields[1];
        double sum = 0.0;
        for (size_t k = 2; k < fields.size(); ++k) sum += atof(fields[k].c_str());
        EXPECT_NEAR(sum, 1.0, 1e-4);
        ++tokens;
        if (fields[0] != input[i].substr(input[i].rfind('\t') + 1)) ++errors;
    }
    EXPECT_EQ(r, result.size());
    // The printed precision is that of the best labels in the result file.
    EXPECT_NEAR(precision, 1.0 - (double)errors / tokens, 1e-5);
}
