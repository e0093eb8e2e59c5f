// Once the working vectors have grown, further sentences of equal or
// shorter length allocate nothing: the same buffers with the same
// capacities stay in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "inference/toy_model.h"

namespace {

typedef std::vector<std::pair<const void*, size_t> > fingerprint;

template <class T>
void add(fingerprint& fp, const std::vector<T>& v) {
    fp.push_back(std::make_pair((const void*)v.data(), v.capacity()));
}

template <class T>
void add(fingerprint& fp, const std::vector<std::vector<T> >& v) {
    fp.push_back(std::make_pair((const void*)v.data(), v.capacity()));
    for (const auto& inner : v) add(fp, inner);
}

fingerprint storage(const crf_thread& w) {
    fingerprint fp;
    add(fp, w.lattice);
    add(fp, w.alpha);
    add(fp, w.beta);
    add(fp, w.pending);
    add(fp, w.tuple_margin);
    add(fp, w.sub_sums);
    add(fp, w.pair_scratch);
    add(fp, w.best_paths);
    add(fp, w.path);
    add(fp, w.prev_lists);
    add(fp, w.cur_lists);
    add(fp, w.back_links);
    add(fp, w.back_tuples);
    add(fp, w.zero_row);
    // The previous and current score lists trade places every step, so
    // compare the buffers as a set.
    std::sort(fp.begin(), fp.end());
    return fp;
}

}  // namespace

TEST(Reuse, NoAllocationOnceVectorsHaveGrown) {
    for (const toy::shape& sh : toy::shapes())
        for (int first_order = 0; first_order < 2; ++first_order) {
            std::mt19937 rng(12);
            toy::model md(sh.groups, 3, 3, false, false, rng);
            if (first_order && !md.first_order()) continue;
            md.draw_weights(rng, toy::gaussian);
            md.fill_trans_table(8);
            md.worker().nbest = 4;
            toy::sentence_plan sl = md.random_sentence(7, rng), ss = md.random_sentence(3, rng);
            toy::records longer(md, sl), shorter(md, ss);
            crf_thread& w = md.worker();
            std::vector<std::vector<double> > margins;
            auto run = [&](toy::records& r) {
                if (first_order) {
                    w.seq_fx_gx(r.seq1);
                    w.build_lattice(r.seq1);
                    w.viterbi(r.seq1);
                } else {
                    double log_z;
                    w.seq_fx_gx(r.seq);
                    w.node_margin(r.seq, margins, log_z);
                    w.viterbi(r.seq);
                }
            };
            run(longer);
            run(shorter);
            fingerprint grown = storage(w);
            run(longer);
            EXPECT_EQ(storage(w), grown) << sh.name << " longer again";
            run(shorter);
            EXPECT_EQ(storage(w), grown) << sh.name << " shorter after longer";
            // The caller's marginal rows are kept while the length stays.
            fingerprint rows;
            add(rows, margins);
            run(shorter);
            fingerprint again;
            add(again, margins);
            EXPECT_EQ(again, rows) << sh.name;
        }
}
