// Per-token cost of likelihood training (seq_fx_gx) and decoding (viterbi)
// for a first-order model with 23 labels and about 20 features per position:
// the first-order form of chain type 0 and the general form of chain type 2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "inference/crf_engine.h"
#include "training/crf.h"

namespace {

// These sizes give 20000 * 23 = 460000 unigram weights and 23 * 23 = 529 transition weights.
const int labels = 23;
const int unigram_features = 20000;  // distinct unigram features, 23 slots each
const int features_per_position = 20;
const int sentence_count = 64;

// A model with templates (0) and (-1, 0), random weights and sentences in
// both record forms.
struct setup {
    // The records below point into one another and into m, so a setup must stay where it was built
    // and its vectors must keep their size.
    CRF m;
    crf_engine engine;  // reads m through its view
    std::vector<sequence> seqs;
    std::vector<sequence1> seqs1;
    std::vector<node> nodes;
    std::vector<clique> cliques;
    std::vector<clique*> clique_ptrs;
    std::vector<node*> node_ptrs;
    std::vector<node1> nodes1;
    // The feature ids of each token. The clique and the node1 of a token both point at the same
    // list, so it must not change once they are made.
    std::deque<std::vector<int> > ints;
    long long tokens = 0;

    setup() {
        // The fixed seed repeats the same weights and sentences on every run, which keeps timings
        // comparable.
        std::mt19937 rng(42);
        templet uni, bi;
        uni.x.push_back(std::make_pair(0, 0));
        uni.y = {0};
        bi.y = {-1, 0};
        m.templets = {uni, bi};
        m.set_order();
        m.tag_num = labels;
        m.set_group();
        m.set_chain_type();
        const int L = labels, E = L * L;
        m.tuple_num = E;
        m.state_num = L;
        // Every label starts equally likely: log(1/23), about -3.14.
        m.init_log_prob = -std::log((double)L);
        // The transition weights follow the unigram ones: the pair (prev, y) has its weight at
        // trans + prev * L + y.
        int trans = unigram_features * L;
        m.trans_fid = trans;
        m.parameter_num = trans + E;
        m.weights.assign(m.parameter_num, 0.0);
        m.gradient.assign(m.parameter_num, 0.0);
        std::normal_distribution<double> gauss(0.0, 0.5);
        for (long long i = 0; i < m.parameter_num; ++i) m.weights[i] = gauss(rng);

        std::uniform_int_distribution<int> length(5, 45), feature(0, unigram_features - 1), label(0, L - 1);
        std::vector<int> lens, gold;
        int total = 0;
        for (int s = 0; s < sentence_count; ++s) total += lens.emplace_back(length(rng));
        tokens = total;
        // Must be no less than the longest length drawn above, as the transition table is sized by
        // it.
        m.max_len = 45;
        // Records are sized up front so that pointers into them stay valid.
        nodes.resize(total);
        cliques.resize(2 * total);
        clique_ptrs.resize(2 * total);
        // Three node pointers a token: one for the unigram clique, two for the transition clique.
        node_ptrs.resize(3 * total);
        nodes1.resize(total);
        for (int t = 0; t < total; ++t) gold.push_back(label(rng));
        int at = 0;
        for (int s = 0; s < sentence_count; ++s) {
            int n = lens[s];
            for (int t = 0; t < n; ++t) {
                int i = at + t;
                std::vector<int>& fids = ints.emplace_back();
                // An id is the first of 23 consecutive slots, one a label: feature 7 gives 161 and
                // owns 161 to 183.
                for (int f = 0; f < features_per_position; ++f) fids.push_back(feature(rng) * L);
                int y = gold[i], prev = t > 0 ? gold[i - 1] : 0;
                clique& u = cliques[2 * i];
                u = clique{fids.data(), nullptr, (int)fids.size(), &node_ptrs[3 * i], 1, 0, y};
                node_ptrs[3 * i] = &nodes[i];
                clique_ptrs[2 * i] = &u;
                // The first token of a sentence has no predecessor, so its second clique stays
                // null although its node counts two.
                clique_ptrs[2 * i + 1] = nullptr;
                if (t > 0) {
                    clique& b = cliques[2 * i + 1];
                    // All transition cliques share the single id m.trans_fid; the label pair
                    // selects the weight, so prev 2 and y 5 give 2 * 23 + 5 = 51.
                    b = clique{&m.trans_fid, nullptr, 1, &node_ptrs[3 * i + 1], 2, 1, prev * L + y};
                    node_ptrs[3 * i + 1] = &nodes[i - 1];
                    node_ptrs[3 * i + 2] = &nodes[i];
                    clique_ptrs[2 * i + 1] = &b;
                }
                nodes[i] = node{&clique_ptrs[2 * i], 2, prev * L + y};
                nodes1[i] = node1{t == 0 ? y : prev * L + y, (int)fids.size(), fids.data(), nullptr};
            }
            seqs.push_back(sequence{&nodes[at], n});
            seqs1.push_back(sequence1{n, &nodes1[at], nullptr});
            at += n;
        }

        // Chain type 0 transition table for sentences of up to max_len positions.
        size_t size = (size_t)(m.max_len - 1) * E + (size_t)m.max_len * L;
        // Successive positions lie E + L = 552 slots apart, and the 529 transitions out of
        // position t start at 552 * t + 46. For 45 positions the last one fills slot 24310 of
        // 24311. The slots between the transition blocks stay zero here.
        m.trans_table.reset(new double[size]());
        for (int t = 0; t + 1 < m.max_len; ++t)
            for (int e = 0; e < E; ++e) m.trans_table[(size_t)(E + L) * t + 2 * L + e] = m.weights[trans + e];

        engine.gradient = m.gradient.data();
    }

