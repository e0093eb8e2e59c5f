// The tagger: its refusals, and several taggers on several threads sharing
// one model give exactly the results of one tagger alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

#include "training/crf.h"
#include "tagging/hand_model.h"
#include "tagging/tagger.h"

using hand::make_templet;

namespace {

typedef std::vector<std::vector<std::string> > column_rows;  // [row][column] texts

// Labels A B C over one word column with transitions: "a" favours A, "b" B,
// "c" C; the transition weights make neighbours matter.
void build_model(CRF& m) {
    std::vector<double> w = {log(4.0), log(2.0), 0.0, 0.0, 2.0, 0.5, 0.3, 0.0, 2.0,
                             0.4, -0.2, 0.1, 0.7, 0.0, -0.5, -0.3, 0.6, 0.2};
    hand::build(m, {make_templet({{0, 0}}, {0}), make_templet({}, {-1, 0})}, {"A", "B", "C"},
                {{"0:a\x01", 0}, {"0:b\x01", 3}, {"0:c\x01", 6}, {"1:", 9}}, w);
}

// Sentences of 1 to 8 words, some unknown, each row with a gold label.
std::vector<column_rows> random_sentences(int count, unsigned seed) {
    const char* words[] = {"a", "b", "c", "zz"};
    std::mt19937 gen(seed);
    std::vector<column_rows> out(count);
    for (column_rows& rows : out) {
        int n = 1 + (int)(gen() % 8);
        for (int t = 0; t < n; ++t) rows.push_back({words[gen() % 4], "A"});
    }
    return out;
}

tag_options all_outputs() {
    tag_options o;
    o.nbest = 3;
    o.marginals = true;
    o.path_probs = true;
    return o;
}

void tag_all(const CRF& m, const std::vector<column_rows>& sentences, std::vector<tag_result>& out) {
    tagger tg(m);
    out.resize(sentences.size());
    std::string error;
    for (size_t i = 0; i < sentences.size(); ++i)
        if (!tg.tag(sentences[i], all_outputs(), out[i], error)) out[i].paths.clear();
}

}  // namespace

TEST(Tagger, TaggersOnSeveralThreadsShareOneModel) {
    CRF m;
    build_model(m);
    const std::vector<column_rows> sentences = random_sentences(300, 7u);
    std::vector<tag_result> alone;
    tag_all(m, sentences, alone);
    ASSERT_EQ(alone[0].paths.size(), std::min<size_t>(3, (size_t)pow(3.0, (double)sentences[0].size())));

    const int threads = 4;
    std::vector<std::vector<tag_result> > shared(threads);
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k) pool.emplace_back([&, k] { tag_all(m, sentences, shared[k]); });
    for (std::thread& th : pool) th.join();
    for (int k = 0; k < threads; ++k)
        for (size_t i = 0; i < sentences.size(); ++i) {
            EXPECT_EQ(shared[k][i].paths, alone[i].paths) << k << " " << i;
            EXPECT_EQ(shared[k][i].path_probs, alone[i].path_probs) << k << " " << i;
            EXPECT_EQ(shared[k][i].marginals, alone[i].marginals) << k << " " << i;
        }
}

// Unusable input is refused with a reason; an empty sentence has no paths.
TEST(Tagger, RefusesUnusableInput) {
    CRF m;
    build_model(m);
    tagger tg(m);
    struct refusal {
        const char* name;
        column_rows rows;
        int nbest;
        bool gold_column;
        bool ok;
        size_t paths;
    };
    const std::vector<refusal> cases = {
        {"one word", {{"a", "A"}}, 1, true, true, 1},
        {"nbest 0", {{"a", "A"}}, 0, true, false, 0},
        {"a row without its gold label column", {{"a", "A"}, {}}, 1, true, false, 0},
        {"a row without columns and no gold column", {{"a"}, {}}, 2, false, true, 2},
        {"no rows", {}, 1, true, true, 0},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        tag_options o;
        o.nbest = c.nbest;
        o.gold_column = c.gold_column;
        tag_result r;
        std::string error;
        EXPECT_EQ(tg.tag(c.rows, o, r, error), c.ok);
        EXPECT_EQ(error.empty(), c.ok) << error;
        EXPECT_EQ(r.paths.size(), c.paths);
    }
}
