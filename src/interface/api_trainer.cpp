// C interface: trainers. A trainer collects settings, templates and a
// corpus, and runs one training job on a fresh model object per call.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "features/attribute_tokens.h"
#include "model/data_format.h"
#include "platform/line_source.h"
#include "interface/api_handles.h"
#include "interface/api_memory.h"
#include "model/settings.h"
#include "training/rank_share.h"
#include "training/training_job.h"
#include "modelfile/model_io.h"
#include "platform/messages.h"
#include "platform/platform.h"

struct brisko_trainer {
    std::vector<std::pair<std::string, std::string> > settings;  // (name, value) in the order set
    bool templates_given = false;
    bool templates_in_memory = false;
    std::string templates;  // the path, or the template text
    bool corpus_given = false;
    bool corpus_in_memory = false;
    std::string corpus;     // the path, or the corpus text: tab-separated rows, a blank line after each sentence
    bool attributes_given = false;  // the corpus is `attributes`, sentences of attribute tokens
    attribute_corpus attributes;
    brisko_message_sink sink = nullptr;  // null: the calling thread's sink
    void* sink_data = nullptr;
    brisko_progress progress = nullptr;
    void* progress_data = nullptr;
    const brisko_model* init = nullptr;  // warm start model, not owned
    std::string holdout;                 // held-out file, or empty
    const volatile int* stop_flag = nullptr;  // set by the host to abandon the training, or null
    bool ranks_given = false;
    brisko_ranks ranks{0, 1, nullptr, nullptr, nullptr};  // the process group, when given
};

namespace {

// Forwards the training loop's report to the host's callback.
int forward_progress(void* data, const iteration_report* r) {
    const brisko_trainer* t = static_cast<const brisko_trainer*>(data);
    return t->progress(t->progress_data, r->iteration, r->objective, r->diff, r->active_features);
}

// One training job writing the model file to model_path; `short_of` tells
// what a job that failed for want of memory ran short of.
brisko_status run_training(brisko_trainer& t, const char* model_path, memory_shortage& short_of) {
    std::unique_ptr<CRF> job(new CRF());
    for (const auto& s : t.settings) job->set_para(s.first.c_str(), s.second.c_str());
    // Attribute tokens bring their own templates when none are given.
    const bool attribute_tokens = t.attributes_given || (!t.corpus_in_memory && job->data_format == format_crfsuite);
    if (!t.templates_given && !attribute_tokens) return api_fail(BRISKO_ERROR_ARGUMENT, "no templates given");
    if (!t.corpus_given) return api_fail(BRISKO_ERROR_ARGUMENT, "no training corpus given");
    const std::string implicit_templates = attribute_templates;
    std::unique_ptr<line_source> templates, corpus;
    if (!t.templates_given) templates.reset(new text_lines(implicit_templates, "(attribute templates)"));
    else if (t.templates_in_memory) templates.reset(new text_lines(t.templates, "(templates)"));
    else templates.reset(new file_lines(t.templates.c_str()));
    if (t.corpus_in_memory) corpus.reset(new sentence_lines(t.corpus, "(sentences)"));
    else corpus.reset(new file_lines(t.corpus.c_str()));
    // Sentences in memory are columns or attributes, whatever the setting
    // says; the held-out file of attribute sentences is a CRFsuite file.
    if (t.attributes_given) {
        job->attribute_sentences = &t.attributes;
        job->data_format = format_crfsuite;
    } else if (t.corpus_in_memory) {
        job->data_format = format_columns;
    }

    std::unique_ptr<scoped_message_sink> sink;
    if (t.sink) sink.reset(new scoped_message_sink(t.sink, t.sink_data));
    if (t.progress) {
        job->progress.callback = forward_progress;
        job->progress.data = &t;
    }
    if (t.init) {
        job->init_model = &t.init->crf;
        job->init_model_path = t.init->source_path;
    }
    job->holdout_path = t.holdout;
    job->progress.cancel_flag = t.stop_flag;
    rank_group group{t.ranks.rank, t.ranks.size, t.ranks.sum, t.ranks.same, t.ranks.data};
    if (t.ranks_given) job->ranks = &group;
    short_of = memory_shortage::other;  // until the job has run: memory ran out while it was set up
    bool ok = training_job(*job).learn(*templates, *corpus, model_path);
    const bool stopped = job->progress.cancelled();
    short_of = job->short_of;
    job.reset();  // removes the job's scratch files before the call returns
    if (ok) return api_ok();
    if (stopped) return api_fail(BRISKO_STOPPED, last_said_line());
    return api_fail(short_of != memory_shortage::none ? BRISKO_ERROR_MEMORY : BRISKO_ERROR_TRAINING,
                    last_said_line());
}

// A cell of a sentence given in memory becomes text of a corpus line, so it
// may hold neither the column separator nor a line end.
bool cell_usable(const char* cell) { return cell && !strpbrk(cell, "\t\n\r"); }

// Why attribute token r of sentence `sentence` cannot be trained on, or empty.
std::string attribute_token_fault(const brisko_attributes& token, const char* label, size_t sentence, size_t r) {
    const char* why = nullptr;
    if (!label) why = "a null label";
    else if (!label[0]) why = "an empty label";
    else if (strpbrk(label, "\t\n\r")) why = "a label with a tab or a line break";
    const std::string fault = why ? std::string(why) : attribute_fault(token);
    if (fault.empty()) return fault;
    return "sentence " + std::to_string(sentence) + ", token " + std::to_string(r + 1) + ": " + fault;
}

}  // namespace

