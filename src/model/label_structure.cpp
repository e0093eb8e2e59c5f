// Label order, template groups, boundary texts, group tables, chain type.
#include <cmath>
#include <cstdio>

#include "model/crf_model.h"
#include "model/int_power.h"
#include "platform/messages.h"

namespace {

std::string numbered_mark(const char* prefix, int i) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%s%d", prefix, i);
    return buf;
}

}  // namespace

bool crf_model::set_order() {
    if (templets.empty()) return false;

    // Boundary texts for the rows a cell can reach outside a sentence.
    int before = 0, after = 0;
    for (const templet& t : templets)
        for (const auto& cell : t.x) {
            if (cell.first < 0 && -cell.first > before) before = -cell.first;
            if (cell.first > 0 && cell.first > after) after = cell.first;
        }
    if ((int)begin_marks.size() < before) begin_marks.resize(before);
    if ((int)end_marks.size() < after) end_marks.resize(after);
    for (size_t i = 0; i < begin_marks.size(); ++i) begin_marks[i] = numbered_mark("B_", (int)i);
    for (size_t i = 0; i < end_marks.size(); ++i) end_marks[i] = numbered_mark("E_", (int)i);

    // Label order: how far back the first offset of any template reaches.
    order = 0;
    for (const templet& t : templets)
        if (-t.y[0] > order) order = -t.y[0];

    // Groups: runs of templates with equal offset lists.
    templets[0].group = 0;
    templets[0].last_in_group = false;
    for (size_t i = 1; i < templets.size(); ++i) {
        templet& prev = templets[i - 1];
        templet& cur = templets[i];
        if (cur.y == prev.y) {
            cur.group = prev.group;
            prev.last_in_group = false;
        } else {
            cur.group = prev.group + 1;
            prev.last_in_group = true;
        }
    }
    templets.back().last_in_group = true;

    group_num = templets.back().group + 1;
    group_table.resize(group_num);
    return true;
}

void crf_model::set_group() {
    const int L = tag_num;
    std::vector<const templet*> group_of;  // [group] a template of the group
    for (const templet& t : templets)
        if (t.last_in_group) group_of.push_back(&t);
    group_table.resize(group_num);
    for (int g = 0; g < group_num; ++g) {
        group_table[g].clear();
        group_table[g].resize((size_t)int_power(L, group_of[g]->y.size()));
    }

    // Odometer over all tuples; digit j is the label j positions back.
    std::vector<int> digit(order + 1, 0);
    for (int tuple = 0;; ++tuple) {
        for (int g = 0; g < group_num; ++g) {
            int s = 0;
            for (int off : group_of[g]->y) s = s * L + digit[-off];
            group_table[g][s].push_back(tuple);
        }
        int j = 0;
        while (j <= order && digit[j] == L - 1) ++j;
        if (j > order || L < 1) break;
        ++digit[j];
        for (int i = 0; i < j; ++i) digit[i] = 0;
    }
    for (auto& group : group_table)
        for (auto& list : group) list.shrink_to_fit();
}

// Every sentence position holds tag_num^(order + 1) lattice cells and every
// group lists all tuples once; the model reader applies the same bounds.
static const double max_label_tuples = 16777216.0;    // per position
static const double max_group_entries = 67108864.0;   // over all groups

bool crf_model::label_space_fits() {
    double tuples = pow((double)tag_num, (double)(order + 1));
    if (tag_num >= 1 && tuples <= max_label_tuples && tuples * group_num <= max_group_entries) return true;
    say("too many labels: %d labels with label order %d make %.0f label tuples in each of %d groups\n",
           tag_num, order, tuples, group_num);
    return false;
}

chain_kind chain_type_of(const std::vector<templet>& templets, int order) {
    // A template on one earlier label alone does not score the current
    // label; only the general lattice handles it correctly.
    for (const templet& t : templets)
        if (t.y.size() == 1 && t.y[0] != 0) return chain_kind::general;
    if (order != 1) return chain_kind::general;
    for (const templet& t : templets)
        if (t.y.size() >= 2 && !t.x.empty()) return chain_kind::first_order;
    return chain_kind::shared_transitions;
}

void crf_model::set_chain_type() { chain_type = chain_type_of(templets, order); }
