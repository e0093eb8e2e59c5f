// Held-out scores while training, from a model file made of the
// intermediate file, the weights reached so far and the dictionary's trie.
#include "training/holdout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "evaluation/chunk_eval.h"
#include "features/crfsuite_reader.h"
#include "model/data_format.h"
#include "platform/line_source.h"
#include "training/crf.h"
#include "platform/line_utils.h"
#include "modelfile/model_io.h"
#include "modelfile/model_paths.h"
#include "model/trie.h"
#include "platform/messages.h"
#include "tagging/tagger.h"
#include "training/rank_share.h"
#include "model/training_algorithm.h"

namespace {

// Message sink that drops its text. score() installs it while the temporary model is loaded and
// used, and it is gone again before after_iteration prints its line.
void discard(void*, const char*) {}

// The bytes written through `fill` into a model_output.
template <class Fill>
bool model_bytes(std::string& out, Fill fill) {
    // open_memstream brings buffer and size up to date only on a flush or close, so they are read
    // after the block in which `o` finishes.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* fp = open_memstream(&buffer, &size);
    if (!fp) return false;
    bool ok;
    {
        model_output o(fp);
        fill(o);
        ok = o.finish();
    }
    // Appends, because score() passes a string that already holds the head; on failure `out` stays
    // as it was.
    if (ok) out.append(buffer, size);
    free(buffer);
    return ok;
}

// Sentences of a column file: [sentence][row][column].
bool read_sentences(const char* path, std::vector<std::vector<std::vector<std::string> > >& out) {
    // A blank line ends a sentence, and several in a row add no empty ones. Each row gets at least
    // one column, which score() relies on when it takes back() as the gold label.
    FILE* in = fopen(path, "r");
    if (!in) return false;
    std::string line;
    std::vector<std::vector<std::string> > rows;
    while (read_trimmed_line(in, line)) {
        if (line.empty()) {
            if (!rows.empty()) out.push_back(std::move(rows));
            // The vector may have been moved from, so it is cleared to a known state before the
            // next sentence.
            rows.clear();
            continue;
        }
        rows.emplace_back();
        size_t start = 0;
        // Splits at tabs: for "a\tb\tC" the loop adds "a" and "b", start ends at 4, and the line
        // below it adds the rest, "C".
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            rows.back().push_back(line.substr(start, tab - start));
        rows.back().push_back(line.substr(start));
    }
    // The last sentence needs no blank line after it.
    if (!rows.empty()) out.push_back(std::move(rows));
    const bool ok = !ferror(in);
    fclose(in);
    return ok;
}

// Sentences of a CRFsuite file: their attribute tokens, and rows that hold
// each token's label alone.
bool read_attribute_sentences(const char* path, attribute_corpus& attributes,
                              std::vector<std::vector<std::vector<std::string> > >& out) {
    file_lines in(path);
    if (!read_crfsuite(in, attributes)) return false;
    // Sentence s covers tokens sentence_first[s] up to, but not including, sentence_first[s + 1]:
    // firsts 0, 3, 5 give tokens 0-2 and 3-4. Both containers keep the same sentence order, since
    // score() uses one index for both.
    for (size_t s = 0; s < attributes.sentences(); ++s) {
        out.emplace_back();
        for (size_t t = attributes.sentence_first[s]; t < attributes.sentence_first[s + 1]; ++t)
            out.back().push_back({attributes.label(t)});
    }
    return true;
}

}  // namespace

bool holdout_scorer::open(CRF& m, const char* holdout_path, const char* intermediate_path) {
    attribute_lines = m.data_format == format_crfsuite;
    if (attribute_lines ? !read_attribute_sentences(holdout_path, attributes, sentences)
                        : !read_sentences(holdout_path, sentences)) {
        say("can not read holdout file: %s\n", holdout_path);
        return false;
    }
    if (!read_model_file(intermediate_path, head)) {
        say("can not read model file: %s\n", intermediate_path);
        return false;
    }
    std::vector<const unsigned char*> keys;  // [features] in byte order
    std::vector<int> ids;                    // [features] first slots
    // The keys are borrowed pointers into the dictionary, so it must stay unchanged until the trie
    // is built.
    for (const auto& entry : m.feature_dict) {
        keys.push_back(reinterpret_cast<const unsigned char*>(entry.first));
        ids.push_back(entry.second);
    }
    double_array_trie trie;
    if (!trie.build((int)keys.size(), keys.data(), ids.data())) {
        m.short_of = memory_shortage::trie;
        say("can not allocate memory for the feature trie of %zu features: out of memory\n", keys.size());
        return false;
    }
    // A copy, so that scoring does not depend on the job's own map later.
    if (m.feature_map) slot_map.assign(m.feature_map, m.feature_map + m.feature_map_size);
    // Serialised once here, since score() can reuse the same trie bytes with each new set of
    // weights.
    return model_bytes(trie_fields, [&](model_output& o) {
        o.put_int((int32_t)trie.unit_count);
        o.put_int(trie.key_count);
        o.put_units(trie.units, trie.unit_count);
    });
}

