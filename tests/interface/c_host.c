/* A host written in C: trains a model in memory from the bundled sample,
 * tags the sample test file with one tagger, then with eight taggers on eight
 * threads sharing the one model, and requires identical labels, sequence
 * probabilities and marginals. Also checks that failures come back as status
 * codes with a reason. Usage: c_host SOURCE_DIR; exit status 0 on success. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brisko_crf.h"

/* These limits fix the memory read_corpus takes up front. With 8-byte pointers one sentence holds
   512 * 3 cells, about 12 KB, so the zeroed array of 4096 sentences comes to about 50 MB. */
#define MAX_SENTENCES 4096
#define MAX_ROWS 512
#define COLUMNS 3
#define THREADS 8

/* Changed only through CHECK, which runs on the main thread alone. tag_all reports through its
   job's ok field instead, so this counter needs no lock. */
static int failures = 0;

/* Counts a failure and carries on, so one run can report several. The condition is evaluated
   exactly once and often holds the call under test, so the macro must not be compiled out. The
   do-while wrapper makes it one statement, which lets it stand as an unbraced loop body. */
#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) {                                                   \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                  \
        }                                                                \
    } while (0)

/* One sentence of a column file: rows x COLUMNS texts. */
typedef struct sentence {
    /* While reading, this is also the index of the next row to fill. Cells are row-major: row 2,
       column 1 is at 2 * 3 + 1 = 7. */
    size_t rows;
    char* cells[MAX_ROWS * COLUMNS];
} sentence;

typedef struct corpus {
    size_t count;
    sentence* sentences; /* [count] */
} corpus;

/* Reads a three-column file; every sentence ends at an empty line. */
static int read_corpus(const char* path, corpus* out) {
    FILE* fp = fopen(path, "r");
    char line[4096];
    sentence* s;
    if (!fp) return 0;
    out->count = 0;
    /* Zeroed memory matters here: each sentence must start with rows == 0. */
    out->sentences = calloc(MAX_SENTENCES, sizeof(sentence));
    s = &out->sentences[0];
    while (fgets(line, sizeof(line), fp)) {
        size_t c = 0;
        char* field = line;
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0') {
            /* During reading, count is the index of the open sentence. It advances only when that
               sentence has rows, so repeated empty lines add no empty sentences. */
            if (s->rows > 0 && out->count + 1 < MAX_SENTENCES) s = &out->sentences[++out->count];
            continue;
        }
        if (s->rows == MAX_ROWS) continue;
        for (c = 0; c < COLUMNS; ++c) {
            char* tab = strchr(field, '\t');
            if (tab) *tab = '\0';
            s->cells[s->rows * COLUMNS + c] = strdup(field);
            /* When no tab is left, field moves to the terminating zero, so missing columns become
               empty strings: "a", tab, "b" gives "a", "b" and "". Each stored row thus owns
               exactly COLUMNS strings, which free_corpus relies on. */
            field = tab ? tab + 1 : field + strlen(field);
        }
        ++s->rows;
    }
    /* Turns the index into a number of sentences. A last sentence without a closing empty line is
       still open and is added here; otherwise the open one has no rows and count is already right. */
    if (s->rows > 0) ++out->count;
    fclose(fp);
    return out->count > 0;
}

static void free_corpus(corpus* c) {
    size_t i, j;
    for (i = 0; i < c->count; ++i)
        for (j = 0; j < c->sentences[i].rows * COLUMNS; ++j) free(c->sentences[i].cells[j]);
    free(c->sentences);
}

static const char* const templates =
    "%x[-1,0]%y[0]\n%x[0,0]%y[0]\n%x[1,0]%y[0]\n%x[-1,1]%x[0,1]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n";

/* What tagging a whole corpus gives: per sentence per token the two best
 * label ids, the two sequence probabilities, and the marginals. */
typedef struct tagging {
    size_t values;
    double* value; /* [values] every number in the order produced */
} tagging;

/* One thread's work. The model and corpus are shared and only read, while out and ok are written
   by the thread that owns the job and read by main after the join. */
typedef struct job {
    const brisko_model* model;
    const corpus* test;
    tagging out;
    int ok;
} job;

/* For each sentence, appends every path's probability followed by its label ids, then the
   marginals row by row. Ten rows with two paths and 19 labels give 2 * (1 + 10) + 10 * 19 = 212
   numbers. It has the thread signature, but main also calls it directly for the reference run. */
