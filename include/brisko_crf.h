/*
 * brisko crf: the C interface of the library.
 *
 * Three kinds of object, each behind an opaque handle:
 *   - a model, loaded from a file or from bytes, or made by a trainer. Once
 *     made it never changes, and any number of threads may use one model at
 *     the same time (through taggers of their own);
 *   - a tagger, which labels one sentence at a time with a model. It holds
 *     its own work storage and its last results: one tagger per thread;
 *   - a trainer, which holds settings, templates and a corpus, and trains a
 *     model from them, into a file or into a model object.
 *
 * The rules every call follows:
 *
 *   Status. Every call that can fail returns a brisko_status; on failure
 *   brisko_last_error() gives the reason, for the calling thread, and
 *   brisko_status_text() names the status. No call throws or ends the
 *   process.
 *
 *   Ownership. A handle made by *_new, *_load*, brisko_model_compact or
 *   brisko_trainer_train belongs to the caller, who releases it with the
 *   matching *_free. A text or byte pointer a call returns belongs to the
 *   object it came from (or, for brisko_last_error, to the thread) and stays
 *   valid as long as its entry says; the caller never frees it. Texts and
 *   cells the caller passes in are copied or used during the call only,
 *   except where an entry says they must outlive it (the model of a tagger,
 *   the warm-start model, the stop flag).
 *
 *   NULL. Every *_free accepts NULL and does nothing. Any other call given a
 *   null handle or a null required pointer returns BRISKO_ERROR_ARGUMENT (or,
 *   for the calls that return a count, a text or a number, -1, NULL or 0 as
 *   their entry says); optional pointers are marked "may be null".
 *
 *   Threads. The library keeps no state shared between handles beyond
 *   read-only tables. A model may be used by any number of threads at once;
 *   a tagger or a trainer by one thread at a time. Any number of trainers may
 *   train at the same time in one process, each on its own thread: a training
 *   job keeps its work files in a private folder made for the call, so jobs
 *   never share a file, even when they write to the same folder. The message
 *   sink (brisko_set_message_sink) and the last error belong to the calling
 *   thread.
 *
 * Progress and the messages of training, loading and testing go to standard
 * output unless the host sets a message sink: brisko_set_message_sink for
 * the calls of one thread, brisko_trainer_set_message_sink for one trainer.
 *
 * A sentence is given as rows x columns texts, row by row: cells[r * columns
 * + c] is column c of token r, the same texts a column corpus holds on one
 * line. For tagging, the last column may be a gold label (gold_column = 1, as
 * in a test file) or absent (gold_column = 0). A sentence may instead be
 * given as attribute tokens (brisko_attributes): names with values, as
 * CRFsuite's data files hold them.
 *
 * Names. This release evens out some names; the old ones remain as exported
 * functions that do exactly what the new ones do, for one more release:
 *   brisko_tag                  -> brisko_tagger_tag
 *   brisko_test_file            -> brisko_test_run (with null test options)
 *   brisko_trainer_holdout      -> brisko_trainer_set_holdout
 *   brisko_trainer_set_messages -> brisko_trainer_set_message_sink
 * Define BRISKO_NO_OLD_NAMES before including this header to hide them.
 */
#ifndef BRISKO_CRF_H
#define BRISKO_CRF_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define BRISKO_API __attribute__((visibility("default")))
#else
#define BRISKO_API
#endif

/* The version of this header; brisko_version() gives the library's. */
#define BRISKO_CRF_VERSION_MAJOR 0
#define BRISKO_CRF_VERSION_MINOR 47
#define BRISKO_CRF_VERSION_PATCH 0
#define BRISKO_CRF_VERSION "0.47.0"
/* One number for comparisons: major * 10000 + minor * 100 + patch. */
#define BRISKO_CRF_VERSION_NUMBER \
    (BRISKO_CRF_VERSION_MAJOR * 10000 + BRISKO_CRF_VERSION_MINOR * 100 + BRISKO_CRF_VERSION_PATCH)

