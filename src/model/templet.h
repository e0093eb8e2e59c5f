#ifndef BRISKO_MODEL_TEMPLET_H
#define BRISKO_MODEL_TEMPLET_H

#include <string>
#include <utility>
#include <vector>

#include "model/chain_kind.h"
#include "model/templet_form.h"

// One parsed feature template: the observation cells it combines and the
// label offsets its weights are indexed by.
struct templet {
    std::vector<std::pair<int, int> > x;  // (row offset, column) per cell, as written
    std::vector<int> y;                   // label offsets, strictly increasing, all <= 0
    bool last_in_group;                   // set by CRF::set_order
    int group;                            // set by CRF::set_order
};

// Order of templates: descending lexicographic order of the label offsets.
// (0) sorts before (-1, 0), which sorts before (-2, -1, 0). When one offset
// list is a proper prefix of the other, the longer one sorts first.
struct templet_cmp {
    bool operator()(const templet& a, const templet& b) const;
};

// The template as a line of a template file: its cells, then its label
// offsets ("%x[-1,0]%x[0,0]%y[-1]%y[0]").
std::string templet_text(const templet& t);

// Why training refuses a template line of a file of that form: null when
// the line is used, or skipped as empty or a comment. strict also refuses a
// line whose cell or offset numbers are not plain whole numbers ("%x[a,b]",
// which training reads as %x[0,0]; "%y[0x]").
const char* templet_refusal(const char* line, bool strict, templet_form form = templet_form::label_offsets);

// The chain kind a model of these templates and label order trains with.
chain_kind chain_type_of(const std::vector<templet>& templets, int order);

#endif
