// The records of a pruned model's kept slots, made from its slot -> weight
// map feature by feature.
#include "inference/kept_slots.h"

#include <cstddef>

bool start_kept_slots(int map_size, int unit, kept_slots& out) {
    out = kept_slots();
    if (unit < 1 || map_size < 0 || map_size % unit != 0) return false;
    // Division by a multiply: with 2^(shift-32) >= unit, the rounded-up
    // reciprocal is exact for every 32-bit dividend.
    int log = 0;
    while ((1ULL << log) < (unsigned long long)unit) ++log;
    out.shift = 32 + log;
    out.magic = ((1ULL << out.shift) + (uint64_t)unit - 1) / (uint64_t)unit;
    out.unit = unit;
    out.narrow = unit <= 64;
    out.runs.assign((size_t)(map_size / unit), kept_run());
    return true;
}

bool add_kept_feature(const int* map, int map_size, int fid, int blocks, int collecting, kept_slots& out) {
    if (out.unit < 1 || fid < 0 || blocks < 1) return false;
    const size_t block = out.block_of(fid);  // fid / unit, rounded down
    const long long width = (long long)blocks * out.unit;
    if ((long long)block * out.unit != fid || fid + width > map_size) return false;
    kept_run& r = out.runs[block];
    if (r.weight >= 0) return true;  // met before
    const bool masked = out.narrow && blocks == 1;
    const size_t list = out.offsets.size();
    if (!masked) out.offsets.push_back(0);
    int next = -1;  // the weight the next kept slot must name
    int count = 0;
    for (int u = 0; u < width; ++u) {
        const int w = map[fid + u];
        if (w < 0 || w == collecting) continue;
        if (next >= 0 && w != next) return false;
        if (next < 0) r.weight = w;
        next = w + 1;
        ++count;
        if (masked) r.mask |= 1ULL << u;
        else out.offsets.push_back(u);
    }
    if (r.weight < 0) r.weight = 0;  // nothing kept: an empty record
    if (!masked) {
        out.offsets[list] = count;
        r.list = (int)list;
    } else {
        r.list = count;
    }
    return true;
}
