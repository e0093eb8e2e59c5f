// The single-best decoder of the general form against the ranked-list
// decoder (itself checked against brute force) on the same lattice: the
// same label sequence and final score, ties included, with the four-lane
// comparisons and without.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "inference/math_mode.h"
#include "toy_model.h"

TEST(ViterbiBest, MatchesTheListDecoderOnEveryShape) {
    std::vector<std::pair<int, int> > cases;  // (labels, positions)
    for (int L = 2; L <= 4; ++L)
        for (int n = 1; n <= 5; ++n) cases.emplace_back(L, n);
    cases.emplace_back(5, 9);    // a partial block of four states
    cases.emplace_back(23, 12);  // a chunking label set
    std::mt19937 rng(53);
    int compared = 0;
    for (const toy::shape& sh : toy::shapes())
        for (const std::pair<int, int>& c : cases)
            for (int weights = 0; weights < 3; ++weights) {
                toy::model md(sh.groups, c.first, 3, false, false, rng);
                if (md.K > 30000) continue;  // order 2 with many labels: too slow for a unit test
                // All equal (every sequence ties), a few values (many ties), or spread.
                if (weights == 0) md.draw_weights(rng, [](std::mt19937&) { return 0.0; });
                else if (weights == 1) md.draw_weights(rng, toy::quantized);
                else md.draw_weights(rng, toy::gaussian);
                toy::sentence_plan s = md.random_sentence(c.second, rng);
                toy::records rec(md, s);
                crf_engine& w = md.worker();
                const math_mode saved = w.math;
                w.nbest = 1;
                w.build_lattice(rec.seq);
                w.math.reference = true;  // the ranked lists, on the lattice just built
                w.viterbi(rec.seq);
                const std::vector<std::vector<int> > paths = w.best_paths;
                const std::vector<double> scores = w.cur_lists[0];
                const std::string what = std::string(sh.name) + ", L " + std::to_string(c.first) + ", n " +
                                         std::to_string(c.second) + ", weights " + std::to_string(weights);
                for (bool vec : {false, true}) {
                    if (vec && !vector_math_usable()) continue;
                    w.math = saved;
                    w.math.vector = vec;
                    w.viterbi(rec.seq);
                    EXPECT_EQ(w.best_paths, paths) << what << (vec ? ", vector" : ", plain");
                    EXPECT_EQ(w.cur_lists[0], scores) << what << (vec ? ", vector" : ", plain");
                    EXPECT_EQ(w.path, paths.back()) << what;
                    ++compared;
                }
                w.math = saved;
            }
    EXPECT_GT(compared, 100);
}