typedef enum brisko_status {
    BRISKO_OK = 0,
    BRISKO_ERROR_ARGUMENT = 1, /* a null handle or pointer, an unknown setting, a bad value */
    BRISKO_ERROR_FILE = 2,     /* a file could not be opened, read or written */
    BRISKO_ERROR_INPUT = 3,    /* templates, corpus, sentence or model bytes that cannot be used */
    BRISKO_ERROR_TRAINING = 4, /* training ran and failed */
    BRISKO_ERROR_MEMORY = 5,   /* memory ran out; the job was abandoned and its work files removed */
    BRISKO_STOPPED = 6         /* the host's stop flag ended the training; no model was written */
} brisko_status;

typedef struct brisko_model brisko_model;
typedef struct brisko_tagger brisko_tagger;
typedef struct brisko_trainer brisko_trainer;

/* A short fixed text for status ("ok", "bad argument", ...); "unknown
 * status" for a value outside the enum. Never null, never to be freed. */
BRISKO_API const char* brisko_status_text(brisko_status status);

/* The training algorithms: the values of the setting "algorithm". */
typedef enum brisko_algorithm {
    BRISKO_ALGORITHM_CRF_L2 = 0, /* likelihood with L2 penalty, L-BFGS (the default) */
    BRISKO_ALGORITHM_AP = 1,     /* averaged perceptron */
    BRISKO_ALGORITHM_PA = 2,     /* passive-aggressive */
    BRISKO_ALGORITHM_CRF_L1 = 3, /* likelihood with L1 penalty, OWL-QN */
    BRISKO_ALGORITHM_CRF_SGD = 4 /* the objective of CRF_L2 by stochastic gradient descent */
} brisko_algorithm;

/* The reason for the last failed call on this thread ("" when none). The
 * text stays valid until the next failing call on the same thread. */
BRISKO_API const char* brisko_last_error(void);

/* "brisko crf, version 0.47": major and minor of BRISKO_CRF_VERSION. */
BRISKO_API const char* brisko_version(void);

/* Where the messages of calls made on this thread go: each piece of text is
 * handed to sink(data, text). A null sink restores standard output. */
typedef void (*brisko_message_sink)(void* data, const char* text);
BRISKO_API void brisko_set_message_sink(brisko_message_sink sink, void* data);

/* ---- Settings ----
 * The table of named settings: training settings for brisko_trainer_set,
 * tagging settings for brisko_tag_options_set. */

typedef enum brisko_setting_kind {
    BRISKO_SETTING_REAL = 0, /* decimal number */
    BRISKO_SETTING_INT = 1,  /* whole number */
    BRISKO_SETTING_FLAG = 2  /* 0 or 1 */
} brisko_setting_kind;

typedef struct brisko_setting_info {
    const char* name;         /* "sigma", "max_iter", ... */
    int kind;                 /* a brisko_setting_kind (an int, as in earlier releases) */
    int for_tagging;          /* nonzero: a tagging option; zero: a training setting */
    const char* default_text; /* the default, as text */
    double min, max;          /* the values that make sense */
    int min_open, max_open;   /* nonzero: that end is excluded */
    const char* help;         /* one line for users */
} brisko_setting_info;

BRISKO_API int brisko_setting_count(void);
/* Setting i of the table (0 <= i < count). */
BRISKO_API brisko_status brisko_setting_at(int i, brisko_setting_info* out);
BRISKO_API brisko_status brisko_setting_find(const char* name, brisko_setting_info* out);
/* Checks value, decimal text, against the setting name: its kind (a number,
 * a whole number) and its range. BRISKO_ERROR_ARGUMENT with the reason when
 * the value is refused or the setting is unknown. */
BRISKO_API brisko_status brisko_setting_check(const char* name, const char* value);

/* ---- Models ---- */

BRISKO_API brisko_status brisko_model_load(const char* path, brisko_model** out);
BRISKO_API brisko_status brisko_model_load_bytes(const void* bytes, size_t size, brisko_model** out);
/* The model file's bytes, owned by the model. A model loaded from a path
 * reads them from that file the first time they are asked for, and fails
 * with BRISKO_ERROR_FILE when the file has changed since it was loaded. */
BRISKO_API brisko_status brisko_model_bytes(const brisko_model* model, const void** bytes, size_t* size);
/* Writes the model file to path (replacing it only once it is complete).
 * The file is put in place by a rename, so only over a missing path or a
 * regular file; a symlink is written through to its target under the same
 * rule. A FIFO, a device or a socket is refused with BRISKO_ERROR_FILE. */
