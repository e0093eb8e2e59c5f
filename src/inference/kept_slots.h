#ifndef BRISKO_INFERENCE_KEPT_SLOTS_H
#define BRISKO_INFERENCE_KEPT_SLOTS_H

#include <cstdint>
#include <cstddef>
#include <vector>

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

struct kept_slots {
    int unit = 0;         // L
    bool narrow = false;  // L <= 64: features of one block of slots use masks
    uint64_t magic = 0;   // fid / unit == (fid * magic) >> shift for 0 <= fid < 2^31
    int shift = 0;
    std::vector<kept_run> runs;  // [slots / unit] at the first block of each feature met
    std::vector<int> offsets;    // lists of the wide features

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
