#ifndef BRISKO_TESTS_SUPPORT_FIXTURES_H
#define BRISKO_TESTS_SUPPORT_FIXTURES_H

#include <string>
#include <utility>
#include <vector>

#include "training/crf.h"

// Paths of the source tree and the build tree, fixed at configure time.
std::string source_path(const std::string& relative);
std::string binary_path(const std::string& relative);

// Writes `text` to `path` (binary, exact bytes).
void write_file(const std::string& path, const std::string& text);
// The whole file, or an empty string when it cannot be read.
std::string read_file(const std::string& path);

// Runs `fn` with standard output captured; returns what was printed.
std::string capture_stdout(void (*fn)(void*), void* arg);

// What a run of build/brisko-crf left: exit status, standard output and error.
struct outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs build/brisko-crf with `args` (shell words) in the current directory.
outcome run_cli(const std::string& args);

// Runs a shell script in the current directory, with "$BRISKO" naming
// build/brisko-crf.
outcome run_shell(const std::string& script);

// A result file of sentences given as (gold, predicted) label lists
// separated by blanks: every token "w", "NN", its gold and its predicted
// label, as a result file has them.
std::string result_text(const std::vector<std::pair<std::string, std::string> >& sentences);

// The objectives of the "iter:" lines of a training log, in order.
std::vector<double> logged_objectives(const std::string& log);

// A fresh, empty scratch directory under the build tree; the test's working
// directory is moved there for the lifetime of the object.
class scratch_dir {
public:
    explicit scratch_dir(const std::string& name);
    ~scratch_dir();
    std::string path;
private:
    std::string previous;
};

// Adds template lines to a model and derives the label structure, with
// `labels` as the label list (sorted by the caller).
void setup_templates(CRF& model, const std::vector<std::string>& lines,
                     const std::vector<std::string>& labels);

#endif