BRISKO_API brisko_status brisko_model_save(const brisko_model* model, const char* path);
/* Lets go of the host's hold on model (null: nothing). Every tagger made for
 * it holds it too, so it is destroyed when the host and the last of its
 * taggers have let go: a tagger stays usable after this call, until
 * brisko_tagger_free. The host must not use model itself afterwards, nor
 * free it twice. Safe on any thread while other threads tag with it. */
BRISKO_API void brisko_model_free(brisko_model* model);

BRISKO_API int brisko_model_label_count(const brisko_model* model);
/* Label i (0 <= i < label count), or null. Label ids index this list. */
BRISKO_API const char* brisko_model_label(const brisko_model* model, int i);
BRISKO_API int brisko_model_template_count(const brisko_model* model);
/* Template i in the model's order, written as a template line, or null. */
BRISKO_API const char* brisko_model_template(const brisko_model* model, int i);
BRISKO_API int brisko_model_order(const brisko_model* model);
/* The observation columns of a token row: those of the corpus the model was
 * trained on, without its label column; -1 when not known. */
BRISKO_API int brisko_model_column_count(const brisko_model* model);
BRISKO_API long long brisko_model_weight_count(const brisko_model* model);

/* The forms of label chain a model has. */
typedef enum brisko_chain_kind {
    BRISKO_CHAIN_PLAIN_TRANSITIONS = 0, /* first order, transition features that see no observation */
    BRISKO_CHAIN_FIRST_ORDER = 1,       /* first order in general */
    BRISKO_CHAIN_HIGHER_ORDER = 2       /* label order 2 or more */
} brisko_chain_kind;

/* The model's brisko_chain_kind, or -1 for a null model. */
BRISKO_API int brisko_model_chain_type(const brisko_model* model);

/* 1 when the model tags attribute tokens (brisko_tagger_tag_attributes):
 * it was trained on attributes, or on one observation column of name:value
 * items, which is the same model; 0 otherwise or for a null model. In such
 * a model, with the implicit attribute template, the feature text of the
 * attribute NAME is "0:" NAME "\x01": its name is the text between the
 * first two bytes and the last one. The label transitions are the feature
 * "1:". */
BRISKO_API int brisko_model_takes_attributes(const brisko_model* model);

/* A new model equal to model with its file compacted: the dictionary trie
 * ends after its last used unit. The format is unchanged and tagging gives
 * the same results. (Features whose weights are all zero are never written
 * to a model file.) Save it with brisko_model_save. */
BRISKO_API brisko_status brisko_model_compact(const brisko_model* model, brisko_model** out);

/* The model's feature strings, in the byte order of their texts. A feature
 * text is the template index, ':', then the text of each of the template's
 * cells followed by the byte 0x01 ("3:the\x01"; "4:" for a template without
 * cells). A feature of a template with m label offsets owns L^m weights, L
 * the label count: weight s belongs to the label tuple whose ids are the
 * digits of s in base L, the first offset's label the most significant.
 * The list is read from the model's bytes the first time it is asked for. */
BRISKO_API long long brisko_model_feature_count(const brisko_model* model);
/* Feature i (0 <= i < feature count): its text, owned by the model, the
 * index of its template and the number of its weights. */
BRISKO_API brisko_status brisko_model_feature(const brisko_model* model, long long i, const char** text,
                                              int* template_index, long long* weight_count);
/* Weight s of feature i (0 <= s < its weight count); 0 for a weight that
 * training dropped. */
BRISKO_API brisko_status brisko_model_feature_weight(const brisko_model* model, long long i, long long s,
                                                     double* weight);
/* The weight slots the features span: the end of the last feature's run of
 * slots in the model's index (dropped slots included), or -1. */
BRISKO_API long long brisko_model_slot_count(const brisko_model* model);

/* The count weights of the model with the largest absolute values that are
 * not zero, largest first (equal ones in feature order, then label order),
 * each handed to visit(data, feature, labels, weight): the feature as the
 * model stores it (its template's index, a colon, the observations), and
 * its labels, one per label offset of the template, oldest first, separated
 * by blanks. The texts are valid during the call only. */
