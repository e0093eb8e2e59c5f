/*
 * Holds every named setting of training, tagging and evaluation in one table, and the functions
 * that convert, store, read back and check them. Each row carries a slot of member pointers per
 * settings object, and a filled slot is what makes the setting belong to that object. Evaluation
 * values are held to their range when they are set. Training and tagging values are stored as
 * given; for training, settings_usable later applies the checks that depend on the chosen
 * algorithm, so it has to run after the last value is set.
 */
#include "model/settings.h"

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "model/training_algorithm.h"
#include "platform/messages.h"

namespace {

// Bit masks of algorithms for setting_check::refused_for.
const int every_algorithm = -1;
const int no_algorithm = 0;
// Bit n stands for algorithm n, so this is 1 + 4 + 8 + 16 = 29; bit 1 is clear, and a sigma
// outside its range passes for algorithm 1.
const int likelihood_and_pa = 1 << 0 | 1 << 2 | 1 << 3 | 1 << 4;  // sigma is not used by algorithm 1
const int online_algorithms = 1 << 1 | 1 << 2;         // the average divides by max_iter
const int sgd_algorithm = 1 << 4;

// The null message is never printed: with an empty mask refused_for is false for every algorithm,
// so entry_usable returns before print_refusal.
const setting_check unchecked = {no_algorithm, nullptr, false};

// The target of a setting of each object, from its member.
template <class Object, class Member>
setting_slot<Object> slot_of(Member Object::*member) {
    // Just one of the three pointers is set below; the functions that read a slot test each in
    // turn, so the other two have to stay null.
    setting_slot<Object> slot;
    // The choice has to be made at compile time, since assigning a member pointer of another type
    // would not compile. Whatever is neither double nor int lands in the flag branch, so such a
    // member must be a bool.
    if constexpr (std::is_same<Member, double>::value) slot.real = member;
    else if constexpr (std::is_same<Member, int>::value) slot.integer = member;
    else slot.flag = member;
    return slot;
}

// The slots are listed in the order training, tagging, evaluation. The two left empty are what
// makes belongs_to reject the setting for the other objects.
template <class Member>
setting_target training(Member training_settings::*member) {
    setting_target t{for_training, slot_of(member), {}, {}};
    return t;
}

template <class Member>
setting_target tagging(Member tagging_settings::*member) {
    setting_target t{for_tagging, {}, slot_of(member), {}};
    return t;
}

template <class Member>
setting_target evaluation(Member evaluation_settings::*member) {
    setting_target t{for_evaluation, {}, {}, slot_of(member)};
    return t;
}

// A setting of both a training job and a test run: the form of their data files.
template <class Member>
setting_target training_and_evaluation(Member training_settings::*train, Member evaluation_settings::*test) {
    // Both slots are filled although the object named is for_training. Lookups go by slot, so
    // set_setting accepts the name for either object, and each one keeps its own value.
    setting_target t{for_training, slot_of(train), {}, slot_of(test)};
    return t;
}

}  // namespace

