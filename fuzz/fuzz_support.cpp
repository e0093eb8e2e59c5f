/*
 * Passes input to library calls that take file paths, by way of files under /tmp, and builds a
 * fixed model on demand. A path depends only on its tag and the process id, so callers can rebuild
 * it while parallel processes stay apart. The sample model is trained from the texts below,
 * written out for that call and then deleted.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>

#include "training/crf.h"
#include "training/training_job.h"

void quiet_stdout() {
    if (!freopen("/dev/null", "w", stdout)) abort();
}

std::string private_path(const char* tag) {
    return "/tmp/brisko_fuzz_" + std::to_string(getpid()) + "_" + tag;
}

void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp) abort();
    // With size 0 nothing is written, but opening with "wb" has already emptied the file, so no
    // bytes of an earlier input remain.
    if (size) fwrite(data, 1, size, fp);
    fclose(fp);
}

void write_text(const std::string& path, const std::string& text) {
    write_bytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

const char* const sample_templates =
    "%x[-1,0]%y[0]\n%x[0,0]%y[0]\n%x[1,0]%y[0]\n%x[0,1]%y[0]\n%x[-1,1]%x[0,1]%y[0]\n%y[-1]%y[0]\n";

const char* const sample_corpus =
    "Confidence\tNN\tB-NP\nin\tIN\tB-PP\nthe\tDT\tB-NP\npound\tNN\tI-NP\nis\tVBZ\tB-VP\n"
    "widely\tRB\tI-VP\nexpected\tVBN\tI-VP\n\n"
    "He\tPRP\tB-NP\nreckons\tVBZ\tB-VP\nthe\tDT\tB-NP\ncurrent\tJJ\tI-NP\naccount\tNN\tI-NP\n"
    "deficit\tNN\tI-NP\nwill\tMD\tB-VP\nnarrow\tVB\tI-VP\n\n"
    "Rockwell\tNNP\tB-NP\nsaid\tVBD\tB-VP\nthe\tDT\tB-NP\nagreement\tNN\tI-NP\ncalls\tVBZ\tB-VP\n"
    "for\tIN\tB-PP\nit\tPRP\tB-NP\n.\t.\tO\n";

const std::string& sample_model() {
    static std::string model_path;
    // A non-empty path marks the work as done: the first call trains, later ones return the same
    // string.
    if (!model_path.empty()) return model_path;
    std::string tpl = private_path("sample.tpl"), corpus = private_path("sample.tsv");
    model_path = private_path("sample.model");
    write_text(tpl, sample_templates);
    write_text(corpus, sample_corpus);
    CRF model;
    model.set_para("max_iter", "30");
    training_job(model).learn(const_cast<char*>(tpl.c_str()), const_cast<char*>(corpus.c_str()),
                const_cast<char*>(model_path.c_str()));
    unlink(tpl.c_str());
    unlink(corpus.c_str());
    return model_path;
}