typedef void (*brisko_weight_visitor)(void* data, const char* feature, const char* labels,
                                      double weight);
BRISKO_API brisko_status brisko_model_top_weights(const brisko_model* model, size_t count,
                                                  brisko_weight_visitor visit, void* data);

/* ---- Tagging ---- */

typedef struct brisko_tag_options {
    int nbest;         /* label sequences wanted, 1 to 10000 (below: 1, above: 10000) */
    int marginals;     /* nonzero: every token's label marginals */
    int probabilities; /* nonzero: the probability of each sequence */
    int gold_column;   /* nonzero: the last column of every row is a gold label */
} brisko_tag_options;

/* nbest 1, no marginals, no probabilities, no gold column. */
BRISKO_API brisko_tag_options brisko_tag_options_default(void);

/* Sets an option by its setting name ("nbest", "margin", "seqp"), the value
 * converted as the library's settings are. */
BRISKO_API brisko_status brisko_tag_options_set(brisko_tag_options* options, const char* name,
                                                const char* value);

/* A tagger for model. The tagger holds the model (its holds are counted,
 * atomically): the host may call brisko_model_free at any time, and the
 * model lasts until the last tagger made for it is freed as well. One
 * tagger is for one thread at a time; any number may share a model. */
BRISKO_API brisko_status brisko_tagger_new(const brisko_model* model, brisko_tagger** out);
BRISKO_API void brisko_tagger_free(brisko_tagger* tagger);

/* Tags one sentence (see above for cells). options may be null for the
 * defaults. The results stay in the tagger until its next call. Rows must
 * have brisko_model_column_count columns, one more with gold_column:
 * BRISKO_ERROR_INPUT otherwise (a sentence of no rows has any width). */
BRISKO_API brisko_status brisko_tagger_tag(brisko_tagger* tagger, const char* const* cells, size_t rows,
                                           size_t columns, const brisko_tag_options* options);

/* One token given as attributes in place of column texts: count names
   (each NUL-terminated, any other byte allowed) with their values
   (values may be NULL: every value 1). Each attribute is a feature of the
   token's label, its weight scaled by the value. */
typedef struct brisko_attributes {
    const char* const* names;   /* [count] */
    const double* values;       /* [count], or NULL */
    size_t count;
} brisko_attributes;

/* Tags a sentence of attribute tokens with a model trained on attributes
   (brisko_model_takes_attributes); the results are read as after
   brisko_tagger_tag. options may be null for the defaults; their
   gold_column is not used (attribute tokens never hold their label). An
   empty or null name, or a value that is not finite, is BRISKO_ERROR_INPUT
   naming the token; a model trained on column tokens is BRISKO_ERROR_INPUT. */
BRISKO_API brisko_status brisko_tagger_tag_attributes(brisko_tagger* tagger,
    const brisko_attributes* tokens, size_t rows, const brisko_tag_options* options);

/* Results of the last brisko_tagger_tag: the sequences, best first. */
BRISKO_API size_t brisko_tagger_path_count(const brisko_tagger* tagger);
/* Label text of token row in sequence path, or null. */
BRISKO_API const char* brisko_tagger_label(const brisko_tagger* tagger, size_t path, size_t row);
/* Label id of token row in sequence path, or -1. */
BRISKO_API int brisko_tagger_label_id(const brisko_tagger* tagger, size_t path, size_t row);
/* Probability of sequence path when probabilities were asked for, else -1. */
BRISKO_API double brisko_tagger_probability(const brisko_tagger* tagger, size_t path);
/* Marginal probability of label at token row when marginals were asked for,
 * else -1. */
BRISKO_API double brisko_tagger_marginal(const brisko_tagger* tagger, size_t row, int label);

/* ---- Test runs and evaluation ----
 * Test and result paths may be "-" for standard input and standard output. */

/* How labels mark chunks. */
typedef enum brisko_chunk_scheme {
    BRISKO_SCHEME_IOB2 = 0, /* BIO: every chunk starts at B-X */
    BRISKO_SCHEME_IOB1 = 1, /* B-X only between two chunks of type X */
    BRISKO_SCHEME_IOBES = 2 /* B-X, I-X, E-X, and S-X for a chunk of one token */
} brisko_chunk_scheme;