// Tags the held-out sentences with a model of the current weights. A slot
// pruned by frequency names the collecting weight, the last one: it is
// written as a zero slot.
bool holdout_scorer::score(const CRF& m, double& accuracy, double& f1) {
    // The fields must follow the model file's order: head, slot map, weights, trie.
    std::string bytes = head;
    const long long collecting = slot_map.empty() ? -1 : m.parameter_num - 1;
    const bool ok = model_bytes(bytes, [&](model_output& o) {
        o.put_int((int32_t)slot_map.size());
        // With parameter_num 5 the collecting weight is 4, so a map of 0, 4, 2 is written as 0,
        // -1, 2.
        for (int w : slot_map) o.put_int(w == collecting ? -1 : w);
        o.put_int((int32_t)m.parameter_num);
        for (long long j = 0; j < m.parameter_num; ++j) o.put_double(m.weights[(size_t)j]);
    });
    if (!ok) return false;
    bytes += trie_fields;
    crf_model eval;  // a model alone: no scratch files, nothing of another job's
    scoped_message_sink quiet(discard, nullptr);
    if (!eval.load_model_bytes(bytes.data(), bytes.size(), "(held-out model)")) return false;
    tagger tg(eval);
    tag_options options;
    tag_result result;
    chunk_evaluator evaluation;
    std::string error;
    for (size_t k = 0; k < sentences.size(); ++k) {
        const auto& rows = sentences[k];
        // A sentence that fails to tag or yields no path still enters the evaluation, with an
        // empty label predicted for each row.
        const bool tagged = (attribute_lines ? tg.tag(attributes, k, options, result, error)
                                             : tg.tag(rows, options, result, error)) &&
                            !result.paths.empty();
        for (size_t i = 0; i < rows.size(); ++i)
            evaluation.add_token(rows[i].back(), tagged ? eval.tags[result.paths[0][i]] : "");
        evaluation.end_sentence();
    }
    accuracy = evaluation.accuracy();
    f1 = evaluation.chunks.f1();
    return true;
}

// Iterations count from 0: with `every` 5, scoring runs after iterations 4, 9 and 14. A value
// below 1 turns it off and also keeps the modulo from dividing by zero. A failed score is only
// reported; training goes on.
void holdout_scorer::after_iteration(const CRF& m, int iteration) {
    if (every < 1 || (iteration + 1) % every != 0) return;
    double accuracy = 0, f1 = 0;
    if (!score(m, accuracy, f1)) {
        say("holdout: iter: %d can not be scored\n", iteration);
        return;
    }
    say("holdout: iter: %d accuracy: %.6f f1: %.6f\n", iteration, accuracy, f1);
    // Strictly greater, so the earliest of equal scores is kept; best_f1 starts at -1, so even a
    // first F1 of 0 is stored.
    if (keep_best && f1 > best_f1) {
        best_f1 = f1;
        best.assign(m.weights.begin(), m.weights.begin() + m.parameter_num);
    }
}

// Does nothing if no score was ever stored or the number of parameters has changed since.
void holdout_scorer::restore_best(CRF& m) const {
    if (!keep_best || best.empty() || (long long)best.size() != m.parameter_num) return;
    std::copy(best.begin(), best.end(), m.weights.begin());
    say("holdout: the model keeps the weights of f1 %.6f\n", best_f1);
}

// `data` is the scorer that hook() registered. Scoring comes first, then the host's own hook
// decides whether training stops.
int holdout_scorer::on_iteration(void* data, const iteration_report* report) {
    holdout_scorer* self = static_cast<holdout_scorer*>(data);
    self->after_iteration(*self->job, report->iteration);
    return self->inner.stop_requested(*report) ? 1 : 0;
}

// The scorer must stay at its address while hooked, as m.progress points to it. A second call
// without release_hook would overwrite `inner` with the scorer's own hook and lose the host's.
void holdout_scorer::hook(CRF& m) {
    inner = m.progress;
    job = &m;
    m.progress.callback = on_iteration;
    m.progress.data = this;
}

// Valid only after hook(); before that `inner` is a default hook and would replace the host's.
void holdout_scorer::release_hook(CRF& m) const { m.progress = inner; }

// The settings are checked before the rank test, so every rank refuses a bad combination alike.
// The hook goes in last, so a failed open leaves m.progress untouched.
bool start_holdout(CRF& m, const char* model_path, holdout_scorer& scorer) {
    // keep_best needs weights that are the model's (online learners
    // average theirs at the end).
    if (m.keep_best && !is_likelihood(training_algorithm_of(m.algorithm))) {
        say("keep_best needs a likelihood algorithm (crf-l2, crf-l1), not algorithm %d\n", m.algorithm);
        return false;
    }
    // The weights are the same on every rank and only the first writes the
    // model, so only it scores.
    if (!leads_ranks(m)) return true;
    scorer.every = m.holdout_every;
    scorer.keep_best = m.keep_best;
    if (!scorer.open(m, m.holdout_path.c_str(), intermediate_model_path(m.work, model_path).c_str())) return false;
    scorer.hook(m);
    return true;
}