// A real range ending at DBL_MAX accepts only finite values. Values outside
// a range that no algorithm refuses are still stored and used: a thread_num
// below 1 runs one worker, a depth of 0 fails the set-up of the optimiser
// (which ends the process through the entry points), a max_iter below 1
// trains no likelihood iteration. thread_num and nbest are moved into their
// ranges where they are used: more threads than 1024 or more best sequences
// than 10000 would only exhaust memory. The test run's threads are refused
// outside their range, as every test and evaluation setting is.
const setting settings_table[] = {
    {"sigma", setting_real, "1.0", {0, DBL_MAX, true, false},
     {likelihood_and_pa, "sigma must be a positive number, got %g\n", false},
     "L2 variance (crf-l2), L1 constant (crf-l1) or aggressiveness C (pa)", training(&training_settings::sigma)},
    {"l2_sigma", setting_real, "0", {0, DBL_MAX, false, false},
     {every_algorithm, "l2_sigma must be 0 or a positive number, got %g\n", false},
     "elastic net (crf-l1 only): the L2 term w^2/(2X) beside the L1 term, X as crf-l2's sigma; 0: none",
     training(&training_settings::l2_sigma)},
    {"freq_thresh", setting_int, "0", {0, INT_MAX, false, false}, unchecked,
     "keep a feature only for labels it was seen with at least N times", training(&training_settings::freq_thresh)},
    {"all_transitions", setting_flag, "0", {0, 1, false, false}, unchecked,
     "with freq_thresh: keep every label pair of the label transitions (templates without cells)",
     training(&training_settings::all_transitions)},
    {"margin", setting_flag, "0", {0, 1, false, false}, unchecked,
     "append the marginal probability of every label to each token", tagging(&tagging_settings::margin)},
    {"seqp", setting_flag, "0", {0, 1, false, false}, unchecked,
     "write the probability of each label sequence before every sentence", tagging(&tagging_settings::seqp)},
    {"nbest", setting_int, "1", {1, 10000, false, false}, unchecked,
     "write the N best label sequences of every sentence", tagging(&tagging_settings::nbest)},
    {"max_iter", setting_int, "10000", {1, INT_MAX, false, false},
     {online_algorithms, "max_iter must be at least 1 for online training (algorithm %d)\n", true},
     "iterations: at most this many (crf-l2, crf-l1), epochs for crf-sgd; ap and pa always run exactly this many passes",
     training(&training_settings::max_iter)},
    {"depth", setting_int, "5", {1, INT_MAX, false, false}, unchecked,
     "L-BFGS history size (crf-l2, crf-l1)", training(&training_settings::depth)},
    {"eta", setting_real, "0.0001", {0, DBL_MAX, false, false}, unchecked,
     "stop when the objective changes by less than this fraction (crf-l2, crf-l1, crf-sgd)", training(&training_settings::eta)},
    {"prior", setting_int, "0", {0, 1, false, false}, {every_algorithm, "prior must be 0 or 1, got %d\n", false},
     "1: keep the optimiser history and the training data in scratch files", training(&training_settings::prior)},
    {"thread_num", setting_int, "1", {1, 1024, false, false}, unchecked,
     "worker threads (crf-l2, crf-l1 and crf-sgd)", training(&training_settings::thread_num)},
    {"algorithm", setting_int, "0", {0, 4, false, false},
     {every_algorithm, "unknown algorithm: %d (use 0: crf l2, 1: ap, 2: pa, 3: crf l1, 4: crf sgd)\n", false},
     "0 L2-regularised CRF, 1 averaged perceptron, 2 passive-aggressive, 3 L1-regularised CRF, "
     "4 L2-regularised CRF by stochastic gradient descent", training(&training_settings::algorithm)},
    {"seed", setting_int, "1", {0, INT_MAX, false, false},
     {sgd_algorithm, "seed must be at least 0, got %d\n", false},
     "seed of the sentence order of every epoch (crf-sgd)", training(&training_settings::seed)},
    {"period", setting_int, "10", {1, INT_MAX, false, false},
     {sgd_algorithm, "period must be at least 1, got %d\n", false},
     "stop when the objective improved by less than eta over the last N epochs (crf-sgd)", training(&training_settings::period)},
    {"sgd_sample", setting_int, "1000", {1, INT_MAX, false, false},
     {sgd_algorithm, "sgd_sample must be at least 1, got %d\n", false},
     "sentences in the learning-rate calibration sample (crf-sgd)", training(&training_settings::sgd_sample)},
    {"no_gold", setting_flag, "0", {0, 1, false, false}, unchecked,
     "the test rows have no gold label column: tag them and print no precision", evaluation(&evaluation_settings::no_gold)},
    {"report", setting_flag, "0", {0, 1, false, false}, unchecked,
     "print token accuracy, chunk and label precision, recall and F1", evaluation(&evaluation_settings::report)},
    {"json", setting_flag, "0", {0, 1, false, false}, unchecked,
     "write the evaluation report as JSON", evaluation(&evaluation_settings::json)},
    {"chunk_scheme", setting_int, "0", {0, 2, false, false}, unchecked,
     "how labels mark chunks: 0 IOB2 (BIO), 1 IOB1, 2 IOBES", evaluation(&evaluation_settings::chunk_scheme)},
    {"threads", setting_int, "1", {1, 1024, false, false}, unchecked,
     "tag the sentences on N threads (the same results for any N)",
     evaluation(&evaluation_settings::threads)},
    {"compact", setting_flag, "0", {0, 1, false, false}, unchecked,
     "compact the model file after training (as brisko_model_compact)", training(&training_settings::compact)},
    {"holdout_every", setting_int, "1", {1, INT_MAX, false, false}, unchecked,
     "score the held-out file every N iterations", training(&training_settings::holdout_every)},
    {"keep_best", setting_flag, "0", {0, 1, false, false}, unchecked,
     "write the weights of the best held-out chunk F1 instead of the last (crf-l2, crf-l1)", training(&training_settings::keep_best)},
    {"data_format", setting_int, "0", {0, 1, false, false}, unchecked,
     "the form of the data files: 0 columns, 1 CRFsuite's attribute lines (training then needs no templates)",
     training_and_evaluation(&training_settings::data_format, &evaluation_settings::data_format)},
};

