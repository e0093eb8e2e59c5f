// Scoring a result file with the library's evaluation, as `brisko-crf eval`
// does: the figures of its summary and the report it prints, caught as text.
#include <string>

#include "common.h"

namespace {

// Collects the library's messages of this thread while alive.
class caught_messages {
public:
    caught_messages() { brisko_set_message_sink(keep, &text); }
    ~caught_messages() { brisko_set_message_sink(nullptr, nullptr); }
    std::string text;

private:
    static void keep(void* data, const char* piece) { static_cast<std::string*>(data)->append(piece); }
};

// Scores the result file at `path` under chunk scheme `scheme` (0 IOB2,
// 1 IOB1, 2 IOBES): (summary dict, report text), the report as JSON when
// `json` is true.
py::tuple eval_file(py::object path, int scheme, bool json) {
    const std::string p = path_text(path);
    brisko_test_options options = brisko_test_options_default();
    check(brisko_test_options_set(&options, "chunk_scheme", std::to_string(scheme).c_str()));
    options.json = json ? 1 : 0;
    brisko_eval_summary s{};
    brisko_status status;
    std::string report;
    {
        py::gil_scoped_release free_gil;
        caught_messages caught;
        status = brisko_eval_file(p.c_str(), &options, &s);
        report.swap(caught.text);
    }
    check(status);
    py::dict d;
    d["tokens"] = s.tokens;
    d["accuracy"] = s.accuracy;
    d["gold"] = s.gold;
    d["predicted"] = s.predicted;
    d["correct"] = s.correct;
    d["precision"] = s.precision;
    d["recall"] = s.recall;
    d["f1"] = s.f1;
    PyObject* text = PyUnicode_DecodeUTF8(report.data(), (Py_ssize_t)report.size(), "replace");
    if (!text) throw py::error_already_set();
    return py::make_tuple(d, py::reinterpret_steal<py::str>(text));
}

}  // namespace

void bind_evaluation(py::module_& m) {
    m.def("eval_file", &eval_file, py::arg("path"), py::arg("scheme") = 0, py::arg("json") = false,
          "Scores a result file: (summary, report text).");
}