static void* tag_all(void* arg) {
    job* j = (job*)arg;
    brisko_tagger* tagger = NULL;
    brisko_tag_options options = brisko_tag_options_default();
    int labels = brisko_model_label_count(j->model);
    size_t i, r, p, capacity = 1 << 20;
    int l;
    options.nbest = 2;
    options.marginals = 1;
    options.probabilities = 1;
    options.gold_column = 1;
    /* Cleared first, so returning early without a tagger leaves the job marked as failed. */
    j->ok = 0;
    j->out.values = 0;
    j->out.value = malloc(capacity * sizeof(double));
    if (brisko_tagger_new(j->model, &tagger) != BRISKO_OK) return NULL;
    for (i = 0; i < j->test->count; ++i) {
        const sentence* s = &j->test->sentences[i];
        if (brisko_tag(tagger, (const char* const*)s->cells, s->rows, COLUMNS, &options) != BRISKO_OK) break;
        for (p = 0; p < brisko_tagger_path_count(tagger); ++p) {
            /* Asks for more than the 1 + rows numbers a path writes, so one test covers the loop
               below. At 19 labels the largest sentence asks for 1 + 512 * 20 = 10241, far below
               the starting capacity of 1048576, so a single doubling is enough. */
            if (j->out.values + 1 + s->rows * (1 + labels) > capacity) {
                capacity *= 2;
                j->out.value = realloc(j->out.value, capacity * sizeof(double));
            }
            j->out.value[j->out.values++] = brisko_tagger_probability(tagger, p);
            for (r = 0; r < s->rows; ++r) j->out.value[j->out.values++] = brisko_tagger_label_id(tagger, p, r);
        }
        for (r = 0; r < s->rows; ++r)
            for (l = 0; l < labels; ++l) {
                if (j->out.values + 1 > capacity) {
                    capacity *= 2;
                    j->out.value = realloc(j->out.value, capacity * sizeof(double));
                }
                j->out.value[j->out.values++] = brisko_tagger_marginal(tagger, r, l);
            }
    }
    /* True only when the loop was not left early by a tagging failure. */
    j->ok = i == j->test->count;
    brisko_tagger_free(tagger);
    return NULL;
}

/* Compares bits, with no tolerance for rounding. The counts are compared first, which keeps memcmp
   within both arrays. */
static int same_tagging(const tagging* a, const tagging* b) {
    return a->values == b->values && memcmp(a->value, b->value, a->values * sizeof(double)) == 0;
}

/* Counts progress reports; asks to stop after the fifth. */
static int on_iteration(void* data, int iteration, double objective, double diff, long long active) {
    int* seen = (int*)data;
    (void)objective;
    (void)diff;
    (void)active;
    ++*seen;
    /* Iterations count from 0, so number 4 is the fifth report, and main expects seen to be 5.
       Stopping this way still yields a model, well before the limit of 50. */
    return iteration == 4;
}

static void quiet(void* data, const char* text) {
    (void)data;
    (void)text;
}

static void check_errors(const brisko_model* model) {
    brisko_trainer* trainer = NULL;
    brisko_model* missing = NULL;
    brisko_tagger* tagger = NULL;
    const char* cells[2] = {"word", "tab\tinside"};
    CHECK(brisko_trainer_new(&trainer) == BRISKO_OK);
    CHECK(brisko_trainer_set(trainer, "Sigma", "1") == BRISKO_ERROR_ARGUMENT);
    CHECK(strstr(brisko_last_error(), "Sigma") != NULL);
    CHECK(brisko_trainer_set(trainer, "nbest", "2") == BRISKO_ERROR_ARGUMENT);
    CHECK(brisko_trainer_add_sentence(trainer, cells, 1, 2) == BRISKO_ERROR_ARGUMENT);
    /* Fails as an argument error because no templates or sentences have been given yet. Once files
       are named below, the same call fails as a training error: missing files are noticed only
       when training starts. */
    CHECK(brisko_trainer_train_file(trainer, "never.bin") == BRISKO_ERROR_ARGUMENT);
    CHECK(brisko_trainer_templates_file(trainer, "no-such.tpl") == BRISKO_OK);
    CHECK(brisko_trainer_corpus_file(trainer, "no-such.tsv") == BRISKO_OK);
    CHECK(brisko_trainer_set_messages(trainer, quiet, NULL) == BRISKO_OK);
    CHECK(brisko_trainer_train_file(trainer, "never.bin") == BRISKO_ERROR_TRAINING);
    CHECK(strcmp(brisko_last_error(), "template file: no-such.tpl not found") == 0);
    brisko_trainer_free(trainer);

    brisko_set_message_sink(quiet, NULL);
    CHECK(brisko_model_load("no-such.bin", &missing) == BRISKO_ERROR_FILE && missing == NULL);
    CHECK(strcmp(brisko_last_error(), "model file: no-such.bin not found") == 0);
    CHECK(brisko_model_load_bytes("garbage", 7, &missing) == BRISKO_ERROR_INPUT && missing == NULL);
    brisko_set_message_sink(NULL, NULL);

    CHECK(brisko_tagger_new(model, &tagger) == BRISKO_OK);
    CHECK(brisko_tag(NULL, cells, 1, 1, NULL) == BRISKO_ERROR_ARGUMENT);
    /* Zero rows count as success with no paths, so the lookups on the next line are out of range
       and must give NULL and -1.0. */
    CHECK(brisko_tag(tagger, cells, 0, 3, NULL) == BRISKO_OK && brisko_tagger_path_count(tagger) == 0);
    CHECK(brisko_tagger_label(tagger, 5, 5) == NULL && brisko_tagger_marginal(tagger, 0, 0) == -1.0);
    brisko_tagger_free(tagger);
}