brisko_status api_train_file(brisko_trainer* t, const char* model_path, memory_shortage& short_of) {
    short_of = memory_shortage::none;
    if (!t || !model_path) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_train_file: null argument");
    return guard_memory("training", [&] { return run_training(*t, model_path, short_of); });
}

extern "C" {

brisko_status brisko_trainer_new(brisko_trainer** out) {
    if (!out) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_new: null argument");
    *out = new (std::nothrow) brisko_trainer();
    if (!*out) return api_fail(BRISKO_ERROR_MEMORY, "can not allocate memory for a trainer");
    return api_ok();
}

void brisko_trainer_free(brisko_trainer* trainer) { delete trainer; }

brisko_status brisko_trainer_set(brisko_trainer* t, const char* name, const char* value) {
    if (!t || !name || !value) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_set: null argument");
    // The table says whether the name is a training setting; the value is
    // checked when the training starts, with the job's other settings.
    training_settings scratch;
    std::string why;
    if (!set_setting(scratch, name, value, why)) return api_fail(BRISKO_ERROR_ARGUMENT, why);
    t->settings.emplace_back(name, value);
    return api_ok();
}

brisko_status brisko_trainer_templates_file(brisko_trainer* t, const char* path) {
    if (!t || !path) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_templates_file: null argument");
    t->templates_given = true;
    t->templates_in_memory = false;
    t->templates = path;
    return api_ok();
}

brisko_status brisko_trainer_templates_text(brisko_trainer* t, const char* text) {
    if (!t || !text) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_templates_text: null argument");
    t->templates_given = true;
    t->templates_in_memory = true;
    t->templates = text;
    return api_ok();
}

brisko_status brisko_trainer_corpus_file(brisko_trainer* t, const char* path) {
    if (!t || !path) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_corpus_file: null argument");
    t->corpus_given = true;
    t->corpus_in_memory = false;
    t->corpus = path;
    t->attributes_given = false;
    t->attributes.clear();
    return api_ok();
}

brisko_status brisko_trainer_add_attribute_sentence(brisko_trainer* t, const brisko_attributes* tokens,
                                                    const char* const* labels, size_t rows) {
    if (!t || ((!tokens || !labels) && rows))
        return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_add_attribute_sentence: null argument");
    if (rows == 0) return api_fail(BRISKO_ERROR_ARGUMENT, "a sentence needs at least one token");
    if (t->corpus_in_memory && !t->attributes_given)
        return api_fail(BRISKO_ERROR_ARGUMENT, "this trainer holds column sentences: a trainer takes column "
                                               "sentences or attribute sentences, not both");
    const size_t sentence = (t->attributes_given ? t->attributes.sentences() : 0) + 1;
    for (size_t r = 0; r < rows; ++r) {
        const std::string fault = attribute_token_fault(tokens[r], labels[r], sentence, r);
        if (!fault.empty()) return api_fail(BRISKO_ERROR_ARGUMENT, fault);
    }
    try {
        if (!t->attributes_given) t->attributes.clear();
        t->attributes_given = true;
        t->corpus_given = true;
        t->corpus_in_memory = true;
        t->corpus.clear();
        attribute_corpus& c = t->attributes;
        for (size_t r = 0; r < rows; ++r) {
            const brisko_attributes& token = tokens[r];
            for (size_t k = 0; k < token.count; ++k)
                c.add_attribute(token.names[k], strlen(token.names[k]), token.values ? token.values[k] : 1.0);
            c.end_token(labels[r], strlen(labels[r]));
        }
        c.end_sentence();
        return api_ok();
    } catch (const std::bad_alloc&) {
        t->attributes.drop_open_sentence();
        return api_fail(BRISKO_ERROR_MEMORY, memory_message("adding a sentence"));
    }
}

brisko_status brisko_trainer_add_sentence(brisko_trainer* t, const char* const* cells, size_t rows,
                                          size_t columns) {
    if (!t || (!cells && rows && columns))
        return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_add_sentence: null argument");
    if (rows == 0 || columns == 0) return api_fail(BRISKO_ERROR_ARGUMENT, "a sentence needs at least one row and column");
    if (rows > SIZE_MAX / columns) return api_fail(BRISKO_ERROR_ARGUMENT, "a sentence of more cells than memory holds");
    for (size_t i = 0; i < rows * columns; ++i)
        if (!cell_usable(cells[i]))
            return api_fail(BRISKO_ERROR_ARGUMENT, "a cell is null or holds a tab or a line break");
    // One column of empty text would read as the blank line between sentences.
    if (columns == 1)
        for (size_t r = 0; r < rows; ++r)
            if (!cells[r][0]) return api_fail(BRISKO_ERROR_ARGUMENT, "a row of one empty cell");
    if (t->attributes_given)
        return api_fail(BRISKO_ERROR_ARGUMENT, "this trainer holds attribute sentences: a trainer takes column "
                                               "sentences or attribute sentences, not both");
    if (!t->corpus_in_memory) t->corpus.clear();
    t->corpus_given = true;
    t->corpus_in_memory = true;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) {
            if (c) t->corpus += '\t';
            t->corpus += cells[r * columns + c];
        }
        t->corpus += '\n';
    }
    t->corpus += '\n';
    return api_ok();
}