// Derived from the table, so a new row is picked up by the lookups, the defaults and the checks
// without a change here.
const int settings_count = sizeof(settings_table) / sizeof(settings_table[0]);

// The comparison is exact and case-sensitive, and the first match wins, so names must stay unique
// in the table. The name must not be null. The result points into the table and stays valid for
// the whole run.
const setting* find_setting(const char* name) {
    for (int i = 0; i < settings_count; ++i)
        if (strcmp(settings_table[i].name, name) == 0) return &settings_table[i];
    return nullptr;
}

// An open end excludes the bound itself: for sigma 0 fails and 0.001 passes. NaN fails every
// comparison and so is out of any range, and infinity lies above DBL_MAX.
bool in_range(const setting_range& r, double v) {
    bool above_min = r.min_open ? v > r.min : v >= r.min;
    bool below_max = r.max_open ? v < r.max : v <= r.max;
    return above_min && below_max;
}

namespace {

// These overloads pick the slot from the type of the object, which lets the templates below serve
// all three kinds of settings.
const setting_slot<training_settings>& slot_in(const training_settings&, const setting& s) { return s.target.training; }
const setting_slot<tagging_settings>& slot_in(const tagging_settings&, const setting& s) { return s.target.tagging; }
const setting_slot<evaluation_settings>& slot_in(const evaluation_settings&, const setting& s) {
    return s.target.evaluation;
}

template <class Object>
double value_in(const Object& o, const setting& s) {
    const setting_slot<Object>& slot = slot_in(o, s);
    // This tests the member pointer, not the value: a pointer to the first member of an object is
    // still non-null, and a stored 0 is still read through it.
    if (slot.real) return o.*(slot.real);
    if (slot.integer) return o.*(slot.integer);
    if (slot.flag) return o.*(slot.flag) ? 1 : 0;
    // A setting that belongs to another object reads as 0, the same as a stored 0; belongs_to
    // tells the two apart.
    return 0;
}

// Converts `value` to the type of `s` and stores it in `o`, when `s` is a
// setting of that object.
template <class Object>
void store_setting(Object& o, const setting& s, const char* value) {
    const setting_slot<Object>& slot = slot_in(o, s);
    // Text that does not start with a number converts to 0, so "abc" stores 0 here, and 0 or false
    // in the lines below.
    if (slot.real) o.*(slot.real) = atof(value);
    if (slot.integer) o.*(slot.integer) = atoi(value);
    if (slot.flag) o.*(slot.flag) = atoi(value) != 0;
}

// Defaults take the same path from text as user values, so "0.0001" becomes the double that a user
// typing it would get. Rows of other objects have empty slots here and change nothing.
template <class Object>
void store_defaults(Object& o) {
    for (int i = 0; i < settings_count; ++i) store_setting(o, settings_table[i], settings_table[i].default_text);
}

// Whether `s` is a setting of the object `o`.
template <class Object>
bool belongs_to(const Object& o, const setting& s) {
    const setting_slot<Object>& slot = slot_in(o, s);
    return slot.real || slot.integer || slot.flag;
}

// On failure `why` is filled and the object keeps its old value; on success `why` is left alone.
// Neither the name nor the value may be null.
template <class Object>
bool checked_store(Object& o, setting_object object, bool refuse_out_of_range, const char* name, const char* value,
                   std::string& why) {
    const setting* s = find_setting(name);
    if (!s || !belongs_to(o, *s)) {
        why = std::string("not a ") +
              (object == for_training ? "training" : object == for_tagging ? "tagging" : "test or evaluation") +
              " setting: " + name;
        return false;
    }
    // Flags are converted as integers here, so "2" is seen as 2 and falls outside 0 to 1, although
    // store_setting would turn it into true.
    const double v = s->kind == setting_real ? atof(value) : atoi(value);
    if (refuse_out_of_range && !in_range(s->range, v)) {
        why = std::string(name) + ": " + value + " is out of range";
        return false;
    }
    store_setting(o, *s, value);
    return true;
}

}  // namespace

