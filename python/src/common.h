// What the files of the extension share: raising the library's errors as
// Python exceptions, UTF-8 text and paths from Python objects, sentences as
// the C interface's cell arrays, and the model handle every object holds.
#ifndef BRISKO_PYTHON_COMMON_H
#define BRISKO_PYTHON_COMMON_H

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "brisko_crf.h"

namespace py = pybind11;

// Raises the exception for a failed call, with `message` (by default
// brisko_last_error()) as its text: ValueError for a bad argument or input,
// OSError for a file, RuntimeError for a failed training, MemoryError when
// memory ran out.
[[noreturn]] void raise_status(brisko_status status, const std::string& message = brisko_last_error());

inline void check(brisko_status status) {
    if (status != BRISKO_OK) raise_status(status);
}

// The UTF-8 bytes of a str, or of bytes that must be valid UTF-8
// (UnicodeError otherwise). `what` names the value in the message.
void utf8_text(py::handle value, const char* what, std::string& out);

// A path (str, bytes or os.PathLike) in the file system's encoding.
std::string path_text(py::handle path);

// A Python str made from library text, which is UTF-8.
py::str str_of(const char* text);

// One sentence as rows x columns texts, row by row, and pointers to them
// for the C interface. Reused from sentence to sentence.
struct sentence_cells {
    std::vector<std::string> text;    // [rows * columns]
    std::vector<const char*> cells;   // [rows * columns] into text
    size_t rows = 0;
    size_t columns = 0;

    // Reads a sequence of token rows, each a sequence of column texts, all
    // of one width; with `labels` (not None) a label per row is added as a
    // last column. ValueError for unequal widths or a wrong label count.
    void read(py::handle token_rows, py::handle labels);
};

// A model shared by the Python objects that use it.
using model_handle = std::shared_ptr<brisko_model>;
model_handle adopt_model(brisko_model* model);

// Sends the library's messages of the calling thread nowhere while alive.
class quiet_messages {
public:
    quiet_messages();
    ~quiet_messages();
};

void bind_model(py::module_& m);
void bind_tagger(py::module_& m);
void bind_trainer(py::module_& m);
void bind_test_file(py::module_& m);
void bind_evaluation(py::module_& m);

// The Python object of a model handle (the extension's Model class).
py::object wrap_model(model_handle model);
// The model handle of a Model object (TypeError for anything else).
model_handle handle_of(py::handle model);

#endif