brisko_status brisko_trainer_set_messages(brisko_trainer* t, brisko_message_sink sink, void* data) {
    if (!t) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_set_messages: null argument");
    t->sink = sink;
    t->sink_data = data;
    return api_ok();
}

brisko_status brisko_trainer_set_progress(brisko_trainer* t, brisko_progress callback, void* data) {
    if (!t) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_set_progress: null argument");
    t->progress = callback;
    t->progress_data = data;
    return api_ok();
}

brisko_status brisko_trainer_start_from(brisko_trainer* t, const brisko_model* model) {
    if (!t) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_start_from: null trainer");
    t->init = model;
    return api_ok();
}

brisko_status brisko_trainer_holdout(brisko_trainer* t, const char* path) {
    if (!t) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_holdout: null trainer");
    t->holdout = path ? path : "";
    return api_ok();
}

brisko_status brisko_trainer_set_stop_flag(brisko_trainer* t, const volatile int* flag) {
    if (!t) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_set_stop_flag: null argument");
    t->stop_flag = flag;
    return api_ok();
}

brisko_status brisko_trainer_train_file(brisko_trainer* t, const char* model_path) {
    memory_shortage short_of;
    return api_train_file(t, model_path, short_of);
}

brisko_status brisko_trainer_train(brisko_trainer* t, brisko_model** out) {
    if (!t || !out) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_train: null argument");
    *out = nullptr;
    // The model file is made in a private folder and read back from there.
    std::string dir;
    if (!platform::make_private_dir(dir)) return api_fail(BRISKO_ERROR_FILE, "can not make a temporary folder");
    const std::string path = dir + "/model";
    memory_shortage short_of;
    brisko_status status = guard_memory("training", [&] { return run_training(*t, path.c_str(), short_of); });
    std::string bytes;
    if (status == BRISKO_OK && !read_model_file(path.c_str(), bytes))
        status = api_fail(BRISKO_ERROR_FILE, "can not read the trained model back");
    platform::file_remove(path.c_str());
    platform::remove_dir(dir.c_str());
    if (status != BRISKO_OK) return status;
    scoped_message_sink quiet(discard_messages, nullptr);
    return guard_memory("loading the trained model", [&] {
        brisko_status loaded;
        *out = api_model_from_bytes(bytes, "(trained model)", loaded);
        return loaded;
    });
}

}  // extern "C"

brisko_status brisko_trainer_set_ranks(brisko_trainer* t, const brisko_ranks* ranks) {
    if (!t) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_set_ranks: null argument");
    if (ranks && (ranks->size < 1 || ranks->rank < 0 || ranks->rank >= ranks->size || !ranks->sum || !ranks->same))
        return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_trainer_set_ranks: a rank in 0 .. size - 1 and both functions are needed");
    t->ranks_given = ranks != nullptr;
    if (ranks) t->ranks = *ranks;
    return api_ok();
}