/* The forms of data file: the values of the setting "data_format", a
 * training setting (the corpus and the held-out file) and a test option
 * (the test file). */
typedef enum brisko_data_format {
    /* token lines of tab-separated columns, the label last */
    BRISKO_FORMAT_COLUMNS = 0,
    /* CRFsuite's: the label, then tab-separated attributes, each NAME or
       NAME:WEIGHT, with \: for a colon and \\ for a backslash in a name.
       Training then needs no templates (the implicit attribute template);
       the result file of a test holds per token the gold label and the
       predicted ones, as for a test file of one column. */
    BRISKO_FORMAT_CRFSUITE = 1
} brisko_data_format;

typedef struct brisko_test_options {
    int no_gold;      /* nonzero: the rows have no gold label column; no precision is printed */
    int report;       /* nonzero: print the evaluation report after the precision */
    int json;         /* nonzero: the report as JSON */
    int chunk_scheme; /* a brisko_chunk_scheme */
    int data_format;  /* a brisko_data_format: the form of the test file */
    int threads;      /* threads that tag the sentences, 1 to 1024 (0 counts as 1); the result
                         file and every printed figure are the same for any count */
} brisko_test_options;

/* Gold labels, no report, IOB2, column files, one thread. */
BRISKO_API brisko_test_options brisko_test_options_default(void);

/* Sets a field by its setting name ("no_gold", "report", "json",
 * "chunk_scheme", "data_format", "threads"); BRISKO_ERROR_ARGUMENT for any
 * other name or a value out of the setting's range. */
BRISKO_API brisko_status brisko_test_options_set(brisko_test_options* options, const char* name,
                                                 const char* value);

/* The figures of an evaluation: tokens and token accuracy; gold, predicted
 * and correct chunks of every type together, with precision, recall and F1
 * as fractions. */
typedef struct brisko_eval_summary {
    long long tokens;
    double accuracy;
    long long gold, predicted, correct;
    double precision, recall, f1;
} brisko_eval_summary;

/* Tags every sentence of a test file, writes the result file and prints the
 * "label precision:" line, as the test command does. options and
 * test_options may be null for the defaults; precision (may be null)
 * receives the share of tokens whose best label equals the gold label;
 * summary (may be null) the report's figures when one is asked. The report
 * is printed last, in one piece. A test file without a token fails ("no
 * sentences in TEST: path"). The result file is written beside result_path
 * and moved over it once complete, under brisko_model_save's rule for
 * paths: a run that fails leaves what was there. A result path that names
 * the model, the test file or (for a test path "-") the regular file
 * standard input reads is refused before anything is tagged. */
BRISKO_API brisko_status brisko_test_run(const brisko_model* model, const char* test_path, const char* result_path,
                                         const brisko_tag_options* options, const brisko_test_options* test_options,
                                         double* precision, brisko_eval_summary* summary);

/* Scores a result file: in every token line the column before the last is
 * the gold label, the last the predicted one. A file written with more label
 * sequences, marginals or sequence probabilities is recognised by its first
 * sentence and scored on the gold label and the best sequence; the text
 * report then starts with a line naming the form; with the data_format
 * BRISKO_FORMAT_CRFSUITE the token lines start with the gold label, as the
 * result of a CRFsuite test file does. Prints the report (text,
 * or JSON when options->json) through the message sink, the report in one
 * piece and last; options may be null; summary may be null. */
BRISKO_API brisko_status brisko_eval_file(const char* result_path, const brisko_test_options* options,
                                          brisko_eval_summary* summary);

/* ---- Training ---- */

BRISKO_API brisko_status brisko_trainer_new(brisko_trainer** out);
BRISKO_API void brisko_trainer_free(brisko_trainer* trainer);

