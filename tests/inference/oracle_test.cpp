// Every inference result against brute force over all label sequences of
// tiny sentences: log Z, the gold path probability, node marginals and the
// n-best lists with their tie order, for both record forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "inference/toy_model.h"

namespace {

// Brute-force results of one sentence.
struct truth {
    std::vector<std::vector<int> > seqs;        // every label sequence
    std::vector<double> scores;                 // [seq] total score
    double log_z = 0.0;
    std::vector<std::vector<double> > margins;  // [t][label]
    std::vector<std::vector<double> > keys;     // [seq] decoding order key
};

// The decoding order: descending score; among equal scores by final state,
// then, going back from the last position, by descending partial score and
// increasing move id (tuple or pair id) at each position.
truth enumerate(const toy::model& md, const toy::sentence_plan& s) {
    truth tr;
    int n = (int)s.gold.size();
    tr.seqs = md.all_sequences(n);
    double max_score = -1e300;
    for (auto& y : tr.seqs) {
        std::vector<double> prefix(n);
        double sum = 0.0;
        for (int t = 0; t < n; ++t) prefix[t] = sum += md.position_score(s, t, y);
        tr.scores.push_back(sum);
        max_score = std::max(max_score, sum);
        // Scores go in negated so that ascending vector comparison puts higher scores first. The
        // remainder by H drops the oldest label of the tuple and leaves the final state: with L 3
        // and order 1, labels 2, 1 give tuple 7 and state 1.
        std::vector<double> key = {-sum, (double)(md.tuple_id(n - 1, y) % md.H)};
        for (int t = n - 1; t >= 0; --t) {
            key.push_back(-prefix[t]);
            key.push_back(md.tuple_id(t, y));
        }
        tr.keys.push_back(key);
    }
    // Exponents are taken relative to the best score, so each term is at most 1 and the sum at
    // least 1; two sequences scoring 0 give z 2 and log Z ln 2.
    double z = 0.0;
    for (double v : tr.scores) z += std::exp(v - max_score);
    tr.log_z = max_score + std::log(z);
    tr.margins.assign(n, std::vector<double>(md.L, 0.0));
    // Each sequence adds its probability to the label it holds at each position, so a row of
    // margins sums to 1 up to rounding.
    for (size_t i = 0; i < tr.seqs.size(); ++i)
        for (int t = 0; t < n; ++t) tr.margins[t][tr.seqs[i][t]] += std::exp(tr.scores[i] - tr.log_z);
    return tr;
}

// Sequence indices, best first. The tuple ids in a key include the label of each position, so no
// two keys are equal and the unstable sort still gives one definite order.
std::vector<size_t> decoding_order(const truth& tr) {
    std::vector<size_t> order(tr.seqs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tr.keys[a] < tr.keys[b]; });
    return order;
}

// Runs viterbi for several nbest values and compares with the oracle order.
template <class Seq>
void check_nbest(toy::model& md, Seq& seq, const truth& tr, const std::string& what) {
    crf_engine& w = md.worker();
    std::vector<size_t> order = decoding_order(tr);
    int all = (int)tr.seqs.size();
    // The requests run from none to more than exist. With L 2 and n 1 there are two sequences, so
    // 0, 1, 2, 3, 2 and 5 must yield 0, 1, 2, 2, 2 and 2 paths.
    for (int nbest : {0, 1, 2, 3, all, all + 3}) {
        md.worker().nbest = nbest;
        w.viterbi(seq);
        size_t expect = std::min<size_t>(std::max(nbest, 0), all);
        ASSERT_EQ(w.best_paths.size(), expect) << what << " nbest " << nbest;
        for (size_t q = 0; q < expect; ++q) {
            EXPECT_EQ(w.best_paths[q], tr.seqs[order[q]]) << what << " nbest " << nbest << " rank " << q;
            // Exact equality works because weights are multiples of 0.25 and feature values
            // multiples of 0.5, which keeps these small sums exact in double.
            EXPECT_EQ(w.cur_lists[0][q], tr.scores[order[q]]) << what << " nbest " << nbest << " rank " << q;
        }
        if (expect > 0) {
            EXPECT_EQ(w.path, w.best_paths.back()) << what;
        }
        // Even with nbest 0, when best_paths is empty, path must hold one label per position.
        EXPECT_EQ(w.path.size(), tr.seqs[0].size()) << what;
    }
}

void check_general(toy::model& md, toy::records& rec, const toy::sentence_plan& s, const truth& tr,
                   const std::string& what) {
    crf_engine& w = md.worker();
    w.build_lattice(rec.seq);
    double gold = w.path_cost(rec.seq);
    EXPECT_EQ(gold, md.score(s, s.gold)) << what;
    double log_z = 0.0;
    w.forward_backward(rec.seq, log_z);
    EXPECT_NEAR(log_z, tr.log_z, 1e-10 * std::max(std::fabs(tr.log_z), 1.0)) << what;
    EXPECT_NEAR(std::exp(gold - log_z), std::exp(md.score(s, s.gold) - tr.log_z), 1e-10) << what;
    std::vector<std::vector<double> > out(7, std::vector<double>(9, 5.0));  // stale rows are replaced
    w.node_margin(rec.seq, out, log_z);
    ASSERT_EQ(out.size(), s.gold.size()) << what;
    for (size_t t = 0; t < out.size(); ++t) {
        ASSERT_EQ(out[t].size(), (size_t)md.L) << what;
        for (int j = 0; j < md.L; ++j) EXPECT_NEAR(out[t][j], tr.margins[t][j], 1e-10) << what << " t " << t;
    }
    check_nbest(md, rec.seq, tr, what + ", general form");
}

