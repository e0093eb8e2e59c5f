// The Model class: a trained model, loaded from a file or from bytes, with
// its labels, templates, sizes and weights as plain Python data.
#include <algorithm>
#include <string>
#include <vector>

#include "common.h"

namespace {

// Copies share one model through the handle, so the model lives until the last Python object or
// tagger holding it is gone.
struct py_model {
    model_handle model;
};

py_model load_path(py::object path) {
    const std::string p = path_text(path);
    brisko_model* out = nullptr;
    brisko_status status;
    {
        // Everything that needs Python stays outside this block: the path is converted before the
        // GIL goes, and check raises only after it is back.
        py::gil_scoped_release free_gil;
        quiet_messages quiet;
        status = brisko_model_load(p.c_str(), &out);
    }
    // A failed load throws here, so out is adopted only after success.
    check(status);
    return py_model{adopt_model(out)};
}

py_model load_bytes(py::bytes bytes) {
    // The bytes are copied so that the load, running without the GIL, reads memory that belongs to
    // this call.
    std::string data = bytes;
    brisko_model* out = nullptr;
    brisko_status status;
    {
        py::gil_scoped_release free_gil;
        quiet_messages quiet;
        status = brisko_model_load_bytes(data.data(), data.size(), &out);
    }
    check(status);
    return py_model{adopt_model(out)};
}

py::bytes to_bytes(const py_model& m) {
    const void* bytes = nullptr;
    size_t size = 0;
    check(brisko_model_bytes(m.model.get(), &bytes, &size));
    // py::bytes makes its own copy, so the result does not depend on the library's buffer.
    return py::bytes(static_cast<const char*>(bytes), size);
}

void save(const py_model& m, py::object path) {
    const std::string p = path_text(path);
    brisko_status status;
    {
        py::gil_scoped_release free_gil;
        status = brisko_model_save(m.model.get(), p.c_str());
    }
    check(status);
}

py::list labels(const py_model& m) {
    py::list out;
    for (int i = 0; i < brisko_model_label_count(m.model.get()); ++i) out.append(str_of(brisko_model_label(m.model.get(), i)));
    return out;
}

py::list templates(const py_model& m) {
    py::list out;
    for (int i = 0; i < brisko_model_template_count(m.model.get()); ++i)
        out.append(str_of(brisko_model_template(m.model.get(), i)));
    return out;
}

long long feature_count(const py_model& m) {
    long long n = brisko_model_feature_count(m.model.get());
    // A negative count marks a failure; this status ends as ValueError with the library's last
    // error as its text.
    if (n < 0) raise_status(BRISKO_ERROR_INPUT);
    return n;
}

// Feature i as (text, template index, weights): the weights a list of L^m
// numbers for a template of m label offsets.
py::tuple feature_at(const brisko_model* model, long long i) {
    const char* text = nullptr;
    int templ = 0;
    long long slots = 0;
    check(brisko_model_feature(model, i, &text, &templ, &slots));
    py::list weights;
    // Weights stay flat in slot order: with 3 labels, a template of 2 offsets gives 9 numbers.
    for (long long s = 0; s < slots; ++s) {
        double w = 0;
        check(brisko_model_feature_weight(model, i, s, &w));
        weights.append(w);
    }
    return py::make_tuple(str_of(text), templ, weights);
}

// Every feature, or those of one template (template_index >= 0).
py::list features(const py_model& m, int template_index) {
    const brisko_model* model = m.model.get();
    const long long n = feature_count(m);
    py::list out;
    for (long long i = 0; i < n; ++i) {
        int templ = 0;
        // Asks for the template index alone, so features that the filter drops cost no text and no
        // list of weights.
        check(brisko_model_feature(model, i, nullptr, &templ, nullptr));
        if (template_index < 0 || templ == template_index) out.append(feature_at(model, i));
    }
    return out;
}

// One candidate of top_features: a weight and the feature it belongs to.
struct ranked_weight {
    double weight;
    long long feature;
    // The comparison is reversed: 0.9 counts as less than 0.4. The standard heap functions put the
    // greatest element in front, which is then the smallest weight, the first to give up.
    bool operator<(const ranked_weight& o) const { return weight > o.weight; }  // heap top: the smallest
};

// The n largest nonzero weights of every label over the features of
// templates with one label offset: {label: [(feature text, template index,
// weight), ...]}, largest first.
py::dict top_features(const py_model& m, int n) {
    const brisko_model* model = m.model.get();
    const int labels = brisko_model_label_count(model);
    std::vector<bool> single(brisko_model_template_count(model));  // [templates] one label offset
    for (size_t t = 0; t < single.size(); ++t) {
        const std::string text = brisko_model_template(model, (int)t);
        // With two "%y[" in the text, find gives the first and rfind the last, so they differ. A
        // text with none passes too, as both give npos.
        single[t] = text.find("%y[") == text.rfind("%y[");
    }
    std::vector<std::vector<ranked_weight> > best(labels);  // [label] min-heaps of at most n
    const long long count = feature_count(m);
    // n > 0 also guards the heap test below: with n of 0 an empty heap would count as full and
    // front() would have no element. The result then still has every label, with empty lists.
    for (long long i = 0; n > 0 && i < count; ++i) {
        int templ = 0;
        check(brisko_model_feature(model, i, nullptr, &templ, nullptr));
        if (!single[(size_t)templ]) continue;
        for (int l = 0; l < labels; ++l) {
            double w = 0;
            // One label offset means one slot per label, so l serves as the slot index.
            check(brisko_model_feature_weight(model, i, l, &w));
            std::vector<ranked_weight>& heap = best[(size_t)l];
            // With n = 2 and weights 0.9 and 0.4 held, 0.5 is pushed and 0.4 popped, while another
            // 0.4 is skipped. Weights compare with their sign, so negative ones stay only where a
            // label has fewer than n positive ones.
            if (w == 0 || ((int)heap.size() == n && w <= heap.front().weight)) continue;
            heap.push_back({w, i});
            std::push_heap(heap.begin(), heap.end());
            if ((int)heap.size() > n) {
                std::pop_heap(heap.begin(), heap.end());
                heap.pop_back();
            }
        }
    }
    py::dict out;
    for (int l = 0; l < labels; ++l) {
        // Ascending under the reversed comparison puts the largest weight first; ties come in no
        // set order.
        std::sort_heap(best[(size_t)l].begin(), best[(size_t)l].end());
        py::list items;
        for (const ranked_weight& r : best[(size_t)l]) {
            const char* text = nullptr;
            int templ = 0;
            // The heaps hold feature indexes, so texts are fetched for the winners alone.
            check(brisko_model_feature(model, r.feature, &text, &templ, nullptr));
            items.append(py::make_tuple(str_of(text), templ, r.weight));
        }
        out[str_of(brisko_model_label(model, l))] = items;
    }
    return out;
}

}  // namespace

