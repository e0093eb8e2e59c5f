// Packing of the training sentences into one contiguous buffer.
//
// The sentences built in the pools are moved into `data_buffer`: the general
// records (sequence, node, clique) for chain type 2, the first-order records
// (sequence1, node1, edge1) for chain types 0 and 1. The slot -> weight map
// follows them. The same walk runs twice: once to count the bytes, once to
// copy, so the buffer is allocated exactly once with exactly the size used.
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "features/packing.h"

#include "model/crf_model.h"
#include "platform/messages.h"

namespace {

// Every piece starts at a multiple of this, so the records, pointer lists,
// id lists and value lists inside the buffer are all properly aligned.
constexpr size_t piece_align = alignof(clique) > alignof(double) ? alignof(clique) : alignof(double);

size_t padded(size_t bytes) { return (bytes + piece_align - 1) / piece_align * piece_align; }

// Write cursor over the buffer. With a null base it only counts bytes.
struct packer {
    char* base;   // [size] the buffer, or null while sizing
    size_t used;  // bytes placed so far (padded pieces)

    bool sizing() const { return base == nullptr; }

    // Places a copy of count elements and returns its address in the buffer
    // (null while sizing, and for an empty piece).
    template <class T>
    T* put(const T* src, size_t count) {
        size_t bytes = count * sizeof(T);
        T* dst = nullptr;
        if (base && bytes) {
            dst = reinterpret_cast<T*>(base + used);
            memcpy(static_cast<void*>(dst), static_cast<const void*>(src), bytes);
        }
        used += padded(bytes);
        return dst;
    }
};

// Copies a feature id list and, in value mode, its values.
void put_features(packer& p, bool real_valued, const int* fids, const double* values, int fid_num,
                  int*& out_fids, double*& out_values) {
    out_fids = nullptr;
    out_values = nullptr;
    if (fid_num <= 0) return;
    out_fids = p.put(fids, (size_t)fid_num);
    if (real_valued) out_values = p.put(values, (size_t)fid_num);
}

}  // namespace

// Chain type 2: the sequence array, then per sentence its node run and, per
// node, each clique's ids, values, node pointers and record, then the node's
// clique pointer list.
static void pack_general(const crf_model& model, training_corpus& m, packer& p) {
    sequence* packed = p.put(m.sequences.data(), m.sequences.size());
    std::vector<node*> node_ptrs;      // [clique node_num] repointed node list of one clique
    std::vector<clique*> clique_ptrs;  // [node clique_num] repointed clique list of one node
    for (size_t i = 0; i < m.sequences.size(); ++i) {
        const sequence& s = m.sequences[i];
        node* nodes = p.put(s.nodes, (size_t)s.node_num);
        if (!p.sizing()) packed[i].nodes = nodes;
        for (int t = 0; t < s.node_num; ++t) {
            const node& nd = s.nodes[t];
            clique_ptrs.assign((size_t)nd.clique_num, nullptr);
            for (int c = 0; c < nd.clique_num; ++c) {
                const clique* src = nd.cliques[c];
                if (!src) continue;
                clique copy = *src;
                put_features(p, model.real_valued, src->fids, src->values, src->fid_num, copy.fids,
                             copy.values);
                node_ptrs.assign((size_t)src->node_num, nullptr);
                if (!p.sizing())
                    for (int k = 0; k < src->node_num; ++k) node_ptrs[k] = nodes + (src->nodes[k] - s.nodes);
                copy.nodes = p.put(node_ptrs.data(), node_ptrs.size());
                clique_ptrs[c] = p.put(&copy, 1);
            }
            clique** list = p.put(clique_ptrs.data(), clique_ptrs.size());
            if (!p.sizing()) nodes[t].cliques = list;
        }
    }
    if (!p.sizing()) {
        m.seq_array = packed;
        m.sequence_num = (int)m.sequences.size();
    }
}

