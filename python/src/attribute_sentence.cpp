/*
 * Turns parallel Python sequences into arrays of pointers that C code can read, backed by copies
 * kept in the same struct. Names and values are copied first, then the per-token counts cut them
 * into consecutive runs, and labels come last if given. rows points into name_ptrs and values, and
 * name_ptrs into names, so the next read makes earlier pointers stale.
 */
#include "attribute_sentence.h"

#include <string>

namespace {

py::object fast(py::handle h, const char* what) {
    PyObject* f = PySequence_Fast(h.ptr(), what);
    if (!f) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(f);
}

size_t size_of(const py::object& fast_seq) { return (size_t)PySequence_Fast_GET_SIZE(fast_seq.ptr()); }

}  // namespace

void attribute_sentence::read(py::handle names_in, py::handle values_in, py::handle counts_in, py::handle labels_in) {
    py::object n = fast(names_in, "attribute names must be a sequence");
    py::object v = fast(values_in, "attribute values must be a sequence");
    py::object c = fast(counts_in, "attribute counts must be a sequence");
    const size_t count = size_of(n), tokens = size_of(c);
    if (size_of(v) != count) throw py::value_error("one value per attribute name is needed");
    // All three get their final size before a pointer is taken, since a later resize could move
    // what name_ptrs and rows point to.
    names.resize(count);
    name_ptrs.resize(count);
    values.resize(count);
    for (size_t i = 0; i < count; ++i) {
        utf8_text(PySequence_Fast_ITEMS(n.ptr())[i], "an attribute name", names[i]);
        name_ptrs[i] = names[i].c_str();
        values[i] = PyFloat_AsDouble(PySequence_Fast_ITEMS(v.ptr())[i]);
        if (values[i] == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    }
    rows.resize(tokens);
    size_t next = 0;
    for (size_t t = 0; t < tokens; ++t) {
        const long long k = PyLong_AsLongLong(PySequence_Fast_ITEMS(c.ptr())[t]);
        if (k == -1 && PyErr_Occurred()) throw py::error_already_set();
        // next never exceeds count, so the subtraction cannot wrap. With 3 names, counts 2, 1
        // start rows at 0 and 2; counts 2, 2 fail here because only 1 name is left.
        if (k < 0 || (size_t)k > count - next) throw py::value_error("attribute counts beyond the names given");
        rows[t].names = name_ptrs.data() + next;
        rows[t].values = values.data() + next;
        rows[t].count = (size_t)k;
        next += (size_t)k;
    }
    if (next != count) throw py::value_error("attribute counts that do not add up to the names given");
    if (labels_in.is_none()) return;
    // A str is itself a sequence, so "AB" would otherwise pass as labels for two tokens.
    if (PyUnicode_Check(labels_in.ptr()) || !PySequence_Check(labels_in.ptr()))
        throw py::type_error("labels must be a sequence of texts, one per token");
    py::object l = fast(labels_in, "labels must be a sequence of texts");
    if (size_of(l) != tokens)
        throw py::value_error("a label list of the wrong length: " + std::to_string(size_of(l)) + " labels for " +
                              std::to_string(tokens) + " tokens");
    labels.resize(tokens);
    label_ptrs.resize(tokens);
    for (size_t t = 0; t < tokens; ++t) {
        utf8_text(PySequence_Fast_ITEMS(l.ptr())[t], "a label", labels[t]);
        label_ptrs[t] = labels[t].c_str();
    }
}