/* A training setting by name: "sigma", "l2_sigma", "freq_thresh",
 * "max_iter", "depth", "eta", "prior", "thread_num", "algorithm" (a
 * brisko_algorithm), "seed", "period", "sgd_sample", "compact" (1: the model is made compacted, as
 * brisko_model_compact makes it, into a file or a model object alike),
 * "data_format" (a brisko_data_format: how the corpus file and the held-out
 * file are read; sentences added in memory are read as what they are).
 * "l2_sigma" makes crf-l1 an elastic net: the L2 term w^2 / (2 l2_sigma),
 * on the scale of crf-l2's sigma, beside the L1 term |w| / sigma (default
 * 0: none; any other algorithm refuses a value other than 0 when it trains).
 * "all_transitions" (1: with freq_thresh above 0 the label transitions keep
 * every label pair, as the dense space has them).
 * Values are decimal text. A "thread_num" outside 1 to 1024 trains with the
 * nearer end. */
BRISKO_API brisko_status brisko_trainer_set(brisko_trainer* trainer, const char* name, const char* value);

/* Checks the text of a template file as training reads it, without
 * training: each line training would refuse is handed to refused(data, its
 * line number from 1, its text, why), which may be null, and the call then
 * returns BRISKO_ERROR_INPUT naming the first. Training itself only reports
 * such lines and goes on without them. strict nonzero also refuses lines
 * whose cell or offset numbers are not whole numbers: "%x[a,b]" trains as
 * %x[0,0]. A text with no "%y[" whose every template line starts with "U" or
 * "B" is of unigram/bigram lines ("U01:%x[0,0]" on the current label,
 * "B01:%x[0,0]" on the previous and current label, "B" the transition); a
 * text that has lines of both forms is refused, as training refuses it
 * whole: each line of the other form than the first template line is
 * handed to refused, and the call names the first of them. */
typedef void (*brisko_refused_line)(void* data, size_t line_number, const char* line, const char* why);
BRISKO_API brisko_status brisko_templates_check(const char* text, int strict, brisko_refused_line refused,
                                                void* data);

/* Templates from a file, or from the text of a template file. */
BRISKO_API brisko_status brisko_trainer_templates_file(brisko_trainer* trainer, const char* path);
BRISKO_API brisko_status brisko_trainer_templates_text(brisko_trainer* trainer, const char* text);

/* The corpus: a file, or sentences added one by one (labels in the last
 * column). Adding a sentence drops a corpus file set before, and the other
 * way round. A cell may not contain a tab or a line break. */
BRISKO_API brisko_status brisko_trainer_corpus_file(brisko_trainer* trainer, const char* path);
BRISKO_API brisko_status brisko_trainer_add_sentence(brisko_trainer* trainer, const char* const* cells,
                                                     size_t rows, size_t columns);

/* Adds a labelled sentence of attribute tokens: tokens[rows], labels[rows]
   (see brisko_attributes). A trainer takes either column sentences or
   attribute sentences, not both (BRISKO_ERROR_ARGUMENT); adding one drops a
   corpus file set before, as brisko_trainer_add_sentence does. With
   attribute sentences and no templates set, the implicit attribute template
   is used: every attribute a feature of the current label, and the label
   transitions ("%x[0,0]%y[0]" and "%y[-1]%y[0]"). Templates that are set
   read the attributes as column 0. An empty or null name, an empty label,
   a label with a tab or a line break, or a value that is not finite, is
   BRISKO_ERROR_ARGUMENT naming the sentence and the token; the sentence is
   then not added. The held-out file (brisko_trainer_set_holdout) of a
   trainer of attribute sentences is read as a CRFsuite file. */
BRISKO_API brisko_status brisko_trainer_add_attribute_sentence(brisko_trainer* trainer,
    const brisko_attributes* tokens, const char* const* labels, size_t rows);

/* Messages of this trainer's training go to sink(data, text) instead of
 * standard output (null: standard output). */
BRISKO_API brisko_status brisko_trainer_set_message_sink(brisko_trainer* trainer, brisko_message_sink sink,
                                                         void* data);

/* After every iteration: the iteration (from 0), the objective (likelihood
 * training: penalised negative log-likelihood; online: error rate of the
 * pass), its relative change and the weights that are not zero. A nonzero
 * result stops training there; the model is still made from the weights
 * reached. A host that abandons the training instead (an error in its
 * callback, an interrupt) sets the stop flag (brisko_trainer_set_stop_flag),
 * and no model is made. */
typedef int (*brisko_progress)(void* data, int iteration, double objective, double diff,
                               long long active_features);
