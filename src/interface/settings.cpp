/*
 * Ties the setting names to the members of CRF through one table, so that CRF::set_para can store
 * a text value without a branch for each name. The row found by find_setting gives the kind, and
 * the kind picks both the conversion and the member pointer to write through.
 */
#include "interface/settings.h"

#include <cstdlib>
#include <cstring>

#include "model/crf.h"

// A row's kind must match its one non-null member pointer, because set_para writes through the
// pointer that the kind names without testing it.
const setting settings_table[] = {
    {"sigma", setting_real, "1.0",
     "L2 variance (algorithm 0), L1 constant (3) or aggressiveness C (2)", &CRF::sigma, nullptr, nullptr},
    {"freq_thresh", setting_int, "0",
     "keep a feature-label slot only when seen at least this often", nullptr, &CRF::freq_thresh, nullptr},
    {"margin", setting_flag, "0", "tagging: print per-label marginals", nullptr, nullptr, &CRF::margin},
    {"seqp", setting_flag, "0", "tagging: print sequence probabilities", nullptr, nullptr, &CRF::seqp},
    {"nbest", setting_int, "1", "tagging: number of best label sequences", nullptr, &CRF::nbest, nullptr},
    {"max_iter", setting_int, "10000", "maximum training iterations (passes)", nullptr, &CRF::max_iter, nullptr},
    {"depth", setting_int, "5", "L-BFGS history size", nullptr, &CRF::depth, nullptr},
    {"eta", setting_real, "0.0001", "convergence tolerance on the relative objective change", &CRF::eta,
     nullptr, nullptr},
    {"prior", setting_int, "0", "1: low-memory mode (history and data in scratch files)", nullptr,
     &CRF::prior, nullptr},
    {"thread_num", setting_int, "1", "worker threads for algorithms 0 and 3", nullptr, &CRF::thread_num,
     nullptr},
    {"algorithm", setting_int, "0", "0 L2-CRF, 1 averaged perceptron, 2 passive-aggressive, 3 L1-CRF",
     nullptr, &CRF::algorithm, nullptr},
};

const int settings_count = sizeof(settings_table) / sizeof(settings_table[0]);

const setting* find_setting(const char* name) {
    for (int i = 0; i < settings_count; ++i)
        if (strcmp(settings_table[i].name, name) == 0) return &settings_table[i];
    return nullptr;
}

bool CRF::set_para(const char* name, const char* value) {
    const setting* s = find_setting(name);
    // An unknown name is skipped and still counts as success, so the result tells a caller nothing
    // about the name.
    if (!s) return true;
    switch (s->kind) {
        case setting_real: this->*(s->real_member) = atof(value); break;
        case setting_int: this->*(s->int_member) = atoi(value); break;
        // Any nonzero integer turns a flag on: "2" stores true, while "yes" converts to 0 and
        // stores false.
        case setting_flag: this->*(s->flag_member) = atoi(value) != 0; break;
    }
    return true;
}
