#include "model/settings.h"

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "model/crf.h"
#include "platform/messages.h"

namespace {

// Bit masks of algorithms for setting_check::refused_for.
const int every_algorithm = -1;
const int no_algorithm = 0;
const int likelihood_and_pa = 1 << 0 | 1 << 2 | 1 << 3 | 1 << 4;  // sigma is not used by algorithm 1
const int online_algorithms = 1 << 1 | 1 << 2;         // the average divides by max_iter
const int sgd_algorithm = 1 << 4;

const setting_check unchecked = {no_algorithm, nullptr, false};

}  // namespace

// A real range ending at DBL_MAX accepts only finite values. Values outside
// a range that no algorithm refuses are still stored and used: a thread_num
// below 1 runs one worker, a depth of 0 fails the set-up of the optimiser
// (which ends the process through the entry points), a max_iter below 1
// trains no likelihood iteration. thread_num and nbest are moved into their
// ranges where they are used: more threads than 1024 or more best sequences
// than 10000 would only exhaust memory.
const setting settings_table[] = {
    {"sigma", setting_real, used_by_training, "1.0", {0, DBL_MAX, true, false},
     {likelihood_and_pa, "sigma must be a positive number, got %g\n", false},
     "L2 variance (crf-l2), L1 constant (crf-l1) or aggressiveness C (pa)", &CRF::sigma, nullptr, nullptr},
    {"freq_thresh", setting_int, used_by_training, "0", {0, INT_MAX, false, false}, unchecked,
     "keep a feature only for labels it was seen with at least N times", nullptr, &CRF::freq_thresh, nullptr},
    {"margin", setting_flag, used_by_tagging, "0", {0, 1, false, false}, unchecked,
     "append the marginal probability of every label to each token", nullptr, nullptr, &CRF::margin},
    {"seqp", setting_flag, used_by_tagging, "0", {0, 1, false, false}, unchecked,
     "write the probability of each label sequence before every sentence", nullptr, nullptr, &CRF::seqp},
    {"nbest", setting_int, used_by_tagging, "1", {1, 10000, false, false}, unchecked,
     "write the N best label sequences of every sentence", nullptr, &CRF::nbest, nullptr},
    {"max_iter", setting_int, used_by_training, "10000", {1, INT_MAX, false, false},
     {online_algorithms, "max_iter must be at least 1 for online training (algorithm %d)\n", true},
     "iterations: at most this many (crf-l2, crf-l1), epochs for crf-sgd; ap and pa always run exactly this many passes",
     nullptr, &CRF::max_iter, nullptr},
    {"depth", setting_int, used_by_training, "5", {1, INT_MAX, false, false}, unchecked,
     "L-BFGS history size (crf-l2, crf-l1)", nullptr, &CRF::depth, nullptr},
    {"eta", setting_real, used_by_training, "0.0001", {0, DBL_MAX, false, false}, unchecked,
     "stop when the objective changes by less than this fraction (crf-l2, crf-l1, crf-sgd)", &CRF::eta, nullptr,
     nullptr},
    {"prior", setting_int, used_by_training, "0", {0, 1, false, false}, {every_algorithm, "prior must be 0 or 1, got %d\n", false},
     "1: keep the optimiser history and the training data in scratch files", nullptr, &CRF::prior, nullptr},
    {"thread_num", setting_int, used_by_training, "1", {1, 1024, false, false}, unchecked,
     "worker threads (crf-l2, crf-l1 and crf-sgd)", nullptr, &CRF::thread_num, nullptr},
    {"algorithm", setting_int, used_by_training, "0", {0, 4, false, false},
     {every_algorithm, "unknown algorithm: %d (use 0: crf l2, 1: ap, 2: pa, 3: crf l1, 4: crf sgd)\n", false},
     "0 L2-regularised CRF, 1 averaged perceptron, 2 passive-aggressive, 3 L1-regularised CRF, "
     "4 L2-regularised CRF by stochastic gradient descent", nullptr, &CRF::algorithm, nullptr},
    {"seed", setting_int, used_by_training, "1", {0, INT_MAX, false, false},
     {sgd_algorithm, "seed must be at least 0, got %d\n", false},
     "seed of the sentence order of every epoch (crf-sgd)", nullptr, &CRF::seed, nullptr},
    {"period", setting_int, used_by_training, "10", {1, INT_MAX, false, false},
     {sgd_algorithm, "period must be at least 1, got %d\n", false},
     "stop when the objective improved by less than eta over the last N epochs (crf-sgd)", nullptr,
     &CRF::period, nullptr},
    {"sgd_sample", setting_int, used_by_training, "1000", {1, INT_MAX, false, false},
     {sgd_algorithm, "sgd_sample must be at least 1, got %d\n", false},
     "sentences in the learning-rate calibration sample (crf-sgd)", nullptr, &CRF::sgd_sample, nullptr},
    {"no_gold", setting_flag, used_by_tagging, "0", {0, 1, false, false}, unchecked,
     "the test rows have no gold label column: tag them and print no precision", nullptr, nullptr, &CRF::no_gold},
    {"report", setting_flag, used_by_tagging, "0", {0, 1, false, false}, unchecked,
     "print token accuracy, chunk and label precision, recall and F1", nullptr, nullptr, &CRF::report},
    {"json", setting_flag, used_by_tagging, "0", {0, 1, false, false}, unchecked,
     "write the evaluation report as JSON", nullptr, nullptr, &CRF::json},
    {"chunk_scheme", setting_int, used_by_tagging, "0", {0, 2, false, false}, unchecked,
     "how labels mark chunks: 0 IOB2 (BIO), 1 IOB1, 2 IOBES", nullptr, &CRF::chunk_scheme, nullptr},
    {"dump_transitions", setting_flag, used_by_tagging, "0", {0, 1, false, false}, unchecked,
     "print the transition matrix, labels as row and column heads", nullptr, nullptr, &CRF::dump_transitions},
    {"dump_top", setting_int, used_by_tagging, "0", {0, INT_MAX, false, false}, unchecked,
     "print the N largest and smallest state features of every label", nullptr, &CRF::dump_top, nullptr},
    {"dump_all", setting_flag, used_by_tagging, "0", {0, 1, false, false}, unchecked,
     "print every feature and its weights as tab-separated text", nullptr, nullptr, &CRF::dump_all},
    {"compact", setting_flag, used_by_training, "0", {0, 1, false, false}, unchecked,
     "compact the model file after training (as brisko_model_compact)", nullptr, nullptr, &CRF::compact},
    {"holdout_every", setting_int, used_by_training, "1", {1, INT_MAX, false, false}, unchecked,
     "score the held-out file every N iterations", nullptr, &CRF::holdout_every, nullptr},
    {"keep_best", setting_flag, used_by_training, "0", {0, 1, false, false}, unchecked,
     "write the weights of the best held-out chunk F1 instead of the last (crf-l2, crf-l1)", nullptr, nullptr,
     &CRF::keep_best},
};