BRISKO_API brisko_status brisko_trainer_set_progress(brisko_trainer* trainer, brisko_progress callback,
                                                     void* data);

/* Warm start: training starts from the weights of model (null: from 0),
 * which must outlive the training calls. Features and labels of both keep
 * their weights, new ones start at 0; the templates must be the model's
 * (else training fails with a message), and the algorithm crf-l2 or crf-l1. */
BRISKO_API brisko_status brisko_trainer_start_from(brisko_trainer* trainer, const brisko_model* model);

/* Held-out scores: every "holdout_every" iterations the sentences of the
 * file at path (null: none; a column file, or a CRFsuite file with the
 * data_format crfsuite or attribute sentences) are tagged with the weights reached and
 * a line "holdout: iter: N accuracy: A f1: F" is printed (token accuracy and
 * IOB2 chunk F1, as fractions). With the setting "keep_best" the weights of
 * the best F1 are written. */
BRISKO_API brisko_status brisko_trainer_set_holdout(brisko_trainer* trainer, const char* path);

/* A flag the host may set at any time, from a signal handler say (the
 * library only reads it), to abandon the training at its next safe point:
 * while the corpus is read, after an iteration, or before the finished model
 * replaces the model path. The call then returns BRISKO_STOPPED, writes no
 * model, leaves a model already at the path as it was and removes its work
 * files. Null: none. */
BRISKO_API brisko_status brisko_trainer_set_stop_flag(brisko_trainer* trainer, const volatile int* flag);

/* A group of processes that train one model together (MPI ranks, say),
 * supplied by the host. Every process reads the same corpus; process `rank`
 * of `size` keeps sentences k with k mod size == rank, and the processes add
 * their objectives and gradients through `sum`. Only likelihood training
 * (algorithms 0 and 3) runs across more than one process; process 0 alone
 * prints and writes the model. */
typedef struct brisko_ranks {
    int rank;  /* 0 .. size - 1 */
    int size;  /* number of processes, at least 1 */
    /* Replaces values[0 .. count) by their sum over the processes, with
     * identical bits on every process; nonzero on success. */
    int (*sum)(void* data, double* values, size_t count);
    /* Nonzero when every process passed the same value. */
    int (*same)(void* data, unsigned long long value);
    void* data;
} brisko_ranks;

/* The process group the next trainings run in (copied; null: this process
 * alone, as by default). */
BRISKO_API brisko_status brisko_trainer_set_ranks(brisko_trainer* trainer, const brisko_ranks* ranks);

/* Trains and writes the model file to model_path. Its work files go into a
 * private folder made beside model_path for the call, so any number of
 * trainings may run in one folder; the model path is replaced in one step
 * when the model is complete, under brisko_model_save's rule for paths.
 * Every path is checked before anything is read: an empty model path, one
 * that names the template, corpus, held-out file or starting model, and a
 * missing input are refused at once. */
BRISKO_API brisko_status brisko_trainer_train_file(brisko_trainer* trainer, const char* model_path);
/* Trains and gives the model as a new model object. */
BRISKO_API brisko_status brisko_trainer_train(brisko_trainer* trainer, brisko_model** out);

/* ---- Old names, kept for one release ----
 * Each does exactly what the function named beside it does. */
#ifndef BRISKO_NO_OLD_NAMES
/* brisko_tagger_tag */
BRISKO_API brisko_status brisko_tag(brisko_tagger* tagger, const char* const* cells, size_t rows,
                                    size_t columns, const brisko_tag_options* options);
/* brisko_test_run(model, test_path, result_path, options, NULL, precision, NULL) */
BRISKO_API brisko_status brisko_test_file(const brisko_model* model, const char* test_path,
                                          const char* result_path, const brisko_tag_options* options,
                                          double* precision);
/* brisko_trainer_set_holdout */
BRISKO_API brisko_status brisko_trainer_holdout(brisko_trainer* trainer, const char* path);
/* brisko_trainer_set_message_sink */
BRISKO_API brisko_status brisko_trainer_set_messages(brisko_trainer* trainer, brisko_message_sink sink,
                                                     void* data);
#endif

#ifdef __cplusplus
}
#endif

#endif
