#ifndef BRISKO_EVALUATION_CHUNK_EVAL_H
#define BRISKO_EVALUATION_CHUNK_EVAL_H

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// How labels mark chunks. IOB1 and IOB2 share conlleval's reading: a chunk
// of type X starts at B-X, or at an I-X that does not continue a chunk of
// type X, and runs over the I-X labels after it. IOBES adds E-X (the last
// token of a chunk) and S-X (a chunk of one token). Any other label is
// outside every chunk.
enum chunk_scheme { scheme_iob2 = 0, scheme_iob1 = 1, scheme_iobes = 2 };

// The name of a scheme ("iob2", "iob1", "iobes").
const char* scheme_name(int scheme);

// Gold, predicted and correct items of one kind (chunks or tokens of a label).
struct eval_counts {
    long long gold = 0;
    long long predicted = 0;
    long long correct = 0;
    double precision() const { return predicted ? (double)correct / (double)predicted : 0.0; }
    double recall() const { return gold ? (double)correct / (double)gold : 0.0; }
    double f1() const;
};

// Scores labelled sentences: token accuracy, chunk counts per type and
// overall, and token counts per label.
class chunk_evaluator {
public:
    explicit chunk_evaluator(int scheme = scheme_iob2) : scheme(scheme) {}

    // One sentence, token by token: the texts must stay valid until
    // end_sentence, which scores them.
    void add_token(std::string_view gold, std::string_view predicted);
    void end_sentence();

    double accuracy() const { return tokens ? (double)token_correct / (double)tokens : 0.0; }

    // The report as aligned text, or as one JSON object.
    std::string text() const;
    std::string json() const;

    int scheme;
    long long tokens = 0;
    long long token_correct = 0;
    eval_counts chunks;                                    // every chunk type together
    std::map<std::string, eval_counts, std::less<> > types;   // chunk type -> counts
    std::map<std::string, eval_counts, std::less<> > labels;  // label -> token counts

private:
    struct chunk {
        size_t start, end;  // first and last token
        std::string_view type;
    };
    void find_chunks(const std::vector<std::string_view>& labels, std::vector<chunk>& out) const;
    eval_counts& type_counts(std::string_view type);
    eval_counts& label_counts(std::string_view label);

    std::vector<std::string_view> gold_labels, predicted_labels;  // [token] of the open sentence
    std::vector<chunk> gold_chunks, predicted_chunks;             // [chunk] in order of start
};

struct result_layout;

// Scores a result file ("-": standard input): every token line's column
// before the last is the gold label and its last column the prediction; an
// empty line ends a sentence. A file written with more label sequences,
// marginals or sequence probabilities (as its first sentence shows) is
// scored on its gold label and best sequence; `layout` (may be null)
// receives what was found. False with a reason when the file cannot be read
// or a token line has too few columns. Without `observations` the token
// lines may start with the gold label (find_result_layout).
bool evaluate_file(const char* path, chunk_evaluator& eval, std::string& error, result_layout* layout = nullptr,
                   bool observations = true);

#endif
