// The library's side of training across processes: the refusals, the
// feature space digest, the share of sentences and the sums.
#include "training/rank_share.h"

#include <cstring>
#include <vector>

#include "model/settings.h"
#include "training/crf.h"
#include "platform/messages.h"
#include "model/training_algorithm.h"

namespace {

// 64-bit FNV-1a over a byte string, continuing from `h`.
unsigned long long digest_bytes(unsigned long long h, const void* bytes, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);  // [n]
    for (size_t i = 0; i < n; ++i) {
        h ^= b[i];
        h *= 1099511628211ULL;
    }
    return h;
}

unsigned long long digest_text(unsigned long long h, const char* text) {
    // The terminating zero is hashed too, so it separates neighbouring strings: "ab" then "c"
    // gives other bytes than "a" then "bc".
    return digest_bytes(h, text, strlen(text) + 1);
}

// Every setting but the thread count, which each process may choose.
unsigned long long digest_settings(unsigned long long h, const CRF& m) {
    for (int i = 0; i < settings_count; ++i) {
        const setting& s = settings_table[i];
        if (strcmp(s.name, "thread_num") == 0) continue;
        const double v = setting_value(m, s);
        h = digest_text(h, s.name);
        // The value enters as the raw bytes of the double, so settings match only when they are
        // bit-identical; 0.0 and -0.0 would count as different.
        h = digest_bytes(h, &v, sizeof v);
    }
    return h;
}

unsigned long long feature_space_digest(const CRF& m) {
    unsigned long long h = 14695981039346656037ULL;
    // FNV-1a depends on byte order, so the dictionary has to be walked in the same sequence on
    // every process, with the same value for each key, for the digests to agree.
    for (const auto& f : m.feature_dict) {
        h = digest_text(h, f.first);
        h = digest_bytes(h, &f.second, sizeof f.second);
    }
    if (!m.findex_map.empty()) h = digest_bytes(h, m.findex_map.data(), m.findex_map.size() * sizeof(m.findex_map[0]));
    for (const char* tag : m.tags) h = digest_text(h, tag);
    h = digest_bytes(h, &m.parameter_num, sizeof m.parameter_num);
    return digest_settings(h, m);
}

}  // namespace

int rank_count(const CRF& m) { return m.ranks ? m.ranks->size : 1; }

bool leads_ranks(const CRF& m) { return !m.ranks || m.ranks->rank == 0; }

bool algorithm_spans_ranks(const CRF& m) {
    if (rank_count(m) < 2 || is_likelihood(training_algorithm_of(m.algorithm))) return true;
    say("algorithm %d can not train across %d processes: only likelihood training (algorithms 0 and 3) does\n",
        m.algorithm, rank_count(m));
    return false;
}

bool same_feature_space(const CRF& m) {
    if (rank_count(m) < 2) return true;
    if (m.ranks->same(m.ranks->data, feature_space_digest(m))) return true;
    say("the %d processes built different feature spaces: give every one the same corpus, templates and settings\n",
        rank_count(m));
    return false;
}

void keep_rank_share(CRF& m) {
    const size_t R = (size_t)rank_count(m);
    if (R < 2) return;
    const size_t rank = (size_t)m.ranks->rank;
    size_t kept = 0;
    // Compacts in place: k = rank + kept * R is never below kept, so no sentence is overwritten
    // before it is read. With R = 3, rank 1 and 8 sentences, k runs 1, 4, 7 into slots 0, 1, 2 and
    // kept ends at 3. A rank beyond the last sentence keeps none.
    for (size_t k = rank; k < m.sequences.size(); k += R) m.sequences[kept++] = m.sequences[k];
    m.sequences.resize(kept);
    m.sequence_num = (int)kept;
}

bool sum_over_ranks(const CRF& m, double* values, size_t count) {
    if (rank_count(m) < 2) return true;
    if (m.ranks->sum(m.ranks->data, values, count)) return true;
    // A host's group gives up its waits at once on a stop request.
    if (!m.still_wanted()) return false;
    say("the processes could not add their results\n");
    return false;
}

bool share_dropped_features(CRF& m) {
    if (rank_count(m) < 2 || !m.feature_map) return true;
    const size_t n = (size_t)m.feature_map_size;
    std::vector<double> dropped(n);  // [feature_map_size] 1 where this rank dropped the slot
    // The sum serves as a logical or: flags 1, 0, 1 on three ranks add to 2.0, and any total above
    // zero drops the slot everywhere. The map is changed only after the sum succeeds.
    for (size_t j = 0; j < n; ++j) dropped[j] = m.feature_map[j] == -2 ? 1.0 : 0.0;
    if (!sum_over_ranks(m, dropped.data(), n)) return false;
    for (size_t j = 0; j < n; ++j)
        if (dropped[j] > 0.0) m.feature_map[j] = -2;
    return true;
}

int corpus_sequence_count(const CRF& m) {
    // Counts correctly only after keep_rank_share has cut sequence_num to this rank's share, as 3
    // + 3 + 2 = 8 on three ranks; before that, each rank would add the whole corpus. A double
    // holds every int exactly.
    double n = m.sequence_num;
    if (!sum_over_ranks(m, &n, 1)) return -1;
    return (int)n;
}
