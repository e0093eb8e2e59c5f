#ifndef BRISKO_INFERENCE_KEPT_SLOTS_H
#define BRISKO_INFERENCE_KEPT_SLOTS_H

#include <cstdint>
#include <cstddef>
#include <vector>

#include "inference/records.h"

// The weight slots of a pruned model that have a weight of their own, one
// small record per feature, so that the lattice and the gradient visit only
// the labels a feature keeps instead of all its slots through the map.
//
// Every feature's first slot fid and slot count are multiples of `unit`
// (L: a feature has L^m slots, m >= 1 label offsets), so its record sits at
// runs[fid / unit]. Frequency pruning numbers the kept weights feature by
// feature in slot order, so a feature's kept weights are consecutive: the
// record holds the first one and which offsets u (slot fid + u) are kept,
// as a bit mask for one-block features when L <= 64, else as a list.

struct kept_run {
    int weight = -1;    // weight index of the feature's first kept slot (the others follow); -1: no record
    int list = -1;      // wide features: offsets[list] kept slots, their offsets after it in increasing order;
                        // narrow ones: the number of kept slots
    uint64_t mask = 0;  // narrow features: bit u set when slot fid + u is kept
};

// A narrow record of L <= 32 labels, copied for one feature of one position.
struct kept_node {
    int weight;     // as kept_run::weight
    uint32_t mask;  // as kept_run::mask
};

struct kept_slots {
    int unit = 0;         // L
    bool narrow = false;  // L <= 64: features of one block of slots use masks
    uint64_t magic = 0;   // fid / unit == (fid * magic) >> shift for 0 <= fid < 2^31
    int shift = 0;
    std::vector<kept_run> runs;  // [slots / unit] at the first block of each feature met
    std::vector<int> offsets;    // lists of the wide features

    // First-order training sentences with L <= 32: the records of every
    // position's node features copied in sentence order, so that a pass
    // reads them as one stream instead of at random. Empty otherwise.
    const sequence1* sentences = nullptr;  // [sentence_num] the packed sentences they cover
    int sentence_num = 0;
    std::vector<size_t> sentence_first;  // [sentence_num] first entry of each sentence in node_records
    std::vector<kept_node> node_records; // [node features of all sentences] in sentence and position order

    // The node records of `seq` (position 0 first), or null when seq is not
    // one of the covered sentences.
    const kept_node* stream_of(const sequence1& seq) const {
        if (!sentences || &seq < sentences || &seq >= sentences + sentence_num) return nullptr;
        return node_records.data() + sentence_first[(size_t)(&seq - sentences)];
    }

    size_t block_of(int fid) const { return (size_t)(((uint64_t)(uint32_t)fid * magic) >> shift); }
    const kept_run& of(int fid) const { return runs[block_of(fid)]; }
};

// Set bits of x (the build targets processors without a popcount
// instruction).
inline int bit_count(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return (int)((x * 0x0101010101010101ULL) >> 56);
}

// Empty records for a map of map_size slots. False when unit < 1 or
// map_size is not a multiple of it.
bool start_kept_slots(int map_size, int unit, kept_slots& out);

// Adds the record of the feature with first slot fid and blocks * unit
// slots from the slot -> weight map, once (a second call checks nothing):
// a slot is kept when its entry names a weight other than `collecting`.
// False when fid is not a multiple of unit, the slots pass the end of the
// map, or the kept weights are not consecutive.
bool add_kept_feature(const int* map, int map_size, int fid, int blocks, int collecting, kept_slots& out);

#endif
