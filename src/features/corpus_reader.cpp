// Training corpus reader: the checking pass (columns, value mode, labels)
// and the sentence pass, which scans batches of sentences on the training
// threads and hands them to feature extraction in corpus order.
#include "features/corpus_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/line_source.h"
#include "features/sentence_scan.h"
#include "inference/first_order_layout.h"
#include "model/settings.h"
#include "platform/messages.h"
#include "platform/line_utils.h"
#include "model/templet.h"
#include "modelfile/model_io.h"
#include "platform/parallel_team.h"

namespace {

bool str_less(const char* a, const char* b) { return strcmp(a, b) < 0; }

// True when some non-empty blank-separated token of `column` has no ":".
bool has_plain_token(char* column) {
    std::vector<char*> tokens;
    split_string(column, " ", tokens);
    for (char* token : tokens)
        if (token[0] != '\0' && !strchr(token, ':')) return true;
    return false;
}

// Every template cell must name a column of the token lines.
bool cells_within_columns(const std::vector<templet>& templets, int col_num, const line_source& corpus) {
    for (const templet& t : templets)
        for (const auto& cell : t.x)
            if (cell.second < 0 || cell.second >= col_num) {
                say("templet column %d out of range: %s %d columns\n", cell.second, corpus.whole_has(), col_num);
                return false;
            }
    return true;
}

// A template that reads the label column learns the answer from the
// question: the model tags its own training data perfectly and any text
// without labels badly. Warned once per template, training goes on.
void warn_label_cells(const std::vector<templet>& templets, int col_num) {
    for (const templet& t : templets)
        for (const auto& cell : t.x)
            if (cell.second == col_num - 1) {
                say("warning: templet %s reads column %d, the label column\n", templet_text(t).c_str(),
                    cell.second);
                break;
            }
}

// True when the line holds blanks alone: it looks empty, but does not end
// a sentence.
bool only_blanks(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

}  // namespace

bool corpus_reader::check_training(char* path) {
    file_lines lines(path);
    return check_training(lines);
}

bool corpus_reader::generate_features(char* path) {
    file_lines lines(path);
    return generate_features(lines);
}

bool corpus_reader::check_training(line_source& lines) {
    if (!lines.open()) {
        say("training file: %s not found\n", lines.name());
        return false;
    }
    model.col_num = 0;
    int line_no = 0;
    std::string line;
    std::vector<char*> columns;
    bool ok = true;
    while (ok && lines.next(line)) {
        ++line_no;
        if (line.empty()) {
            ok = still_wanted(progress);  // a host's request to abandon the job, once per sentence
            continue;
        }
        // Where the line is, worked out only for a message.
        auto at = [&]() { return lines.place(line_no); };
        columns.clear();
        if (!split_string(&line[0], "\t", columns)) {
            say("%s: columns should be greater than 1%s\n", at().c_str(),
                lines.file_path() && only_blanks(line) ? " (a line of blanks is not the empty line between sentences)" : "");
            ok = false;
        } else if (model.col_num != 0 && model.col_num != (int)columns.size()) {
            say("%s: columns incompatible\n", at().c_str());
            ok = false;
        } else if (columns.back()[0] == '\0') {
            say("%s: empty label\n", at().c_str());
            ok = false;
        } else if (strlen(columns.back()) > (size_t)max_model_string) {
            say("%s: label longer than %d bytes\n", at().c_str(), (int)max_model_string);
            ok = false;
        } else {
            model.col_num = (int)columns.size();
            for (size_t c = 0; model.real_valued && c + 1 < columns.size(); ++c)
                if (has_plain_token(columns[c])) model.real_valued = false;
            // The label is the whole text of the last column.
            add_label(columns.back());
        }
    }
    lines.close();
    if (!ok) return false;
    if (model.tags.empty()) {
        say("training file: %s has no token lines\n", lines.name());
        return false;
    }
    if (!cells_within_columns(model.templets, model.col_num, lines)) return false;
    warn_label_cells(model.templets, model.col_num);
    model.tag_num = (int)model.tags.size();
    if (!model.label_space_fits()) return false;
    model.set_group();
    return true;
}

namespace {

// One scanning thread's work storage, reused from batch to batch.
struct scanner {
    sentence_items items;
    feature_expander expander;
    scan_output out;

    explicit scanner(const crf_model& m) : expander(m.begin_marks, m.end_marks) {}
};

// Sentences read but not yet entered. Their cell texts stay valid until
// the batch is emptied.
struct sentence_batch {
    freelist<char, str_length> text{65536};  // the cells' texts
    std::vector<char*> cells;                // [cells of every sentence, then of the open one]
    std::vector<size_t> first_cell;          // [sentences + 1] first cell of each sentence in cells
    size_t tokens = 0;                       // tokens of the finished sentences

