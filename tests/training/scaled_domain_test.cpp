// The scaled probability domain against the log-domain reference on models
// trained on the bundled sample: per sentence log Z (1e-10 relative), the
// probability of the gold labels and every node marginal (1e-10 absolute),
// and the gradient of a whole pass (1e-9 relative to max(|g|, 1)).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "training/crf.h"
#include "training/job_steps.h"
#include "support/fixtures.h"
#include "platform/progress.h"
#include "training/training_run.h"

namespace {

// The first `sentences` sentences of the bundled training file.
std::string sample_head(int sentences) {
    std::ifstream in(source_path("examples/train.tsv"));
    std::string line, out;
    while (sentences > 0 && std::getline(in, line)) {
        out += line + "\n";
        // A blank line ends a sentence, so the countdown moves only here and the blank line itself
        // is kept in the text. If the file runs out first, the result is simply shorter.
        if (line.empty()) --sentences;
    }
    return out;
}

// Reads and packs the sample for 4 workers, weights zero.
void packed_model(CRF& m, training_run& run, const std::string& templates) {
    m.thread_num = 4;
    // A gtest ASSERT returns from the function it stands in, which is why this helper returns void
    // and hands its results back through `m` and `run`.
    ASSERT_TRUE(m.load_templet(const_cast<char*>(templates.c_str())));
    m.set_chain_type();
    testing::internal::CaptureStdout();
    // Both steps read train.tsv from the current folder, so the caller must have written it there
    // first. A failed check skips feature generation, shrinking and packing, and the captured
    // output becomes the failure message.
    bool read = corpus_reader_of(m).check_training(const_cast<char*>("train.tsv")) && corpus_reader_of(m).generate_features(const_cast<char*>("train.tsv"));
    if (read) shrink_feature(m);
    read = read && compress(m);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read) << out;
    // Label tuples of order + 1 positions, and states of `order` positions: with 3 labels and
    // order 2 that is 27 tuples and 9 states. init_log_prob is then -log(9), the log of a uniform
    // probability over the states.
    m.tuple_num = (int)pow((double)m.tag_num, (double)(m.order + 1));
    m.state_num = (int)pow((double)m.tag_num, (double)m.order);
    m.init_log_prob = -log((double)m.state_num);
    m.weights.assign(m.parameter_num, 0.0);
    m.gradient.assign(m.parameter_num, 0.0);
    run.prepare_workers();
}

// Stops a training at iteration `last` and keeps the weights of its pass
// (training compacts the model's own weights when it ends).
struct weight_capture {
    CRF* m;
    int last;
    std::vector<double> weights;  // [parameter_num]
    static int at_iteration(void* data, const iteration_report* report) {
        weight_capture& c = *(weight_capture*)data;
        // Returning 0 lets training go on; returning 1 at iteration `last` ends it, after the
        // weights have been copied.
        if (report->iteration < c.last) return 0;
        c.weights = c.m->weights;
        return 1;
    }
};

// Weights after `iterations` L-BFGS iterations on the packed sample.
std::vector<double> trained_weights(CRF& m, training_run& run, int iterations) {
    // The callback writes through a pointer to this local, so it has to stay alive until
    // train_likelihood returns.
    weight_capture capture{&m, iterations, {}};
    m.progress.callback = weight_capture::at_iteration;
    m.progress.data = &capture;
    testing::internal::CaptureStdout();
    bool trained = run.train_likelihood();
    std::string out = testing::internal::GetCapturedStdout();
    // Weights stay empty if training ends before the requested iteration, and that counts as a
    // failure too. EXPECT is used because an ASSERT cannot return from a function with a result.
    EXPECT_TRUE(trained && !capture.weights.empty()) << out;
    return capture.weights;
}

// Per sentence: log Z, gold probability and node marginals ([n][L], flat).
struct sentence_results {
    double log_z = 0.0, gold_prob = 0.0;
    std::vector<double> margins;
};

template <class Seq>
sentence_results one_sentence(crf_engine& w, Seq& seq, double* gradient) {
    sentence_results r;
    // The buffer belongs to the caller and is not cleared here, so the contributions of successive
    // sentences add up in it.
    w.gradient = gradient;
    r.gold_prob = std::exp(-w.seq_fx_gx(seq));
    w.build_lattice(seq);
    w.forward_backward(seq, r.log_z);
    const int L = w.view.tag_num;
    std::vector<double> row(L);
    // A sequence1 is asked for one node at a time through `row`, any other type for all nodes at
    // once. Both flatten node after node, so the two engines' values line up index by index.
    if constexpr (std::is_same<Seq, sequence1>::value) {
        for (int t = 0; t < seq.node_num; ++t) {
            w.node_margins(t, r.log_z, row.data());
            r.margins.insert(r.margins.end(), row.begin(), row.end());
        }
    } else {
        std::vector<std::vector<double> > out;
        w.node_margin(seq, out, r.log_z);
        for (const std::vector<double>& o : out) r.margins.insert(r.margins.end(), o.begin(), o.end());
    }
    return r;
}

