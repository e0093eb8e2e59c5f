/*
 * Takes a CRF from template and corpus text to packed training data. The texts go through files in
 * the current directory, then features are generated, shrunk and compressed before the lattice
 * sizes and weights are set. A failed assertion returns early and leaves the model half built, so
 * callers should check for fatal failures.
 */
#include "support/packed_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fixtures.h"
#include "training/job_steps.h"

const char* const corpus5 =
    "the DT B\ncat NN I\nsat VB O\n\n"
    "a DT B\ndog NN I\n\n"
    "dogs NN B\nbark VB O\nloudly RB O\nat IN O\nnight NN B\n\n"
    "cats NN B\n\n"
    "the DT B\nold JJ I\ncat NN I\nsleeps VB O\n";

const template_case template_cases[4] = {
    {"chain0", "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n", 0, 0},
    {"chain1", "%x[0,0]%y[0]\n%x[0,1]%y[-1]%y[0]\n", 1, 0},
    {"chain2", "%x[0,0]%y[0]\n%x[-1,1]%y[-2]%y[-1]%y[0]\n", 2, 0},
    {"chain0_pruned", "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n", 0, 1},
};

std::string tabbed(std::string text) {
    for (char& c : text)
        if (c == ' ') c = '\t';
    return text;
}

void packed_model(CRF& m, const std::string& templates, const std::string& corpus, int threads,
                  int freq_thresh) {
    write_file("t.tpl", templates);
    write_file("train.txt", tabbed(corpus));
    m.thread_num = threads;
    m.freq_thresh = freq_thresh;
    ASSERT_TRUE(m.load_templet(const_cast<char*>("t.tpl")));
    m.set_chain_type();
    testing::internal::CaptureStdout();
    bool read = corpus_reader_of(m).check_training(const_cast<char*>("train.txt")) &&
                corpus_reader_of(m).generate_features(const_cast<char*>("train.txt"));
    // Ends the capture before the assertion, whose early return would otherwise leave stdout
    // captured.
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read);
    shrink_feature(m);
    ASSERT_TRUE(compress(m));
    // With the three labels of corpus5 and order 2, this gives 27 tuples and 9 states.
    m.tuple_num = (int)pow((double)m.tag_num, (double)(m.order + 1));
    m.state_num = (int)pow((double)m.tag_num, (double)m.order);
    m.init_log_prob = -log((double)m.state_num);
    m.weights.assign(m.parameter_num, 0.0);
    m.gradient.assign(m.parameter_num, 0.0);
    for (long long j = 0; j < m.parameter_num; ++j) m.weights[j] = 0.3 * sin(1.7 * (double)j + 0.2);
    // Must follow the loop, which has just given this last slot a nonzero weight.
    if (m.feature_map) m.weights[m.parameter_num - 1] = 0.0;
}