// Chain types 0 and 1: per sentence the ids of its cliques, its node1 run
// and (chain type 1, two tokens or more) its edge1 run; the sequence1 array
// last. A clique with one label offset is a position clique, any other a
// transition clique.
static void pack_first_order(const crf_model& model, training_corpus& m, packer& p) {
    const bool chain1 = model.chain_type == chain_kind::first_order;
    std::vector<sequence1> packed(m.sequences.size());  // [sequence_num] built here, copied last
    std::vector<node1> node1s;  // [n] position records of one sentence
    std::vector<edge1> edge1s;  // [n - 1] transition records of one sentence (chain type 1)
    m.trans_fid = -1;
    for (size_t i = 0; i < m.sequences.size(); ++i) {
        const sequence& s = m.sequences[i];
        const int n = s.node_num;
        node1s.assign((size_t)n, node1{0, 0, nullptr, nullptr});
        edge1s.assign(n > 1 ? (size_t)(n - 1) : 0, edge1{0, nullptr, nullptr});
        for (int t = 0; t < n; ++t) {
            const node& nd = s.nodes[t];
            // The gold label always comes from the node, so a template set
            // without a position clique still trains against the true labels.
            node1s[t].label = nd.label;
            for (int c = 0; c < nd.clique_num; ++c) {
                const clique* q = nd.cliques[c];
                if (!q) continue;
                if (q->node_num == 1) {
                    node1& r = node1s[t];
                    put_features(p, model.real_valued, q->fids, q->values, q->fid_num, r.fids, r.values);
                    r.fid_num = q->fid_num > 0 ? q->fid_num : 0;
                } else if (chain1) {
                    if (t == 0) continue;  // no transition into the first position
                    edge1& r = edge1s[t - 1];
                    put_features(p, model.real_valued, q->fids, q->values, q->fid_num, r.fids, r.values);
                    r.fid_num = q->fid_num > 0 ? q->fid_num : 0;
                } else if (m.trans_fid == -1 && q->fid_num > 0) {
                    m.trans_fid = q->fids[0];
                }
            }
        }
        packed[i].node_num = n;
        packed[i].nodes = p.put(node1s.data(), node1s.size());
        packed[i].edges = chain1 && n > 1 ? p.put(edge1s.data(), edge1s.size()) : nullptr;
    }
    sequence1* array = p.put(packed.data(), packed.size());
    if (!p.sizing()) {
        m.seq1_array = array;
        m.sequence_num = (int)packed.size();
    }
}

static void pack_all(const crf_model& model, training_corpus& m, packer& p, int*& map) {
    if (first_order_records(model.chain_type))
        pack_first_order(model, m, p);
    else
        pack_general(model, m, p);
    map = p.put(m.findex_map.data(), m.findex_map.size());
}

bool pack_corpus(crf_model& model, training_corpus& corpus, size_t lent, memory_shortage& short_of) {
    std::vector<int>& findex_map = corpus.findex_map;
    std::vector<sequence>& sequences = corpus.sequences;
    std::unique_ptr<char[]>& data_buffer = corpus.data_buffer;
    size_t& data_size = corpus.data_size;
    if (findex_map.size() > (size_t)INT_MAX || sequences.size() > (size_t)INT_MAX) {
        say("too many weight slots or sentences to pack\n");
        return false;
    }

    // Pass 1: count.
    packer counter{nullptr, 0};
    int* map = nullptr;
    pack_all(model, corpus, counter, map);
    size_t total = counter.used;
    if (total < lent) total = lent;  // room for the optimiser's work vectors

    data_buffer.reset();
    data_buffer.reset(new (std::nothrow) char[total ? total : 1]);
    if (!data_buffer) {
        short_of = memory_shortage::other;
        say("can not allocate %zu bytes for the training data\n", total);
        data_size = 0;
        return false;
    }
    data_size = total;

    // Pass 2: copy.
    packer writer{data_buffer.get(), 0};
    pack_all(model, corpus, writer, map);
    if (writer.used != counter.used) {  // both walks are the same code; never true
        say("internal error: packed size mismatch\n");
        return false;
    }

    std::vector<sequence>().swap(sequences);
    corpus.pools.clear();  // the values were copied too

    if (!findex_map.empty()) {
        model.feature_map = map;
        model.feature_map_size = (int)findex_map.size();
    } else {
        model.feature_map = nullptr;
        model.feature_map_size = 0;
    }
    std::vector<int>().swap(findex_map);
    return true;
}