struct trained_case {
    const char* name;
    const char* templates;  // relative to the source tree, or null to use `lines`
    const char* lines;      // template lines
    // The expected chain type: the test compares it with what set_chain_type derived from the
    // templates, and never sets it.
    int chain_type;
    int sentences;
    int iterations;
};

const trained_case cases[] = {
    {"chunk-1st", "examples/chunk-1st.tpl", nullptr, 0, 300, 12},
    {"edges", nullptr, "%x[0,0]%y[0]\n%x[0,1]%y[0]\n%x[0,1]%y[-1]%y[0]\n", 1, 100, 10},
    {"chunk-2nd", "tests/data/chunk-2nd.tpl", nullptr, 2, 30, 8},
};

}  // namespace

TEST(ScaledDomain, MatchesTheLogDomainOnTrainedModels) {
    scratch_dir dir("scaled_domain");
    for (const trained_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("train.tsv", sample_head(c.sentences));
        if (c.lines) write_file("t.tpl", c.lines);
        const std::string templates = c.lines ? "t.tpl" : source_path(c.templates);
        std::vector<double> weights;
        {
            // The trainee lives only in this block. Its weights carry over to a fresh model packed
            // from the same corpus and templates, so that index j means the same parameter in
            // both.
            CRF trainee;
            training_run training(trainee);
            packed_model(trainee, training, templates);
            weights = trained_weights(trainee, training, c.iterations);
        }
        CRF m;
        training_run run(m);
        packed_model(m, run, templates);
        ASSERT_EQ(weights.size(), m.weights.size());
        m.weights = weights;
        // This must follow the weight assignment, because packed_model leaves all weights at zero.
        if (m.chain_type == chain_kind::shared_transitions) run.fill_trans_table();
        ASSERT_EQ((int)m.chain_type, c.chain_type);
        const size_t P = (size_t)m.parameter_num;
        std::vector<double> g_ref(P, 0.0), g_scaled(P, 0.0);
        // Both engines are copies of one prepared worker, so they differ only in the math flags
        // set below and in the gradient buffer each is given.
        crf_thread ref = run.workers[0], fast = run.workers[0];
        ref.math.reference = true;
        fast.math.reference = false;
        fast.math.scaled = true;
        double worst_z = 0.0, worst_margin = 0.0;
        for (int i = 0; i < m.sequence_num; ++i) {
            sentence_results a, b;
            if (m.chain_type == chain_kind::general) {
                a = one_sentence(ref, m.seq_array[i], g_ref.data());
                b = one_sentence(fast, m.seq_array[i], g_scaled.data());
            } else {
                a = one_sentence(ref, m.seq1_array[i], g_ref.data());
                b = one_sentence(fast, m.seq1_array[i], g_scaled.data());
            }
            // Without this check, agreement could come from a sentence that never took the scaled
            // path.
            ASSERT_TRUE(fast.rows_scaled) << "sentence " << i;
            worst_z = std::max(worst_z, std::fabs(b.log_z - a.log_z) / std::fabs(a.log_z));
            // The bound grows with the reference: a log Z of -200 allows a difference of 2e-8.
            // Probabilities lie between 0 and 1, so they get a fixed bound instead.
            ASSERT_LE(std::fabs(b.log_z - a.log_z), 1e-10 * std::fabs(a.log_z)) << "sentence " << i;
            ASSERT_LE(std::fabs(b.gold_prob - a.gold_prob), 1e-10) << "sentence " << i;
            ASSERT_EQ(b.margins.size(), a.margins.size());
            for (size_t k = 0; k < a.margins.size(); ++k) {
                worst_margin = std::max(worst_margin, std::fabs(b.margins[k] - a.margins[k]));
                ASSERT_LE(std::fabs(b.margins[k] - a.margins[k]), 1e-10) << "sentence " << i;
            }
        }
        double worst_g = 0.0;
        for (size_t j = 0; j < P; ++j) {
            // The floor of 1 keeps near-zero entries from being judged by relative error: a
            // reference of 0.01 allows 1e-9, one of 250 allows 2.5e-7. The sums over all sentences
            // are compared, not single contributions.
            double d = std::fabs(g_scaled[j] - g_ref[j]) / std::max(std::fabs(g_ref[j]), 1.0);
            worst_g = std::max(worst_g, d);
            ASSERT_LE(d, 1e-9) << "gradient " << j;
        }
        EXPECT_EQ(fast.rescued, 0);
        // Reached only when every ASSERT above held, so it shows how far a passing case stayed
        // from its bounds.
        printf("%s: max deviation log Z %.3g relative, marginals %.3g, gradient %.3g\n", c.name, worst_z,
               worst_margin, worst_g);
    }
}