// Integers and flags come back as doubles, which hold every 32-bit int exactly, so the callers can
// cast back without loss.
double setting_value(const training_settings& o, const setting& s) { return value_in(o, s); }
double setting_value(const tagging_settings& o, const setting& s) { return value_in(o, s); }
double setting_value(const evaluation_settings& o, const setting& s) { return value_in(o, s); }

void apply_setting_defaults(training_settings& o) { store_defaults(o); }
void apply_setting_defaults(tagging_settings& o) { store_defaults(o); }
void apply_setting_defaults(evaluation_settings& o) { store_defaults(o); }

// A value out of range is stored and reported as success; for the rows that have a check,
// settings_usable refuses it later, once the algorithm is known.
bool set_setting(training_settings& o, const char* name, const char* value, std::string& why) {
    return checked_store(o, for_training, false, name, value, why);
}
bool set_setting(tagging_settings& o, const char* name, const char* value, std::string& why) {
    return checked_store(o, for_tagging, false, name, value, why);
}
// The range is enforced at once here: "0" for threads is refused with a reason, and the earlier
// value stays.
bool set_setting(evaluation_settings& o, const char* name, const char* value, std::string& why) {
    return checked_store(o, for_evaluation, true, name, value, why);
}

// Stores without a range check or a report. An unknown name, or one with no training slot, changes
// nothing.
void store_named_setting(training_settings& o, const char* name, const char* value) {
    const setting* s = find_setting(name);
    if (s) store_setting(o, *s, value);
}

namespace {

bool refused_for(const setting_check& c, int algorithm) {
    // Decided before the shift, so that an algorithm number outside the mask, such as 9 or -1, is
    // still refused by the check on the algorithm setting itself.
    if (c.refused_for == every_algorithm) return true;
    // The bounds keep the shift defined for an int. With the mask 6 of online_algorithms,
    // algorithm 2 gives 6 >> 2 & 1 = 1 and algorithm 3 gives 0.
    return algorithm >= 0 && algorithm < 31 && (c.refused_for >> algorithm & 1);
}

// The argument must match the row's format text: %g takes the double, %d needs the cast to int.
// Rows that name the algorithm print its number in place of the refused value.
void print_refusal(const training_settings& m, const setting& s) {
    if (s.check.refusal_names_algorithm)
        say(s.check.refusal, m.algorithm);
    else if (s.kind == setting_real)
        say(s.check.refusal, setting_value(m, s));
    else
        say(s.check.refusal, (int)setting_value(m, s));
}

// Refuses only when the check applies to the algorithm and the value is out of range: max_iter 0
// passes for algorithm 0 but is refused for algorithm 1.
bool entry_usable(const training_settings& m, const setting& s) {
    if (!refused_for(s.check, m.algorithm) || in_range(s.range, setting_value(m, s))) return true;
    print_refusal(m, s);
    return false;
}

}  // namespace

// An unknown name counts as usable and prints nothing.
bool setting_usable(const training_settings& m, const char* name) {
    const setting* s = find_setting(name);
    return !s || entry_usable(m, *s);
}

namespace {

// The elastic net's L2 term is trained by the orthant-wise L-BFGS of crf-l1
// alone; any other algorithm would train without it and say nothing.
bool l2_sigma_usable(const training_settings& m) {
    if (m.l2_sigma == 0.0 || m.algorithm == (int)training_algorithm::crf_l1) return true;
    say("l2_sigma needs crf-l1 (algorithm 3), not algorithm %d\n", m.algorithm);
    return false;
}

}  // namespace

bool settings_usable(const training_settings& m) {
    // Comes first because the masks of the other rows are read with this number; an unknown
    // algorithm would slip past most of them. The first refusal ends the whole check, so one
    // message is printed at most.
    if (!setting_usable(m, "algorithm")) return false;
    for (int i = 0; i < settings_count; ++i)
        if (strcmp(settings_table[i].name, "algorithm") != 0 && !entry_usable(m, settings_table[i])) return false;
    return l2_sigma_usable(m);
}

// Moves a value to the nearer end of its range: for nbest 0 becomes 1 and 20000 becomes 10000. An
// unknown name returns the value unchanged, and open ends are treated as closed.
int clamp_setting(const char* name, int value) {
    const setting* s = find_setting(name);
    if (!s) return value;
    if (value < s->range.min) return (int)s->range.min;
    // Reached only when an int exceeds the maximum, so a maximum of DBL_MAX is never cast to int.
    if (value > s->range.max) return (int)s->range.max;
    return value;
}
