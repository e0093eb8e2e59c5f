#ifndef BRISKO_TAGGING_TEST_CHUNK_H
#define BRISKO_TAGGING_TEST_CHUNK_H

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "features/attribute_tokens.h"
#include "tagging/tagger.h"

struct crf_model;

// A test run reads its file in chunks of sentences, tags the sentences of a
// chunk on every thread at once and writes their blocks in input order. A
// chunk and its sentences keep their storage from chunk to chunk: once the
// slots have grown to the longest sentences seen, nothing is allocated.

// One sentence of a chunk: its lines as read, then, once tagged, its rows,
// its labels and the block it adds to the result file.
struct chunk_sentence {
    std::string lines;                             // every line followed by '\n', as read (of a
                                                   // CRFsuite line, its label alone)
    attribute_corpus attributes;                   // of CRFsuite lines: the sentence's attribute tokens
    size_t line_count = 0;
    std::vector<std::vector<std::string> > rows;   // [row][column] texts of the lines
    std::vector<std::vector<std::string> > spare;  // rows of earlier sentences, for reuse
    tag_result result;                             // paths, probabilities and marginals
    std::string block;                             // its lines of the result file
    long long errors = 0;                          // tokens whose best label is not the gold label
};

// Sentences that are read, tagged and written together.
struct test_chunk {
    std::vector<chunk_sentence> sentences;  // [slots] the first `count` in use
    size_t count = 0;
    long long tokens = 0;                   // rows of the sentences in use
    std::atomic<size_t> next{0};            // the next sentence a tagging thread takes
};

// A chunk ends after `chunk_sentences` sentences per tagging thread, or at
// the end of the sentence that reaches `chunk_tokens` tokens per thread, and
// at most at the largest of these: enough work for every thread between two
// writes, and a bound on the text held whatever the size of the file. A
// result of many values per token (n-best sequences, marginals) has its
// chunks cut shorter, so that their blocks hold at most `chunk_cells` values
// per thread: a chunk holds the output of its sentences until it is written.
const size_t chunk_sentences = 128;
const long long chunk_tokens = 4096;
const long long chunk_cells = 8 * chunk_tokens;
const int chunk_most_threads = 16;

// Reads a test file sentence by sentence, into one chunk at a time.
class test_reader {
public:
    // Lines are read from `in`; the first token line's width is checked
    // against the model's (with or without the gold label column). The
    // chunks are sized for `threads` tagging threads and results of
    // `cells_per_token` values per token (labels and marginals).
    test_reader(FILE* in, const crf_model& model, bool gold_column, int threads, long long cells_per_token);

    // The file holds CRFsuite lines (label, then attributes): each
    // sentence keeps its attribute tokens and its labels as its rows. A line
    // that cannot be read is reported with `path` and its number, and ends
    // the reading.
    void read_attribute_lines(const char* path);
    bool refused() const { return refused_line; }

    // Fills `chunk` with the next sentences of the file; none at its end.
    void fill(test_chunk& chunk);

private:
    FILE* in;
    const crf_model& model;
    bool gold_column;
    size_t most_sentences;        // of a chunk
    long long most_tokens;        // of a chunk, but for its last sentence
    std::string line;             // the line being read
    int line_no = 0;
    bool columns_checked = false;
    bool ended = false;           // the file has no more lines
    const char* attribute_path = nullptr;  // non-null: CRFsuite lines, from this file
    bool refused_line = false;    // a CRFsuite line could not be read
    std::string why;              // the reason, while it is said

    // Adds the line to the open sentence; false when it cannot be read.
    bool add_line(chunk_sentence& s);
};

// How the sentences of a run are tagged and their blocks written.
struct chunk_work {
    const crf_model* model;
    tag_options options;  // nbest at least 1; gold_column as the rows are read
    bool write;           // make the blocks of the result file
    bool attribute_lines; // the sentences are tagged by their attribute tokens
};

// Tags sentence s with tg, fills its rows, result, block and errors.
void tag_sentence(const chunk_work& work, tagger& tg, chunk_sentence& s);

#endif
