// Training corpus reader: the checking pass (columns, value mode, labels)
// and the sentence pass that hands each sentence to feature extraction.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "features/line_source.h"
#include "model/crf.h"
#include "platform/messages.h"
#include "model/line_utils.h"
#include "modelfile/model_io.h"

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
bool cells_within_columns(const std::vector<templet>& templets, int col_num) {
    for (const templet& t : templets)
        for (const auto& cell : t.x)
            if (cell.second < 0 || cell.second >= col_num) {
                say("templet column %d out of range: the training file has %d columns\n", cell.second,
                       col_num);
                return false;
            }
    return true;
}

}  // namespace

bool CRF::check_training(char* path) {
    file_lines corpus(path);
    return check_training(corpus);
}

bool CRF::generate_features(char* path) {
    file_lines corpus(path);
    return generate_features(corpus);
}

bool CRF::check_training(line_source& corpus) {
    if (!corpus.open()) {
        say("training file: %s not found\n", corpus.name());
        return false;
    }
    col_num = 0;
    int line_no = 0;
    std::string line;
    std::vector<char*> columns;
    bool ok = true;
    while (ok && corpus.next(line)) {
        ++line_no;
        if (line.empty()) {
            ok = still_wanted();  // a host's request to abandon the job, once per sentence
            continue;
        }
        columns.clear();
        if (!split_string(&line[0], "\t", columns)) {
            say("columns should be greater than 1\n");
            ok = false;
        } else if (col_num != 0 && col_num != (int)columns.size()) {
            say("line %d: columns incompatible\n", line_no);
            ok = false;
        } else if (columns.back()[0] == '\0') {
            say("line %d: empty label\n", line_no);
            ok = false;
        } else if (strlen(columns.back()) > (size_t)max_model_string) {
            say("line %d: label longer than %d bytes\n", line_no, (int)max_model_string);
            ok = false;
        } else {
            col_num = (int)columns.size();
            for (size_t c = 0; real_valued && c + 1 < columns.size(); ++c)
                if (has_plain_token(columns[c])) real_valued = false;
            // The label is the whole text of the last column.
            const char* label = columns.back();
            auto at = std::lower_bound(tags.begin(), tags.end(), label, str_less);
            if (at == tags.end() || strcmp(*at, label) != 0) tags.insert(at, tag_pool.push_back(label, 0));
        }
    }
    corpus.close();
    if (!ok) return false;
    if (tags.empty()) {
        say("training file: %s has no token lines\n", corpus.name());
        return false;
    }
    if (!cells_within_columns(templets, col_num)) return false;
    tag_num = (int)tags.size();
    if (!label_space_fits()) return false;
    set_group();
    return true;
}

bool CRF::generate_features(line_source& corpus) {
    if (!corpus.open()) {
        say("training file: %s not found\n", corpus.name());
        return false;
    }
    max_len = 0;
    token_num = 0;
    parameter_num = 0;
    index_features();
    freelist<char, str_length> sentence_pool(8192);
    std::vector<char*> cells;   // [tokens][col_num] cell of token t, column c at t*col_num + c
    std::vector<char*> pieces;  // columns of the current line
    std::string line;
    int sentence_count = 0;
    int line_no = 0;
    bool ok = true;

    // Hands the collected sentence to feature extraction and starts the next.
    auto finish_sentence = [&]() {
        int n = (int)(cells.size() / col_num);
        if (n > max_len) max_len = n;
        token_num += n;
        if (!add_x(cells)) ok = false;
        ++sentence_count;
        sentence_pool.reset();
        cells.clear();
        if (sentence_count % 100 == 0) say("%d.. ", sentence_count);
        // A host's request to abandon the job is seen once per sentence.
        if (!still_wanted()) ok = false;
    };

    bool more = true;
    while (ok && more) {
        more = corpus.next(line);
        if (more) ++line_no;
        if (more && !line.empty()) {
            pieces.clear();
            split_string(&line[0], "\t", pieces);
            if ((int)pieces.size() != col_num) {
                say("line %d: columns incompatible\n", line_no);
                ok = false;
            } else if (pieces.back()[0] == '\0') {
                say("line %d: empty label\n", line_no);
                ok = false;
            } else {
                for (char* piece : pieces) cells.push_back(sentence_pool.push_back(piece, 0));
            }
        } else if (!cells.empty()) {
            finish_sentence();  // an empty line, or the end of the file
        }
    }
    corpus.close();
    sort_features();
    feature_index.clear();
    if (!ok) return false;
    if (long_features_left_out > 0)
        say("%lld feature strings longer than %d bytes left out\n", long_features_left_out,
               (int)max_model_string);

    // Chain type 0 trainers lay out the lattice of the longest sentence in
    // one table: L per position plus L*L per transition.
    if (chain_type == 0 && max_len != 0 && (algorithm == 0 || algorithm == 3)) {
        size_t L = (size_t)tag_num;
        delete[] trans_table;
        trans_table = new double[L * max_len + L * L * (max_len - 1)];
    }
    return true;
}
