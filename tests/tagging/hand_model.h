#ifndef BRISKO_TESTS_TAGGING_HAND_MODEL_H
#define BRISKO_TESTS_TAGGING_HAND_MODEL_H

// Tagging models assembled by hand, the way the model reader leaves them:
// templates and label structure, labels, a trie over chosen feature strings,
// weights and the lattice sizes.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "training/crf.h"

namespace hand {

inline templet make_templet(std::vector<std::pair<int, int> > x, std::vector<int> y) {
    templet t;
    t.x = x;
    t.y = y;
    t.last_in_group = false;
    t.group = -1;
    return t;
}

// Templates must be given in their sorted order; labels sorted; features as
// (feature string, id) pairs; weights one per slot.
inline void build(CRF& m, const std::vector<templet>& templets, const std::vector<std::string>& labels,
                  std::vector<std::pair<std::string, int> > features, const std::vector<double>& weights,
                  bool real_valued = false) {
    m.templets = templets;
    m.set_order();
    m.tags.clear();
    for (const std::string& l : labels) m.tags.push_back(m.tag_pool.push_back(l.c_str(), 0));
    m.tag_num = (int)labels.size();
    m.set_group();
    m.real_valued = real_valued;

    std::sort(features.begin(), features.end(),
              [](const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
                  return strcmp(a.first.c_str(), b.first.c_str()) < 0;
              });
    std::vector<const unsigned char*> keys;
    std::vector<int> ids;
    for (const auto& f : features) {
        keys.push_back(reinterpret_cast<const unsigned char*>(f.first.c_str()));
        ids.push_back(f.second);
    }
    m.trie->build((int)keys.size(), keys.data(), ids.data());

    m.parameter_num = (long long)weights.size();
    m.weights.assign(weights.size() + 1, 0.0);
    std::copy(weights.begin(), weights.end(), m.weights.begin());

    m.tuple_num = (int)pow((double)m.tag_num, m.order + 1);
    m.state_num = (int)pow((double)m.tag_num, m.order);
    m.init_log_prob = -log((double)m.tag_num) * m.order;
}

}  // namespace hand

#endif
