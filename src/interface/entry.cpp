#include "interface/entry.h"

#include "brisko_crf.h"
#include "interface/api_handles.h"
#include "platform/platform.h"

#define BRISKO_EXPORT __attribute__((visibility("default")))

extern "C" {

// A job whose failure the library has printed ends here all the same: these
// entry points report nothing to their host. Two failures end the process
// instead, once the job's work files are gone: an optimiser that cannot be
// set up (status 1; a depth below 1 included) and a feature trie that cannot
// be allocated (status -1). A host that compiles the library in
// (BRISKO_HOSTED) takes those ends over.
BRISKO_EXPORT void quav_crf_learn(const char* templet_path, const char* training_path,
                                  const char* model_path, const char* sigma,
                                  const char* freq_thresh, const char* thread_num,
                                  const char* max_iter, const char* eta, const char* algorithm,
                                  const char* depth, const char*) {
    brisko_trainer* trainer = nullptr;
    if (brisko_trainer_new(&trainer) != BRISKO_OK) return;
    brisko_trainer_set(trainer, "sigma", sigma);
    brisko_trainer_set(trainer, "freq_thresh", freq_thresh);
    brisko_trainer_set(trainer, "thread_num", thread_num);
    brisko_trainer_set(trainer, "max_iter", max_iter);
    brisko_trainer_set(trainer, "eta", eta);
    brisko_trainer_set(trainer, "algorithm", algorithm);
    brisko_trainer_set(trainer, "depth", depth);
    brisko_trainer_set(trainer, "prior", "0");
    brisko_trainer_templates_file(trainer, templet_path);
    brisko_trainer_corpus_file(trainer, training_path);
    memory_shortage short_of;
    api_train_file(trainer, model_path, short_of);
    brisko_trainer_free(trainer);
    if (short_of == memory_shortage::optimiser) platform::end_process(1);
    if (short_of == memory_shortage::trie) platform::end_process(-1);
}

BRISKO_EXPORT void quav_crf_test(const char* model_path, const char* test_path,
                                 const char* result_path, const char* margin, const char* seqp,
                                 const char* nbest) {
    // A model that did not load has printed its message; tagging with an
    // empty model would only print garbage, so the call ends here.
    brisko_model* model = nullptr;
    if (brisko_model_load(model_path, &model) != BRISKO_OK) return;
    brisko_tag_options options = brisko_tag_options_default();
    brisko_tag_options_set(&options, "margin", margin);
    brisko_tag_options_set(&options, "seqp", seqp);
    brisko_tag_options_set(&options, "nbest", nbest);
    options.gold_column = 1;
    brisko_test_file(model, test_path, result_path, &options, nullptr);
    brisko_model_free(model);
}

BRISKO_EXPORT void CWrapper_crf_learn(char** a1, char** a2, char** a3, char** a4, char** a5,
                                      char** a6, char** a7, char** a8, char** a9, char** a10,
                                      char** a11) {
    quav_crf_learn(*a1, *a2, *a3, *a4, *a5, *a6, *a7, *a8, *a9, *a10, *a11);
}

BRISKO_EXPORT void CWrapper_crf_test(char** a1, char** a2, char** a3, char** a4, char** a5,
                                     char** a6) {
    quav_crf_test(*a1, *a2, *a3, *a4, *a5, *a6);
}

}  // extern "C"
