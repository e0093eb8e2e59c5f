// Tagging a test file from Python, as `brisko-crf test` does: the result
// file written, the label precision (and the report's figures) returned.
#include <cmath>
#include <string>

#include "common.h"

namespace {

// Sets one tagging or test option by its setting name; the library checks
// the value (ValueError, with its reason, for one out of range).
void set_option(brisko_tag_options& tag, const char* name, long value) {
    check(brisko_tag_options_set(&tag, name, std::to_string(value).c_str()));
}
void set_option(brisko_test_options& run, const char* name, long value) {
    check(brisko_test_options_set(&run, name, std::to_string(value).c_str()));
}

// Tags the file `test` with `model` into `result`, on `threads` threads;
// the result does not depend on their number. The library's messages (the
// precision line among them) are not printed. Returns a dict: "precision"
// (None without gold labels), "tokens", "accuracy" and the chunk figures
// when a report was asked for.
py::dict test_file(py::object model, py::object test, py::object result, int nbest, bool marginals, bool seq_prob,
                   bool no_gold, bool report, int threads) {
    const model_handle m = handle_of(model);
    const std::string test_path = path_text(test);
    const std::string result_path = path_text(result);
    if (nbest < 1) throw py::value_error("nbest must be at least 1, got " + std::to_string(nbest));
    brisko_tag_options tag = brisko_tag_options_default();
    tag.gold_column = 1;
    brisko_test_options run = brisko_test_options_default();
    set_option(tag, "nbest", nbest);
    set_option(tag, "margin", marginals);
    set_option(tag, "seqp", seq_prob);
    set_option(run, "no_gold", no_gold);
    set_option(run, "report", report);
    set_option(run, "threads", threads);
    double precision = NAN;
    brisko_eval_summary summary = {};
    brisko_status status;
    {
        py::gil_scoped_release free_gil;
        quiet_messages quiet;
        status = brisko_test_run(m.get(), test_path.c_str(), result_path.c_str(), &tag, &run, &precision, &summary);
    }
    check(status);
    py::dict out;
    out["precision"] = no_gold ? py::none() : py::object(py::float_(precision));
    if (report) {
        out["tokens"] = summary.tokens;
        out["accuracy"] = summary.accuracy;
        out["chunk_precision"] = summary.precision;
        out["chunk_recall"] = summary.recall;
        out["f1"] = summary.f1;
    }
    return out;
}

}  // namespace

void bind_test_file(py::module_& m) {
    m.def("test_file", &test_file, py::arg("model"), py::arg("test"), py::arg("result"), py::arg("nbest") = 1,
          py::arg("marginals") = false, py::arg("seq_prob") = false, py::arg("no_gold") = false,
          py::arg("report") = false, py::arg("threads") = 1,
          "Tags a test file into a result file as `brisko-crf test` does, on `threads` threads.");
}