const int settings_count = sizeof(settings_table) / sizeof(settings_table[0]);

const setting* find_setting(const char* name) {
    for (int i = 0; i < settings_count; ++i)
        if (strcmp(settings_table[i].name, name) == 0) return &settings_table[i];
    return nullptr;
}

bool in_range(const setting_range& r, double v) {
    bool above_min = r.min_open ? v > r.min : v >= r.min;
    bool below_max = r.max_open ? v < r.max : v <= r.max;
    return above_min && below_max;
}

double setting_value(const CRF& m, const setting& s) {
    switch (s.kind) {
        case setting_real: return m.*(s.real_member);
        case setting_int: return m.*(s.int_member);
        case setting_flag: return m.*(s.flag_member) ? 1 : 0;
    }
    return 0;
}

namespace {

// Converts `value` to the type of `s` and stores it in `m`.
void store_setting(CRF& m, const setting& s, const char* value) {
    switch (s.kind) {
        case setting_real: m.*(s.real_member) = atof(value); break;
        case setting_int: m.*(s.int_member) = atoi(value); break;
        case setting_flag: m.*(s.flag_member) = atoi(value) != 0; break;
    }
}

}  // namespace

bool CRF::set_para(const char* name, const char* value) {
    const setting* s = find_setting(name);
    if (s) store_setting(*this, *s, value);
    return true;
}

void apply_setting_defaults(CRF& m) {
    for (int i = 0; i < settings_count; ++i) store_setting(m, settings_table[i], settings_table[i].default_text);
}

namespace {

bool refused_for(const setting_check& c, int algorithm) {
    if (c.refused_for == every_algorithm) return true;
    return algorithm >= 0 && algorithm < 31 && (c.refused_for >> algorithm & 1);
}

void print_refusal(const CRF& m, const setting& s) {
    if (s.check.refusal_names_algorithm)
        say(s.check.refusal, m.algorithm);
    else if (s.kind == setting_real)
        say(s.check.refusal, m.*(s.real_member));
    else
        say(s.check.refusal, (int)setting_value(m, s));
}

bool entry_usable(const CRF& m, const setting& s) {
    if (!refused_for(s.check, m.algorithm) || in_range(s.range, setting_value(m, s))) return true;
    print_refusal(m, s);
    return false;
}

}  // namespace

bool setting_usable(const CRF& m, const char* name) {
    const setting* s = find_setting(name);
    return !s || entry_usable(m, *s);
}

bool settings_usable(const CRF& m) {
    if (!setting_usable(m, "algorithm")) return false;
    for (int i = 0; i < settings_count; ++i)
        if (strcmp(settings_table[i].name, "algorithm") != 0 && !entry_usable(m, settings_table[i])) return false;
    return true;
}

int clamp_setting(const char* name, int value) {
    const setting* s = find_setting(name);
    if (!s) return value;
    if (value < s->range.min) return (int)s->range.min;
    if (value > s->range.max) return (int)s->range.max;
    return value;
}