int main(int argc, char** argv) {
    char train_path[4096], test_path[4096];
    corpus train, test;
    brisko_trainer* trainer = NULL;
    brisko_model* model = NULL;
    brisko_model* copy = NULL;
    const void* bytes = NULL;
    size_t size = 0, i;
    int seen = 0;
    job single, many[THREADS];
    pthread_t threads[THREADS];

    if (argc < 2) return 2;
    snprintf(train_path, sizeof(train_path), "%s/examples/train.tsv", argv[1]);
    snprintf(test_path, sizeof(test_path), "%s/examples/test.tsv", argv[1]);
    if (!read_corpus(train_path, &train) || !read_corpus(test_path, &test)) return 2;

    /* Train in memory: sentences and template text, no files. */
    CHECK(brisko_trainer_new(&trainer) == BRISKO_OK);
    CHECK(brisko_trainer_set(trainer, "max_iter", "50") == BRISKO_OK);
    CHECK(brisko_trainer_set(trainer, "thread_num", "2") == BRISKO_OK);
    CHECK(brisko_trainer_templates_text(trainer, templates) == BRISKO_OK);
    for (i = 0; i < train.count; ++i)
        CHECK(brisko_trainer_add_sentence(trainer, (const char* const*)train.sentences[i].cells,
                                          train.sentences[i].rows, COLUMNS) == BRISKO_OK);
    CHECK(brisko_trainer_set_messages(trainer, quiet, NULL) == BRISKO_OK);
    CHECK(brisko_trainer_set_progress(trainer, on_iteration, &seen) == BRISKO_OK);
    CHECK(brisko_trainer_train(trainer, &model) == BRISKO_OK);
    brisko_trainer_free(trainer);
    /* Everything below needs a model, so this failure ends the run instead of only being counted. */
    if (!model) {
        fprintf(stderr, "training failed: %s\n", brisko_last_error());
        return 1;
    }
    CHECK(seen == 5);
    CHECK(brisko_model_label_count(model) == 19);
    CHECK(brisko_model_template_count(model) == 6);
    CHECK(strcmp(brisko_model_template(model, 5), "%y[-1]%y[0]") == 0);
    CHECK(brisko_model_order(model) == 1);

    /* The model's bytes load into an equal model. */
    CHECK(brisko_model_bytes(model, &bytes, &size) == BRISKO_OK && size > 0);
    brisko_set_message_sink(quiet, NULL);
    CHECK(brisko_model_load_bytes(bytes, size, &copy) == BRISKO_OK);
    brisko_set_message_sink(NULL, NULL);

    /* The reference run uses the reloaded copy while the threads use the original, so the
       comparison below also shows that the bytes carry the whole model. */
    single.model = copy;
    single.test = &test;
    tag_all(&single);
    CHECK(single.ok);

    /* All threads are started before the first join, so that their taggers can overlap on the one
       model. */
    for (i = 0; i < THREADS; ++i) {
        many[i].model = model;
        many[i].test = &test;
        CHECK(pthread_create(&threads[i], NULL, tag_all, &many[i]) == 0);
    }
    for (i = 0; i < THREADS; ++i) {
        pthread_join(threads[i], NULL);
        CHECK(many[i].ok);
        CHECK(same_tagging(&single.out, &many[i].out));
        free(many[i].out.value);
    }
    free(single.out.value);

    check_errors(model);
    brisko_model_free(copy);
    brisko_model_free(model);
    free_corpus(&train);
    free_corpus(&test);
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
