// The kept-slot path of pruned models (the lattice and the gradient visit
// only the slots that keep a weight) against the path through the slot ->
// weight map, sentence by sentence: log Z, marginals, the objective and
// gradient of likelihood training, Viterbi and n-best, in every chain kind,
// plain and real-valued, at 1 to 70 labels, on small corpora and on a slice
// of CoNLL-2000.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/packed_model.h"
#include "training/crf.h"
#include "training/job_steps.h"
#include "training/training_run.h"

namespace {

// Reads templates and corpus (blanks for tabs) and packs them pruned at
// freq_thresh, with deterministic nonzero weights and the collecting
// weight at 0, as training has it.
void pack_pruned(CRF& m, const std::string& templates, const std::string& corpus, int freq_thresh, bool real) {
    write_file("t.tpl", templates);
    write_file("train.txt", tabbed(corpus));
    m.thread_num = 1;
    m.freq_thresh = freq_thresh;
    m.real_valued = real;
    ASSERT_TRUE(m.load_templet(const_cast<char*>("t.tpl")));
    m.set_chain_type();
    testing::internal::CaptureStdout();
    bool read = corpus_reader_of(m).check_training(const_cast<char*>("train.txt")) && corpus_reader_of(m).generate_features(const_cast<char*>("train.txt"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read);
    shrink_feature(m);
    ASSERT_TRUE(compress(m));
    ASSERT_NE(m.feature_map, nullptr);
    m.tuple_num = (int)pow((double)m.tag_num, (double)(m.order + 1));
    m.state_num = (int)pow((double)m.tag_num, (double)m.order);
    m.init_log_prob = -log((double)m.state_num);
    m.weights.assign(m.parameter_num, 0.0);
    m.gradient.assign(m.parameter_num, 0.0);
    for (long long j = 0; j + 1 < m.parameter_num; ++j) m.weights[j] = 0.3 * sin(1.7 * (double)j + 0.2);
}

// The tolerances of the kept-slot path against the mapped one.
::testing::AssertionResult relative_close(double v, double r, double tol) {
    if (std::fabs(v - r) <= tol * std::max(std::fabs(r), 1.0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << v << " vs " << r;
}

::testing::AssertionResult absolute_close(double v, double r, double tol) {
    if (std::fabs(v - r) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << v << " vs " << r;
}

// Compares what the two engines give for one sentence; `kept` reads the
// model through the kept slots, `mapped` through the map. Counts the
// values that are not bit for bit the same in `differing`.
struct comparison {
    crf_thread& kept;
    crf_thread& mapped;
    long long collecting;
    long long compared = 0;
    long long differing = 0;

    void see(double a, double b) {
        ++compared;
        if (a != b) ++differing;
    }

    template <class Seq>
    void margins(Seq& ks, Seq& ms, double log_z);

    template <class Seq>
    void sentence(Seq& ks, Seq& ms) {
        const int n = ks.node_num;
        // Likelihood training: objective and gradient.
        std::vector<double> gk((size_t)collecting + 1, 0.0), gm((size_t)collecting + 1, 0.0);
        kept.gradient = gk.data();
        mapped.gradient = gm.data();
        double ok = kept.seq_fx_gx(ks), om = mapped.seq_fx_gx(ms);
        see(ok, om);
        ASSERT_TRUE(relative_close(ok, om, 1e-10));
        double top = 0.0;
        for (long long j = 0; j < collecting; ++j) top = std::max(top, std::fabs(gm[(size_t)j]));
        for (long long j = 0; j < collecting; ++j) {
            see(gk[(size_t)j], gm[(size_t)j]);
            ASSERT_LE(std::fabs(gk[(size_t)j] - gm[(size_t)j]), 1e-9 * std::max(std::fabs(gm[(size_t)j]), 1.0))
                << "gradient entry " << j << " of " << collecting << " (largest " << top << ")";
        }
        EXPECT_EQ(gk[(size_t)collecting], 0.0);  // the kept path never writes the collecting weight

        // Tagging-side quantities: the lattice with every block written.
        kept.build_lattice(ks);
        mapped.build_lattice(ms);
        double zk, zm;
        kept.forward_backward(ks, zk);
        mapped.forward_backward(ms, zm);
        see(zk, zm);
        ASSERT_TRUE(relative_close(zk, zm, 1e-10));
        margins(ks, ms, zm);
        for (int nbest : {1, 3}) {
            kept.nbest = mapped.nbest = nbest;
            kept.viterbi(ks);
            mapped.viterbi(ms);
            ASSERT_EQ(kept.best_paths, mapped.best_paths) << "nbest " << nbest << ", " << n << " positions";
            ASSERT_FALSE(kept.best_paths.empty());
        }
    }
};

template <>
void comparison::margins(sequence1& ks, sequence1& ms, double) {
    const int L = kept.view.tag_num;
    std::vector<double> a((size_t)L * L), b((size_t)L * L);
    double zk, zm;
    kept.forward_backward(ks, zk);
    mapped.forward_backward(ms, zm);
    for (int t = 0; t < ks.node_num; ++t) {
        kept.node_margins(t, zk, a.data());
        mapped.node_margins(t, zm, b.data());
        for (int j = 0; j < L; ++j) {
            see(a[j], b[j]);
            ASSERT_TRUE(absolute_close(a[j], b[j], 1e-10));
        }
        if (t == 0) continue;
        kept.pair_margins(t, zk, a.data());
        mapped.pair_margins(t, zm, b.data());
        for (int e = 0; e < L * L; ++e) {
            see(a[e], b[e]);
            ASSERT_TRUE(absolute_close(a[e], b[e], 1e-10));
        }
    }
}

template <>
void comparison::margins(sequence& ks, sequence& ms, double) {
    const int K = kept.view.tuple_num;
    std::vector<double> a((size_t)K), b((size_t)K);
    double zk, zm;
    kept.forward_backward(ks, zk);
    mapped.forward_backward(ms, zm);
    for (int t = 0; t < ks.node_num; ++t) {
        kept.tuple_margins(t, zk, a.data());
        mapped.tuple_margins(t, zm, b.data());
        for (int k = 0; k < K; ++k) {
            see(a[k], b[k]);
            ASSERT_TRUE(absolute_close(a[k], b[k], 1e-10));
        }
    }
}

// Packs the corpus and compares every sentence on the two paths; returns
// the comparison's counts.
void compare_paths(const std::string& templates, const std::string& corpus, int freq_thresh, bool real,
                   chain_kind expected_chain, long long& compared, long long& differing) {
    CRF m;
    pack_pruned(m, templates, corpus, freq_thresh, real);
    ASSERT_EQ(m.chain_type, expected_chain);
    training_run run(m);
    run.prepare_workers();
    if (m.chain_type == chain_kind::shared_transitions) run.fill_trans_table();
    ASSERT_NE(run.workers[0].view.kept, nullptr) << "the pruned model must take the kept-slot path";
    crf_thread kept = run.workers[0];
    crf_thread mapped = run.workers[0];
    mapped.view.kept = nullptr;
    comparison c{kept, mapped, m.parameter_num - 1};
    for (int i = 0; i < m.sequence_num; ++i) {
        if (first_order_records(m.chain_type)) c.sentence(m.seq1_array[i], m.seq1_array[i]);
        else c.sentence(m.seq_array[i], m.seq_array[i]);
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "sentence " << i;
            return;
        }
    }
    compared = c.compared;
    differing = c.differing;
}

// A corpus of `sentences` sentences over `labels` labels, words and tags
// repeating with different periods so that features meet several labels;
// in value mode every observation item carries a value.
std::string synthetic_corpus(int sentences, int labels, bool real) {
    std::string text;
    unsigned x = 12345;
    for (int s = 0; s < sentences; ++s) {
        const int n = 1 + s % 9;
        for (int t = 0; t < n; ++t) {
            x = x * 1103515245u + 12345u;
            const unsigned r = x >> 16;
            char line[128];
            if (real)
                snprintf(line, sizeof line, "w%u:%.2f p%u:%.2f L%02u\n", r % 23, 0.25 + (r % 7) * 0.5, r % 5,
                         1.5 - (r % 3) * 0.75, (r / 7 + (unsigned)t) % (unsigned)labels);
            else
                snprintf(line, sizeof line, "w%u p%u L%02u\n", r % 23, r % 5, (r / 7 + (unsigned)t) % (unsigned)labels);
            text += line;
        }
        text += "\n";
    }
    return text;
}

struct kept_case {
    const char* name;
    const char* templates;
    chain_kind chain;
    int labels;  // 0: the five-sentence corpus
    int freq_thresh;
    bool real;
};

const char* const chain0 = "%x[0,0]%y[0]\n%x[-1,0]%x[0,1]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n";
const char* const chain1 = "%x[0,0]%y[0]\n%x[0,1]%y[-1]%y[0]\n";
const char* const chain2 = "%x[0,0]%y[0]\n%x[0,1]%y[-1]%y[0]\n%x[-1,1]%y[-2]%y[-1]%y[0]\n";

const kept_case kept_cases[] = {
    {"chain0_corpus5", chain0, chain_kind::shared_transitions, 0, 1, false},
    {"chain1_corpus5", chain1, chain_kind::first_order, 0, 1, false},
    {"chain2_corpus5", chain2, chain_kind::general, 0, 1, false},
    {"chain0_4_labels", chain0, chain_kind::shared_transitions, 4, 1, false},
    {"chain0_30_labels_f2", chain0, chain_kind::shared_transitions, 30, 2, false},  // node records streamed
    {"chain0_40_labels", chain0, chain_kind::shared_transitions, 40, 1, false},     // masks read at random
    {"chain0_70_labels", chain0, chain_kind::shared_transitions, 70, 1, false},     // offset lists
    {"chain1_12_labels_f2", chain1, chain_kind::first_order, 12, 2, false},
    {"chain1_40_labels", chain1, chain_kind::first_order, 40, 1, false},
    {"chain2_5_labels", chain2, chain_kind::general, 5, 1, false},
    {"chain2_6_labels_f2", chain2, chain_kind::general, 6, 2, false},
    {"chain0_values", chain0, chain_kind::shared_transitions, 9, 1, true},
    {"chain0_values_40", chain0, chain_kind::shared_transitions, 40, 1, true},
    {"chain1_values", chain1, chain_kind::first_order, 7, 1, true},
    {"chain2_values", chain2, chain_kind::general, 4, 2, true},
};

}  // namespace

TEST(KeptSlots, MatchTheMappedPathInEveryChainKind) {
    for (const kept_case& c : kept_cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir(std::string("kept_") + c.name);
        std::string corpus = c.labels == 0 ? std::string(corpus5) : synthetic_corpus(60, c.labels, c.real);
        if (c.labels == 0 && c.real) corpus = synthetic_corpus(5, 3, true);
        long long compared = 0, differing = 0;
        compare_paths(c.templates, corpus, c.freq_thresh, c.real, c.chain, compared, differing);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
        EXPECT_GT(compared, 0);
        printf("%s: %lld values compared, %lld not bit for bit equal\n", c.name, compared, differing);
    }
}

TEST(KeptSlots, MatchTheMappedPathOnConll2000) {
    const std::string train = source_path("../shared/data/conll2000/train-small.tsv");
    const std::string text = read_file(train);
    if (text.empty()) GTEST_SKIP() << "shared corpus not found: " << train;
    const std::string templates = read_file(source_path("examples/chunk-1st.tpl"));
    ASSERT_FALSE(templates.empty());
    // The first 300 sentences (tab-separated already).
    std::string slice;
    size_t at = 0;
    for (int s = 0; s < 300 && at < text.size(); ++s) {
        size_t end = text.find("\n\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        slice += text.substr(at, end - at);
        at = end;
    }
    scratch_dir dir("kept_conll");
    for (int f : {1, 3}) {
        SCOPED_TRACE("freq_thresh " + std::to_string(f));
        long long compared = 0, differing = 0;
        compare_paths(templates, slice, f, false, chain_kind::shared_transitions, compared, differing);
        if (HasFatalFailure()) return;
        printf("CoNLL-2000 slice, -f %d: %lld values compared, %lld not bit for bit equal\n", f, compared, differing);
    }
}