    size_t sentences() const { return first_cell.size() - 1; }
    void clear() {
        text.reset();
        cells.clear();
        first_cell.assign(1, 0);
        tokens = 0;
    }
};

// Scans the batch on every thread: each scanner takes consecutive
// sentences of about the same number of cells.
void scan_batch(parallel_team& team, const scan_context& context, const sentence_batch& batch,
                std::vector<scanner>& scanners) {
    parallel::for_parts(&team, [&](int part, int parts) {
        const std::vector<size_t>& first = batch.first_cell;
        auto from = [&](int k) {
            const size_t cell = first.back() * (size_t)k / (size_t)parts;
            return (size_t)(std::lower_bound(first.begin(), first.end() - 1, cell) - first.begin());
        };
        scanner& s = scanners[(size_t)part];
        s.out.clear();
        for (size_t i = from(part), end = from(part + 1); i < end; ++i)
            scan_sentence(context, batch.cells.data() + first[i], first[i + 1] - first[i], s.items, s.expander, s.out);
    });
}

// Tokens of the first batch; each next batch doubles up to the longest.
// Small batches at first, because the table that the scans look into
// starts empty and every string of the first sentences is new.
const size_t first_batch_tokens = 1024;
const size_t longest_batch_tokens = 16384;

}  // namespace

bool corpus_reader::generate_features(line_source& lines) {
    if (!lines.open()) {
        say("training file: %s not found\n", lines.name());
        return false;
    }
    corpus.max_len = 0;
    corpus.token_num = 0;
    model.parameter_num = 0;
    index_features();
    const int threads = clamp_setting("thread_num", settings.thread_num);
    parallel_team team;
    team.start(threads);
    std::vector<scanner> scanners((size_t)team.parts, scanner(model));
    sentence_batch batch;
    batch.clear();
    size_t batch_tokens = first_batch_tokens;
    std::vector<char*> pieces;  // columns of the current line
    std::string line;
    int sentence_count = 0;
    int line_no = 0;
    bool ok = true;

    // Scans the batch's sentences on every thread, then enters them in order
    // and empties the batch (a sentence still open is dropped with it: only
    // a fault of the file enters a batch then, and the reading ends).
    auto enter_batch = [&]() {
        if (batch.sentences() == 0) return;
        scan_batch(team, scan_settings(), batch, scanners);
        for (scanner& s : scanners) {
            for (size_t i = 0; ok && i < s.out.sentences.size(); ++i) {
                const int n = s.out.sentences[i].tokens;
                if (n > corpus.max_len) corpus.max_len = n;
                corpus.token_num += n;
                if (!add_scanned(s.out, i)) ok = false;
                ++sentence_count;
                if (sentence_count % 100 == 0) say("%d.. ", sentence_count);
                // A host's request to abandon the job is seen once per sentence.
                if (!still_wanted(progress)) ok = false;
            }
        }
        batch.clear();
        batch_tokens = std::min(2 * batch_tokens, longest_batch_tokens);
    };
    // Ends the open sentence; a full batch is entered.
    auto finish_sentence = [&]() {
        batch.tokens += (batch.cells.size() - batch.first_cell.back()) / model.col_num;
        batch.first_cell.push_back(batch.cells.size());
        if (batch.tokens >= batch_tokens) enter_batch();
    };
    // A fault of the file ends the reading after the sentences before it.
    auto refuse = [&](const char* what) {
        enter_batch();
        if (ok) say("%s: %s\n", lines.place(line_no).c_str(), what);
        ok = false;
    };

    bool more = true;
    while (ok && more) {
        more = lines.next(line);
        if (more) ++line_no;
        const bool open = batch.cells.size() > batch.first_cell.back();
        if (more && !line.empty()) {
            pieces.clear();
            split_string(&line[0], "\t", pieces);
            if ((int)pieces.size() != model.col_num) {
                refuse("columns incompatible");
            } else if (pieces.back()[0] == '\0') {
                refuse("empty label");
            } else {
                for (char* piece : pieces) batch.cells.push_back(batch.text.push_back(piece, 0));
            }
        } else if (open) {
            finish_sentence();  // an empty line, or the end of the file
        }
    }
    if (ok) enter_batch();
    lines.close();
    sort_features(&team);
    team.stop();
    corpus.feature_index.clear();
    if (!ok) return false;
    finish_features();
    return true;
}

void corpus_reader::add_label(const char* label) {
    std::vector<char*>& tags = model.tags;
    auto at = std::lower_bound(tags.begin(), tags.end(), label, str_less);
    if (at == tags.end() || strcmp(*at, label) != 0) tags.insert(at, model.tag_pool.push_back(label, 0));
}

void corpus_reader::finish_features() {
    if (corpus.long_features_left_out > 0)
        say("%lld feature strings longer than %d bytes left out\n", corpus.long_features_left_out,
            (int)max_model_string);
    // Chain type 0 trainers lay out the lattice of the longest sentence in
    // one table: L per position plus L*L per transition.
    if (model.chain_type == chain_kind::shared_transitions && corpus.max_len != 0 &&
        (settings.algorithm == 0 || settings.algorithm == 3)) {
        size_t L = (size_t)model.tag_num;
        corpus.trans_table.reset();
        corpus.trans_table.reset(new double[first_order_lattice_size(corpus.max_len, L, L * L)]);
    }
}
