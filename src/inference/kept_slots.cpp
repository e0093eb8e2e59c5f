// The records of a pruned model's kept slots, made from its slot -> weight
// map feature by feature.
#include "inference/kept_slots.h"

#include <cstddef>

#include "inference/records.h"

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

void copy_node_records(const sequence1* sentences, int count, kept_slots& out) {
    out.sentences = nullptr;
    out.sentence_num = 0;
    out.sentence_first.clear();
    out.node_records.clear();
    if (out.unit < 1 || out.unit > 32 || count < 1) return;
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        for (int t = 0; t < sentences[i].node_num; ++t) total += (size_t)sentences[i].nodes[t].fid_num;
    out.sentence_first.reserve((size_t)count);
    out.node_records.reserve(total);
    for (int i = 0; i < count; ++i) {
        out.sentence_first.push_back(out.node_records.size());
        for (int t = 0; t < sentences[i].node_num; ++t) {
            const node1& r = sentences[i].nodes[t];
            for (int f = 0; f < r.fid_num; ++f) {
                const kept_run& k = out.of(r.fids[f]);
                out.node_records.push_back(kept_node{k.weight, (uint32_t)k.mask});
            }
        }
    }
    out.sentences = sentences;
    out.sentence_num = count;
}