    // The engine pointed at the model as the benchmark left it.
    crf_engine& worker() {
        // Taken anew for each benchmark, so chain_type and algorithm have to be set before
        // worker() is called.
        engine.view = m.view();
        return engine;
    }
};

setup& data() {
    // Built on the first call, which the benchmarks make ahead of their timed loop, and then
    // shared by all of them.
    static setup s;
    return s;
}

void per_token(benchmark::State& state, long long tokens) {
    // The tokens of one iteration are multiplied by the iterations and divided by the time, then
    // inverted to seconds per token: 1600 tokens, 10 iterations and 0.016 s give one microsecond.
    state.counters["per_token"] =
        benchmark::Counter((double)tokens, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_seq_fx_gx_chain0_first_order(benchmark::State& state) {
    setup& d = data();
    d.m.chain_type = chain_kind::shared_transitions;
    d.m.algorithm = 0;
    crf_engine& w = d.worker();
    for (auto _ : state)
        for (sequence1& s : d.seqs1) benchmark::DoNotOptimize(w.seq_fx_gx(s));
    per_token(state, d.tokens);
}

void BM_seq_fx_gx_chain2_general(benchmark::State& state) {
    setup& d = data();
    d.m.chain_type = chain_kind::general;
    // Set again because the shared model may still hold the 1 of a decoding benchmark.
    d.m.algorithm = 0;
    crf_engine& w = d.worker();
    for (auto _ : state)
        for (sequence& s : d.seqs) benchmark::DoNotOptimize(w.seq_fx_gx(s));
    per_token(state, d.tokens);
}

// Lattice plus decoding, as one online training step does.
void BM_viterbi_chain0_first_order(benchmark::State& state) {
    setup& d = data();
    d.m.chain_type = chain_kind::shared_transitions;
    d.m.algorithm = 1;
    crf_engine& w = d.worker();
    for (auto _ : state)
        for (sequence1& s : d.seqs1) {
            // viterbi needs the lattice of the same sentence, so the two calls stay paired inside
            // the loop.
            w.build_lattice(s);
            w.viterbi(s);
        }
    per_token(state, d.tokens);
}

void BM_viterbi_chain2_general(benchmark::State& state) {
    setup& d = data();
    d.m.chain_type = chain_kind::general;
    d.m.algorithm = 1;
    crf_engine& w = d.worker();
    for (auto _ : state)
        for (sequence& s : d.seqs) {
            w.build_lattice(s);
            w.viterbi(s);
        }
    per_token(state, d.tokens);
}

// The lattice alone, to separate it from the two above.
void BM_build_lattice_chain2_general(benchmark::State& state) {
    setup& d = data();
    crf_engine& w = d.worker();
    for (auto _ : state)
        for (sequence& s : d.seqs) w.build_lattice(s);
    per_token(state, d.tokens);
}

}  // namespace

BENCHMARK(BM_seq_fx_gx_chain0_first_order);
BENCHMARK(BM_seq_fx_gx_chain2_general);
BENCHMARK(BM_viterbi_chain0_first_order);
BENCHMARK(BM_viterbi_chain2_general);
// This one sets neither chain_type nor algorithm and runs with those already in the model.
// Registered here, it follows BM_viterbi_chain2_general and takes over its general chain, so the
// order matters.
BENCHMARK(BM_build_lattice_chain2_general);
BENCHMARK_MAIN();
