// The Trainer class: settings, templates and sentences in memory, and a
// training run with the GIL released. The library's messages go to a Python
// callable line by line and its per-iteration report to another, which can
// stop the run and keep the weights reached. An exception in either, or
// Ctrl-C, abandons the run: no model is written.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "attribute_sentence.h"
#include "common.h"

namespace {

// The Python side of one training run: the callables and the first error
// one of them raised (or a pending KeyboardInterrupt), raised again after
// the run. An error is the host's stop request: it sets the trainer's stop
// flag, so that the run ends without a model and leaves the model path as
// it was. (A true result of the progress callback is the other kind of
// stop, which keeps the weights reached.)
struct run_hooks {
    py::object on_message;   // callable(line) or None
    py::object on_progress;  // callable(iteration, objective, diff, active_features) or None
    std::string pending;     // text of a message line not yet ended
    std::unique_ptr<py::error_already_set> error;
    volatile int stop = 0;   // the trainer's stop flag, read by the library

    void keep_error(py::error_already_set& e) {
        if (!error) error.reset(new py::error_already_set(std::move(e)));
        stop = 1;
    }

    // A Ctrl-C that arrived while the library ran, as KeyboardInterrupt.
    void check_signals() {
        if (error || PyErr_CheckSignals() == 0) return;
        py::error_already_set e;
        keep_error(e);
    }
};

// Message sink: called on the training thread without the GIL.
void forward_message(void* data, const char* text) {
    run_hooks& h = *static_cast<run_hooks*>(data);
    py::gil_scoped_acquire gil;
    h.check_signals();
    h.pending += text;
    size_t end;
    while ((end = h.pending.find('\n')) != std::string::npos) {
        std::string line = h.pending.substr(0, end);
        h.pending.erase(0, end + 1);
        if (h.on_message.is_none() || h.error) continue;
        try {
            h.on_message(py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(line.data(), (Py_ssize_t)line.size(), "replace")));
        } catch (py::error_already_set& e) {
            h.keep_error(e);
        }
    }
}

// Progress hook: nonzero stops the run.
int forward_progress(void* data, int iteration, double objective, double diff, long long active) {
    run_hooks& h = *static_cast<run_hooks*>(data);
    py::gil_scoped_acquire gil;
    h.check_signals();
    if (h.error) return 1;
    try {
        if (h.on_progress.is_none()) return 0;
        py::object stop = h.on_progress(iteration, objective, diff, active);
        const int truth = PyObject_IsTrue(stop.ptr());
        if (truth < 0) throw py::error_already_set();
        return truth;
    } catch (py::error_already_set& e) {
        h.keep_error(e);
        return 1;
    }
}

class py_trainer {
public:
    py_trainer() { check(brisko_trainer_new(&trainer)); }
    ~py_trainer() { brisko_trainer_free(trainer); }
    py_trainer(const py_trainer&) = delete;
    py_trainer& operator=(const py_trainer&) = delete;

    void set(const std::string& name, const std::string& value) {
        if (running) throw std::runtime_error("this trainer is training: change settings before or after");
        check(brisko_setting_check(name.c_str(), value.c_str()));
        check(brisko_trainer_set(trainer, name.c_str(), value.c_str()));
    }

    void templates_text(py::handle text) {
        std::string t;
        utf8_text(text, "the templates", t);
        check(brisko_trainer_templates_text(trainer, t.c_str()));
    }

    void templates_file(py::object path) { check(brisko_trainer_templates_file(trainer, path_text(path).c_str())); }

    void holdout(py::object path) {
        check(brisko_trainer_holdout(trainer, path.is_none() ? nullptr : path_text(path).c_str()));
    }

    void add_sentence(py::handle rows, py::handle labels) {
        if (labels.is_none()) throw py::type_error("a sentence needs its labels");
        if (running) throw std::runtime_error("this trainer is training: add sentences before or after");
        sentence.read(rows, labels);
        check(brisko_trainer_add_sentence(trainer, sentence.cells.data(), sentence.rows, sentence.columns));
        ++sentences;
    }

    // A sentence of attribute tokens: the names and values of every token
    // one after another, and per token their count.
    void add_attribute_sentence(py::handle names, py::handle values, py::handle counts, py::handle labels) {
        if (labels.is_none()) throw py::type_error("a sentence needs its labels");
        if (running) throw std::runtime_error("this trainer is training: add sentences before or after");
        attributes.read(names, values, counts, labels);
        check(brisko_trainer_add_attribute_sentence(trainer, attributes.rows.data(), attributes.label_ptrs.data(),
                                                    attributes.rows.size()));
        ++sentences;
    }

    size_t sentence_count() const { return sentences; }

    py::object train(py::object on_message, py::object on_progress) {
        brisko_model* out = nullptr;
        run(on_message, on_progress, [&]() { return brisko_trainer_train(trainer, &out); });
        return wrap_model(adopt_model(out));
    }

