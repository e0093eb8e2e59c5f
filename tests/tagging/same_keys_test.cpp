// Training and tagging build the same feature strings: the sentences of a
// sample run through feature extraction (which interns every string it
// makes) and through the tagger (which looks every string up), and both
// sides give the same strings, byte for byte and in the same order, and the
// same cliques with the same values.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "training/crf.h"
#include "training/job_steps.h"
#include "support/fixtures.h"
#include "tagging/tagger.h"

namespace {

typedef std::vector<std::vector<std::string> > column_rows;  // [row][column] texts, label last

// Feature extraction of one sentence; the rows' texts are copied because
// the corpus reader hands over cells it may split in place.
void extract(CRF& m, const column_rows& rows) {
    std::vector<std::string> storage;
    for (const auto& row : rows)
        for (const std::string& cell : row) storage.push_back(cell);
    std::vector<char*> cells;
    for (std::string& s : storage) cells.push_back(&s[0]);
    ASSERT_TRUE(corpus_reader_of(m).add_x(cells));
    corpus_reader_of(m).sort_features();  // as the end of reading does
}

// The feature strings of a sentence record in record order: per position,
// per clique, the strings of its feature ids.
std::vector<std::string> keys_of(const sequence& seq, const std::map<int, std::string>& names) {
    std::vector<std::string> keys;
    for (int t = 0; t < seq.node_num; ++t)
        for (int c = 0; c < seq.nodes[t].clique_num; ++c) {
            const clique* q = seq.nodes[t].cliques[c];
            for (int f = 0; f < q->fid_num; ++f) keys.push_back(names.at(q->fids[f]));
        }
    return keys;
}

// Cliques of both records alike: groups, covered positions, ids and values.
void expect_same_cliques(const sequence& trained, const sequence& tagged, bool real_valued) {
    ASSERT_EQ(tagged.node_num, trained.node_num);
    for (int t = 0; t < trained.node_num; ++t) {
        const node& a = trained.nodes[t];
        const node& b = tagged.nodes[t];
        ASSERT_EQ(b.clique_num, a.clique_num) << "t " << t;
        for (int c = 0; c < a.clique_num; ++c) {
            const clique* p = a.cliques[c];
            const clique* q = b.cliques[c];
            EXPECT_EQ(q->group, p->group);
            ASSERT_EQ(q->node_num, p->node_num);
            for (int k = 0; k < p->node_num; ++k)
                EXPECT_EQ(q->nodes[k] - tagged.nodes, p->nodes[k] - trained.nodes);
            ASSERT_EQ(q->fid_num, p->fid_num) << "t " << t << " clique " << c;
            for (int f = 0; f < p->fid_num; ++f) {
                EXPECT_EQ(q->fids[f], p->fids[f]);
                if (real_valued) {
                    EXPECT_EQ(q->values[f], p->values[f]);
                }
            }
        }
    }
}

// The interned strings become the model's dictionary, as in a model file.
void build_trie(CRF& m, std::map<int, std::string>& names) {
    std::vector<const unsigned char*> keys;  // [features] in byte order (the dictionary's order)
    std::vector<int> ids;                    // [features] their ids
    for (const auto& entry : m.feature_dict) {
        keys.push_back(reinterpret_cast<const unsigned char*>(entry.first));
        ids.push_back(entry.second);
        names[entry.second] = entry.first;
    }
    m.trie->build((int)keys.size(), keys.data(), ids.data());
}

struct keys_case {
    const char* name;
    bool real_valued;
    std::vector<column_rows> sentences;
};

}  // namespace

TEST(SameKeys, TrainingAndTaggingBuildIdenticalFeatureStrings) {
    // Rows two before and after (B_1 .. E_1), two cells with several items
    // each, a previous-label group, a cell-free transition template, and the
    // gold label column (kept whole even in value mode, on both sides).
    const std::vector<std::string> templates = {
        "%x[-2,0]%x[2,1]%y[0]", "%x[0,0]%x[0,1]%y[0]", "%x[-1,1]%x[1,0]%y[-1]%y[0]",
        "%x[0,1]%y[-1]",        "%y[-1]%y[0]",          "%x[1,1]%x[-1,0]%x[0,0]%y[0]",
        "%x[-1,2]%y[0]",
    };
    const std::vector<keys_case> cases = {
        {"names only",
         false,
         {{{"He", "PRP x", "B:1"}, {"reckons  the", "VBZ", "A"}, {" current", "DT JJ  NN ", "B:1"}},
          {{"one", "CD", "A"}},
          {{"a b c", "x y", "A"}, {"d", "z", "B:1"}}}},
        {"value mode: names cut at the last colon, gold labels whole",
         true,
         {{{"He:1", "PRP:0.5 x:2", "B:1"}, {"a:b:3 :4", "VBZ:-1.5", "A"}, {"c:0.25  d", "DT:2 JJ:3", "B:1"}},
          {{"one:2", "CD:0.5", "A"}},
          {{"p:1 q:2 r:4", "x:0.5 y:8", "A"}, {"s", "z:3", "B:1"}}}},
    };
    const std::vector<std::string> marks = {"B_1\x01", "E_1\x01", ":B:1\x01", "a b"};
    for (const keys_case& c : cases) {
        SCOPED_TRACE(c.name);
        CRF m;
        setup_templates(m, templates, {"A", "B:1"});
        m.col_num = 3;
        m.real_valued = c.real_valued;
        for (const column_rows& rows : c.sentences) extract(m, rows);
        ASSERT_EQ(m.sequences.size(), c.sentences.size());
        std::map<int, std::string> names;  // feature id -> string
        build_trie(m, names);

        tagger tg(m);
        std::vector<std::string> looked_up;
        tg.record_keys(&looked_up);
        for (size_t i = 0; i < c.sentences.size(); ++i) {
            SCOPED_TRACE(i);
            looked_up.clear();
            const sequence& tagged = tg.build(c.sentences[i], true);
            EXPECT_EQ(looked_up, keys_of(m.sequences[i], names));
            EXPECT_GT(looked_up.size(), c.sentences[i].size());
            expect_same_cliques(m.sequences[i], tagged, c.real_valued);
        }
        // The sample reaches the boundary rows and the gold label column.
        for (const std::string& mark : marks) {
            bool seen = false;
            for (const auto& entry : names) seen = seen || entry.second.find(mark) != std::string::npos;
            EXPECT_EQ(seen, mark != "a b") << mark;
        }
    }
}