// Makes the same comparison for the compact records. node_margins gets no record, only a position,
// log Z and a buffer of L cells, so it works from what the preceding calls left in the engine.
void check_first_order(toy::model& md, toy::records& rec, const toy::sentence_plan& s, const truth& tr,
                       const std::string& what) {
    crf_engine& w = md.worker();
    w.build_lattice(rec.seq1);
    int n = (int)s.gold.size();
    double gold = w.path_cost(rec.seq1);
    EXPECT_EQ(gold, md.score(s, s.gold)) << what;
    double log_z = 0.0;
    w.forward_backward(rec.seq1, log_z);
    EXPECT_NEAR(log_z, tr.log_z, 1e-10 * std::max(std::fabs(tr.log_z), 1.0)) << what;
    EXPECT_NEAR(std::exp(gold - log_z), std::exp(md.score(s, s.gold) - tr.log_z), 1e-10) << what;
    std::vector<double> m(md.L);
    for (int t = 0; t < n; ++t) {
        w.node_margins(t, log_z, m.data());
        for (int j = 0; j < md.L; ++j) EXPECT_NEAR(m[j], tr.margins[t][j], 1e-10) << what << " t " << t;
    }
    check_nbest(md, rec.seq1, tr, what + ", first-order form");
}

// With real set, a feature's value multiplies its weight; with mapped set, weight slots go through
// a random map in which several can share a weight.
struct oracle_case {
    int L, n;
    bool real, mapped;
};

// Mapping follows the parity of L + n + real, so for each L and n exactly one of the plain and
// real variants is mapped: L 2, n 1 maps the plain one.
std::vector<oracle_case> oracle_cases() {
    std::vector<oracle_case> cases;
    for (int L = 2; L <= 4; ++L)
        for (int n = 1; n <= 4; ++n)
            for (int real = 0; real < 2; ++real) cases.push_back({L, n, real == 1, (L + n + real) % 2 == 1});
    return cases;
}

void run_oracle(bool zero_weights) {
    // One generator with a fixed seed feeds all cases in turn, so inserting or reordering a shape
    // or case changes the draws of those after it.
    std::mt19937 rng(zero_weights ? 11 : 7);
    for (const toy::shape& sh : toy::shapes())
        for (const oracle_case& c : oracle_cases()) {
            toy::model md(sh.groups, c.L, 3, c.real, c.mapped, rng);
            if (zero_weights) md.draw_weights(rng, [](std::mt19937&) { return 0.0; });
            else md.draw_weights(rng, toy::quantized);
            toy::sentence_plan s = md.random_sentence(c.n, rng);
            toy::records rec(md, s);
            truth tr = enumerate(md, s);
            std::string what = std::string(sh.name) + ", L " + std::to_string(c.L) + ", n " +
                               std::to_string(c.n) + (c.real ? ", real" : ", plain") +
                               (c.mapped ? ", mapped" : "");
            check_general(md, rec, s, tr, what);
            // For other shapes the records leave seq1.nodes null, so the first-order calls must
            // not run.
            if (!md.first_order()) continue;
            if (md.m.chain_type == chain_kind::shared_transitions) {
                md.use_algorithm(0);  // transitions from the prepared table
                // Has to follow draw_weights, since it copies the weights into the table; it also
                // points the engine at the new table. The extra position gives even a one-position
                // sentence a table with one transition block.
                md.fill_trans_table(c.n + 1);
                check_first_order(md, rec, s, tr, what + ", table");
                md.use_algorithm(1);  // transitions from the raw weights
                check_first_order(md, rec, s, tr, what + ", raw weights");
            } else {
                check_first_order(md, rec, s, tr, what);
            }
        }
}

}  // namespace

TEST(InferenceOracle, MatchesBruteForceOverEveryLabelSequence) { run_oracle(false); }

// All sequences tie: the decoding order alone decides the n-best lists.
TEST(InferenceOracle, TiesFollowTheDecodingOrder) { run_oracle(true); }

TEST(InferenceOracle, ChainTypesOfTheShapes) {
    std::mt19937 rng(1);
    // Runs parallel to shapes(), so a new shape needs an entry at the same place. The lone
    // previous label gets type 2, like the shapes of order 0 and 2.
    int expect[] = {2, 0, 1, 2, 2};
    int i = 0;
    for (const toy::shape& sh : toy::shapes()) {
        toy::model md(sh.groups, 3, 2, false, false, rng);
        EXPECT_EQ((int)md.m.chain_type, expect[i++]) << sh.name;
    }
}
