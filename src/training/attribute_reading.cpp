// Training on attribute tokens (see attribute_reading.h).
#include "training/attribute_reading.h"

#include <algorithm>
#include <cstring>

#include "features/attribute_tokens.h"
#include "features/crfsuite_reader.h"
#include "model/data_format.h"
#include "model/settings.h"
#include "modelfile/model_io.h"
#include "platform/line_source.h"
#include "platform/messages.h"
#include "training/crf.h"
#include "training/job_steps.h"

namespace {

// The first pass: the sorted labels, and the checks of the column reader.
bool check_attributes(CRF& m, const attribute_corpus& corpus) {
    m.col_num = attribute_columns;
    m.real_valued = true;
    if (corpus.tokens() == 0) {
        say("the training sentences have no tokens\n");
        return false;
    }
    for (size_t t = 0; t < corpus.tokens(); ++t) {
        const char* label = corpus.label(t);
        // A label of exactly max_model_string bytes still passes. The message counts tokens from
        // 1, so the first token is reported as token 1.
        if (strlen(label) > (size_t)max_model_string) {
            say("token %zu: label longer than %d bytes\n", t + 1, (int)max_model_string);
            return false;
        }
        corpus_reader_of(m).add_label(label);
    }
    // Templates read the attributes as column 0; there is no other.
    for (const templet& t : m.templets)
        for (const auto& cell : t.x)
            if (cell.second != 0) {
                say("templet column %d out of range: attribute tokens have one column, 0\n", cell.second);
                return false;
            }
    // The tag count is taken only now because labels repeat from token to token and the set is
    // complete only after the last one. The size check and the grouping come after it.
    m.tag_num = (int)m.tags.size();
    if (!m.label_space_fits()) return false;
    m.set_group();
    return true;
}

}  // namespace

bool read_attribute_corpus(CRF& m, const attribute_corpus& corpus) {
    if (!check_attributes(m, corpus)) return false;
    // These totals start from zero because the loop below only raises max_len and adds to
    // token_num.
    m.max_len = 0;
    m.token_num = 0;
    m.parameter_num = 0;
    corpus_reader reader = corpus_reader_of(m);
    reader.index_features();
    // One sentence at a time, scanned and entered in corpus order.
    training_corpus::extraction_storage& work = m.extraction;
    const scan_context context = reader.scan_settings();
    bool ok = true;
    for (size_t s = 0; ok && s < corpus.sentences(); ++s) {
        // Clearing the scan leaves the sentence scanned next as entry 0, which is why both
        // sentences[0] and the 0 given to add_scanned mean the current sentence.
        work.scan.clear();
        scan_attribute_sentence(context, corpus, s, work.items, m.expander, work.scan);
        const int n = work.scan.sentences[0].tokens;
        if (n > m.max_len) m.max_len = n;
        m.token_num += n;
        // A sentence that fails to enter ends the loop without asking the host. Otherwise the host
        // can abandon the job after each sentence.
        ok = reader.add_scanned(work.scan, 0) && m.still_wanted();
        if (ok && (s + 1) % 100 == 0) say("%zu.. ", s + 1);
    }
    // Sorting and emptying the index also happen after a failed or abandoned pass; only
    // finish_features is kept for a complete one.
    reader.sort_features();
    m.feature_index.clear();
    if (!ok) return false;
    reader.finish_features();
    return true;
}

bool read_training_corpus(CRF& m, line_source& corpus) {
    // Sentences supplied by the host take precedence over data_format, and the line source is then
    // left unopened.
    if (m.attribute_sentences) return read_attribute_corpus(m, *m.attribute_sentences);
    if (m.data_format != format_crfsuite) {
        corpus_reader reader = corpus_reader_of(m);
        return reader.check_training(corpus) && reader.generate_features(corpus);
    }
    attribute_corpus sentences;
    if (!corpus.open()) {
        say("training file: %s not found\n", corpus.name());
        return false;
    }
    return read_crfsuite(corpus, sentences) && read_attribute_corpus(m, sentences);
}
