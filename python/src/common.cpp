/*
 * Carries data and errors between Python objects and a C library, and sets up the extension
 * module. Text goes in through utf8_text, with which sentence_cells::read fills a row-major table
 * of strings and then a matching table of C pointers; library text comes back through str_of. Code
 * that touches Python objects or raises needs the GIL, while quiet_messages is also used with it
 * released.
 */
#include "common.h"

#include <cstring>
#include <string>

void raise_status(brisko_status status, const std::string& message) {
    // PyErr_SetString only records the error; error_already_set then carries it as a C++
    // exception. pybind11 turns std::runtime_error into RuntimeError by itself. A status without a
    // case of its own ends as ValueError.
    switch (status) {
        case BRISKO_ERROR_FILE:
            PyErr_SetString(PyExc_OSError, message.c_str());
            throw py::error_already_set();
        case BRISKO_ERROR_TRAINING: throw std::runtime_error(message);
        case BRISKO_ERROR_MEMORY:
            PyErr_SetString(PyExc_MemoryError, message.c_str());
            throw py::error_already_set();
        default: throw py::value_error(message);
    }
}

void utf8_text(py::handle value, const char* what, std::string& out) {
    if (PyUnicode_Check(value.ptr())) {
        Py_ssize_t size = 0;
        // The buffer belongs to the str, so it is copied to out. A str with a lone surrogate has
        // no UTF-8 form and fails here, leaving out as it was.
        const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
        if (!data) throw py::error_already_set();
        out.assign(data, (size_t)size);
        return;
    }
    if (PyBytes_Check(value.ptr())) {
        // The decoded text only proves that the bytes are valid UTF-8; it is dropped and the
        // original bytes are copied.
        py::object text = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(PyBytes_AS_STRING(value.ptr()), PyBytes_GET_SIZE(value.ptr()), "strict"));
        if (!text) throw py::error_already_set();
        out.assign(PyBytes_AS_STRING(value.ptr()), (size_t)PyBytes_GET_SIZE(value.ptr()));
        return;
    }
    throw py::type_error(std::string(what) + " must be str, not " + std::string(py::str(value.get_type().attr("__name__"))));
}

std::string path_text(py::handle path) {
    // os.fsencode returns bytes or raises, which is what lets the unchecked macros below read the
    // result.
    py::object bytes = py::module_::import("os").attr("fsencode")(path);
    std::string text(PyBytes_AS_STRING(bytes.ptr()), (size_t)PyBytes_GET_SIZE(bytes.ptr()));
    // The library reads a path up to its first NUL: "a\0b" would name "a".
    if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
    return text;
}

py::str str_of(const char* text) {
    PyObject* s = PyUnicode_DecodeUTF8(text, (Py_ssize_t)strlen(text), "strict");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

namespace {

std::string type_name(py::handle value) { return py::str(value.get_type().attr("__name__")); }

// A text (str, bytes) or a mapping or set (whose keys a sequence view would
// read in silence) where a sequence is wanted.
bool not_a_sequence(PyObject* value) {
    return PyUnicode_Check(value) || PyBytes_Check(value) || !PySequence_Check(value);
}

// A list or tuple view of a sequence (TypeError with `what` otherwise); its
// items are read without a call per item.
py::object fast_sequence(py::handle h, const char* what) {
    PyObject* f = PySequence_Fast(h.ptr(), what);
    if (!f) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(f);
}

// Fills the texts of row r at text[r * stride ...]; its width must be `columns`.
void read_row(PyObject* row, size_t r, size_t stride, sentence_cells& s) {
    if (not_a_sequence(row))
        throw py::type_error("row " + std::to_string(r) + " must be a sequence of column texts, not " + type_name(row));
    py::object columns = fast_sequence(row, "a token row must be a sequence of column texts");
    const size_t width = (size_t)PySequence_Fast_GET_SIZE(columns.ptr());
    if (width != s.columns)
        throw py::value_error("rows of unequal width: row " + std::to_string(r) + " has " + std::to_string(width) +
                              " columns, row 0 has " + std::to_string(s.columns));
    PyObject** items = PySequence_Fast_ITEMS(columns.ptr());
    // stride exceeds the width when a label follows: with 2 columns and stride 3, row 1 fills
    // text[3] and text[4] and leaves text[5].
    for (size_t c = 0; c < width; ++c) utf8_text(items[c], "a column", s.text[r * stride + c]);
}

}  // namespace

void sentence_cells::read(py::handle token_rows, py::handle labels) {
    if (not_a_sequence(token_rows.ptr()))
        throw py::type_error("a sentence must be a sequence of token rows, not " + type_name(token_rows));
    if (!labels.is_none() && not_a_sequence(labels.ptr()))
        throw py::type_error("labels must be a sequence of texts, one per row, not " + type_name(labels));
    py::object seq = fast_sequence(token_rows, "a sentence must be a sequence of token rows");
    rows = (size_t)PySequence_Fast_GET_SIZE(seq.ptr());
    columns = 0;
    const bool with_labels = !labels.is_none();
    py::object label_seq;
    if (with_labels) {
        label_seq = fast_sequence(labels, "labels must be a sequence of texts");
        const size_t count = (size_t)PySequence_Fast_GET_SIZE(label_seq.ptr());
        if (count != rows)
            throw py::value_error("a label list of the wrong length: " + std::to_string(count) + " labels for " +
                                  std::to_string(rows) + " rows");
    }
    // An empty sentence leaves the previous call's cells in place, so callers must look at rows
    // first.
    if (rows == 0) return;
    PyObject** row_items = PySequence_Fast_ITEMS(seq.ptr());
    if (not_a_sequence(row_items[0]))
        throw py::type_error("row 0 must be a sequence of column texts, not " + type_name(row_items[0]));
    const Py_ssize_t first_width = PyObject_Length(row_items[0]);
    if (first_width < 0) throw py::error_already_set();
    // Until the rows are read, columns is the width without labels, which read_row compares with;
    // the label column is counted in only afterwards.
    columns = (size_t)first_width;
    const size_t width = columns + (with_labels ? 1 : 0);
    // text only grows, so strings keep their buffers from one sentence to the next; entries past
    // rows * width are leftovers.
    if (text.size() < rows * width) text.resize(rows * width);
    for (size_t r = 0; r < rows; ++r) {
        read_row(row_items[r], r, width, *this);
        if (with_labels)
            utf8_text(PySequence_Fast_ITEMS(label_seq.ptr())[r], "a label", text[r * width + columns]);
    }
    columns = width;
    cells.resize(rows * columns);
    // Pointers are taken after the last write, since filling a string may move its characters.
    for (size_t i = 0; i < rows * columns; ++i) cells[i] = text[i].c_str();
}

model_handle adopt_model(brisko_model* model) { return model_handle(model, brisko_model_free); }

namespace {
void discard(void*, const char*) {}
}  // namespace

quiet_messages::quiet_messages() { brisko_set_message_sink(discard, nullptr); }
// Sets a null sink, not the one in place before, so an outer sink on the thread does not survive a
// nested object.
quiet_messages::~quiet_messages() { brisko_set_message_sink(nullptr, nullptr); }

PYBIND11_MODULE(_core, m) {
    m.doc() = "brisko crf: conditional random fields over label sequences (the C++ core)";
    m.attr("version") = brisko_version();
    bind_model(m);
    bind_tagger(m);
    bind_trainer(m);
    bind_test_file(m);
    bind_evaluation(m);
}