py::object wrap_model(model_handle model) { return py::cast(py_model{std::move(model)}); }

// Returns a copy of the handle, which keeps the model alive after the Python object is gone.
model_handle handle_of(py::handle model) { return model.cast<py_model&>().model; }

// The labels and templates properties build a new list at each access, so changing one in Python
// does not touch the model.
void bind_model(py::module_& m) {
    py::class_<py_model>(m, "Model", "A trained model; it never changes and any number of taggers may share it.")
        .def_static("load", &load_path, py::arg("path"), "Loads a model file (OSError, ValueError for a damaged one).")
        .def_static("from_bytes", &load_bytes, py::arg("data"), "Loads a model from the bytes of a model file.")
        .def("to_bytes", &to_bytes, "The bytes of the model file.")
        .def("save", &save, py::arg("path"), "Writes the model file (replacing path only once it is complete).")
        .def_property_readonly("labels", &labels, "The labels, sorted; a label's id is its index.")
        .def_property_readonly("templates", &templates, "The feature templates in the model's order.")
        .def_property_readonly("order", [](const py_model& x) { return brisko_model_order(x.model.get()); },
                               "The label order (1: first-order transitions).")
        .def_property_readonly("_takes_attributes",
                               [](const py_model& x) { return brisko_model_takes_attributes(x.model.get()) == 1; })
        .def_property_readonly("num_weights", [](const py_model& x) { return brisko_model_weight_count(x.model.get()); },
                               "The number of weights.")
        .def_property_readonly("num_features", &feature_count, "The number of feature strings.")
        .def("features", &features, py::arg("template_index") = -1,
             "Every feature (or those of one template) as (text, template index, weights).")
        .def("_top_features", &top_features, py::arg("n"));
}
