#include "interface/entry.h"

#include "model/crf.h"
#include "tagging/test_driver.h"

#define BRISKO_EXPORT __attribute__((visibility("default")))

extern "C" {

BRISKO_EXPORT void quav_crf_learn(const char* templet_path, const char* training_path,
                                  const char* model_path, const char* sigma,
                                  const char* freq_thresh, const char* thread_num,
                                  const char* max_iter, const char* eta, const char* algorithm,
                                  const char* depth, const char*) {
    CRF* model = new CRF();
    model->set_para("sigma", sigma);
    model->set_para("freq_thresh", freq_thresh);
    model->set_para("thread_num", thread_num);
    model->set_para("max_iter", max_iter);
    model->set_para("eta", eta);
    model->set_para("algorithm", algorithm);
    model->set_para("depth", depth);
    model->set_para("prior", "0");
    model->learn(const_cast<char*>(templet_path), const_cast<char*>(training_path),
                 const_cast<char*>(model_path));
    delete model;
}

BRISKO_EXPORT void quav_crf_test(const char* model_path, const char* test_path,
                                 const char* result_path, const char* margin, const char* seqp,
                                 const char* nbest) {
    CRF* model = new CRF();
    model->set_para("margin", margin);
    model->set_para("seqp", seqp);
    model->set_para("nbest", nbest);
    // A model that did not load has printed its message; tagging with an
    // empty model would only print garbage, so the call ends here.
    if (model->load_model(const_cast<char*>(model_path))) {
        tag_options options;
        options.nbest = model->nbest;
        options.marginals = model->margin;
        options.path_probs = model->seqp;
        test(*model, test_path, result_path, options);
    }
    delete model;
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
