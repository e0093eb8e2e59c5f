#ifndef BRISKO_MODEL_SETTINGS_H
#define BRISKO_MODEL_SETTINGS_H

#include "model/version.h"

#include <string>

// How a setting's text is converted.
enum setting_kind { setting_real, setting_int, setting_flag };

// Accepted values: from min to max, each end excluded when marked open.
struct setting_range {
    double min, max;
    bool min_open, max_open;
};

// Training with algorithm a refuses a value outside the range when bit a of
// `refused_for` is set; the refusal is printed with `refusal`, a printf
// format whose one argument is the value, or the algorithm when
// `refusal_names_algorithm` is set.
struct setting_check {
    int refused_for;
    const char* refusal;
    bool refusal_names_algorithm;
};

// What each object that settings set holds: a training job, a tagging call
// and a test run with its evaluation. Every setting of the table belongs
// to exactly one of them.
struct training_settings {
    double sigma;
    double l2_sigma;  // crf-l1: the L2 part of the elastic net, w^2 / (2 l2_sigma); 0: none
    int freq_thresh;
    int max_iter;
    double eta;
    int seed;        // crf-sgd: seed of the sentence order of every epoch
    int period;      // crf-sgd: epochs over which the objective must improve by eta
    int sgd_sample;  // crf-sgd: sentences of the learning-rate calibration sample
    int thread_num;
    int algorithm;
    int depth;
    int prior;          // 1: low-memory mode
    bool compact;       // write the model file compacted (modelfile/model_compact.h)
    int holdout_every;  // score the held-out file every this many iterations
    bool keep_best;     // write the weights of the best held-out F1
    bool all_transitions;  // freq_thresh spares the slots of templates without cells
    int data_format;    // how the corpus and held-out files are read (model/data_format.h)
};

struct tagging_settings {
    bool margin;  // every token's label marginals
    bool seqp;    // the probability of each sequence
    int nbest;    // label sequences wanted
};

struct evaluation_settings {
    bool no_gold;      // test rows have no gold label column
    bool report;       // print the evaluation report after the precision
    bool json;         // the report as JSON
    int chunk_scheme;  // a chunk_scheme (evaluation/chunk_eval.h)
    int data_format;   // how the test file is read (model/data_format.h)
    int threads;       // threads that tag the test file's sentences
};

enum setting_object { for_training, for_tagging, for_evaluation };

// Where a setting's value lives in its object: exactly one member is set.
template <class Object>
struct setting_slot {
    double Object::*real = nullptr;
    int Object::*integer = nullptr;
    bool Object::*flag = nullptr;
};

// A setting belongs to every object whose slot is set; `object` is the
// first of them, the one the C interface reports.
struct setting_target {
    setting_object object;
    setting_slot<training_settings> training;
    setting_slot<tagging_settings> tagging;
    setting_slot<evaluation_settings> evaluation;
};

struct setting {
    const char* name;          // as passed to CRF::set_para
    setting_kind kind;         // conversion: atof (real) or atoi (int, flag)
    const char* default_text;  // the default, as text
    setting_range range;
    setting_check check;
    const char* help;          // one line for users; N or X stands for the value
    setting_target target;     // the object it sets, and where
};

extern const setting settings_table[];
extern const int settings_count;

// The entry of `name`, or null.
const setting* find_setting(const char* name);

// Whether `value` lies in `range` (never for NaN).
bool in_range(const setting_range& range, double value);

// The value of `s` in `o`, as a double; 0 for a setting of another object.
double setting_value(const training_settings& o, const setting& s);
double setting_value(const tagging_settings& o, const setting& s);
double setting_value(const evaluation_settings& o, const setting& s);

// Every setting of the object to its default.
void apply_setting_defaults(training_settings& o);
void apply_setting_defaults(tagging_settings& o);
void apply_setting_defaults(evaluation_settings& o);

// Stores the decimal text `value` of the setting `name` in the object, as
// its kind converts it. False, with the reason in `why`, for a name that is
// no setting of this object. An evaluation setting outside its range is
// refused too; a training setting is checked when the training starts
// (settings_usable), and nbest and thread_num are moved into their ranges
// where they are used.
bool set_setting(training_settings& o, const char* name, const char* value, std::string& why);
bool set_setting(tagging_settings& o, const char* name, const char* value, std::string& why);
bool set_setting(evaluation_settings& o, const char* name, const char* value, std::string& why);

// What the entry points do with their settings: the training setting
// `name` stored without a check, any other name ignored; the values are
// checked when the training starts.
void store_named_setting(training_settings& o, const char* name, const char* value);

// False, with its refusal printed, when training `m` with its algorithm
// refuses the value of the setting `name`.
bool setting_usable(const training_settings& m, const char* name);

// False, with the first refusal printed, when the settings of `m` would make
// a training run meaningless: the algorithm first, since the other checks
// depend on it, then the other settings in table order, then the settings
// that only some algorithms use.
bool settings_usable(const training_settings& m);

// `value` moved into the closed range of the integer setting `name`.
int clamp_setting(const char* name, int value);

#endif