    void train_file(py::object path, py::object on_message, py::object on_progress) {
        const std::string p = path_text(path);
        run(on_message, on_progress, [&]() { return brisko_trainer_train_file(trainer, p.c_str()); });
    }

private:
    brisko_trainer* trainer = nullptr;
    sentence_cells sentence;         // buffers of the sentence being added
    attribute_sentence attributes;   // the same for a sentence of attribute tokens
    size_t sentences = 0;
    std::atomic<bool> running{false};  // one run at a time: the runs share the C trainer

    // Clears `running` when a run ends, however it ends.
    struct run_guard {
        std::atomic<bool>& flag;
        ~run_guard() { flag = false; }
    };

    template <class job>
    void run(py::object on_message, py::object on_progress, job train_call) {
        if (sentences == 0) throw py::value_error("no training sentences given");
        if (running.exchange(true)) throw std::runtime_error("this trainer is already training on another thread");
        run_guard guard{running};
        run_hooks hooks;
        hooks.on_message = on_message;
        hooks.on_progress = on_progress;
        check(brisko_trainer_set_messages(trainer, forward_message, &hooks));
        check(brisko_trainer_set_progress(trainer, forward_progress, &hooks));
        check(brisko_trainer_set_stop_flag(trainer, &hooks.stop));
        brisko_status status;
        {
            py::gil_scoped_release free_gil;
            status = train_call();
        }
        // The hooks point into this frame: take them back (which clears the
        // last error, so keep it first) before raising.
        const std::string reason = brisko_last_error();
        brisko_trainer_set_messages(trainer, nullptr, nullptr);
        brisko_trainer_set_progress(trainer, nullptr, nullptr);
        brisko_trainer_set_stop_flag(trainer, nullptr);
        if (hooks.error) throw *hooks.error;
        if (status != BRISKO_OK) raise_status(status, reason);
    }
};

}  // namespace

namespace {

// One refused template line, as the library reported it.
struct refused_line {
    size_t number;
    std::string line, why;
};

// Collects the refused lines in C++: nothing Python may be raised here,
// inside the library's call.
void keep_refused(void* data, size_t number, const char* line, const char* why) {
    static_cast<std::vector<refused_line>*>(data)->push_back(refused_line{number, line, why});
}

// The lines of template text (str, or bytes as read from a file) that
// training would refuse, as (line number, line, why) tuples.
py::list refused_templates(py::handle text, bool strict) {
    std::string t;
    if (PyBytes_Check(text.ptr())) t.assign(PyBytes_AS_STRING(text.ptr()), (size_t)PyBytes_GET_SIZE(text.ptr()));
    else utf8_text(text, "the templates", t);
    std::vector<refused_line> refused;
    const brisko_status status = brisko_templates_check(t.c_str(), strict ? 1 : 0, keep_refused, &refused);
    if (status != BRISKO_OK && status != BRISKO_ERROR_INPUT) raise_status(status);
    py::list out;
    for (const refused_line& r : refused) {
        PyObject* line = PyUnicode_DecodeUTF8(r.line.data(), (Py_ssize_t)r.line.size(), "replace");
        if (!line) throw py::error_already_set();
        out.append(py::make_tuple(r.number, py::reinterpret_steal<py::str>(line), str_of(r.why.c_str())));
    }
    return out;
}

// The library's settings table: one dict per setting.
py::list settings() {
    py::list out;
    for (int i = 0; i < brisko_setting_count(); ++i) {
        brisko_setting_info s;
        check(brisko_setting_at(i, &s));
        py::dict d;
        d["name"] = s.name;
        d["kind"] = s.kind == BRISKO_SETTING_REAL ? "real" : s.kind == BRISKO_SETTING_INT ? "int" : "flag";
        d["for_tagging"] = s.for_tagging != 0;
        d["default"] = s.default_text;
        d["min"] = s.min;
        d["max"] = s.max;
        d["help"] = s.help;
        out.append(d);
    }
    return out;
}

}  // namespace

void bind_trainer(py::module_& m) {
    m.def("settings", &settings);
    m.def("refused_templates", &refused_templates, py::arg("text"), py::arg("strict"));
    py::class_<py_trainer>(m, "Trainer")
        .def(py::init<>())
        .def("set", &py_trainer::set, py::arg("name"), py::arg("value"))
        .def("templates_text", &py_trainer::templates_text, py::arg("text"))
        .def("templates_file", &py_trainer::templates_file, py::arg("path"))
        .def("holdout", &py_trainer::holdout, py::arg("path"))
        .def("add_sentence", &py_trainer::add_sentence, py::arg("rows"), py::arg("labels"))
        .def("add_attribute_sentence", &py_trainer::add_attribute_sentence, py::arg("names"), py::arg("values"),
             py::arg("counts"), py::arg("labels"))
        .def_property_readonly("sentence_count", &py_trainer::sentence_count)
        .def("train", &py_trainer::train, py::arg("on_message") = py::none(), py::arg("on_progress") = py::none())
        .def("train_file", &py_trainer::train_file, py::arg("path"), py::arg("on_message") = py::none(),
             py::arg("on_progress") = py::none());
}
