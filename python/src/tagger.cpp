// The Tagger class: labels sentences with a model. One Tagger may be used
// from several Python threads at once: each call borrows a C tagger of its
// own from a pool, and the GIL is released while it runs.
#include <mutex>
#include <string>
#include <vector>

#include "attribute_sentence.h"
#include "common.h"

namespace {

// A C tagger with the cell buffers of the sentence it tags.
struct tagger_slot {
    brisko_tagger* tagger = nullptr;
    sentence_cells sentence;
    attribute_sentence attributes;      // a sentence of attribute tokens
    std::vector<sentence_cells> batch;  // [sentences] of a tag_many call
    std::vector<int> batch_labels;      // [tokens of the batch] best label ids, sentence after sentence
    ~tagger_slot() { brisko_tagger_free(tagger); }
};

class py_tagger {
public:
    explicit py_tagger(py::object model) : model(handle_of(model)), columns(brisko_model_column_count(this->model.get())) {
        for (int i = 0; i < brisko_model_label_count(this->model.get()); ++i)
            labels.append(str_of(brisko_model_label(this->model.get(), i)));
    }

    py::list tag(py::handle rows) {
        slot_lease lease(*this);
        if (!run(*lease.slot, rows, options(1, false, false))) return py::list();
        return path_labels(*lease.slot, 0);
    }

    py::list tag_nbest(py::handle rows, int n) {
        slot_lease lease(*this);
        py::list out;
        if (!run(*lease.slot, rows, options(n, false, true))) return out;
        brisko_tagger* t = lease.slot->tagger;
        for (size_t p = 0; p < brisko_tagger_path_count(t); ++p)
            out.append(py::make_tuple(path_labels(*lease.slot, p), brisko_tagger_probability(t, p)));
        return out;
    }

    // The best labels of every sentence: all are read first, then tagged with
    // the GIL released once, then their labels are made.
    py::list tag_many(py::handle sentences) {
        slot_lease lease(*this);
        tagger_slot& slot = *lease.slot;
        py::object seq = py::reinterpret_steal<py::object>(PySequence_Fast(sentences.ptr(), "sentences must be a sequence"));
        if (!seq) throw py::error_already_set();
        const size_t n = (size_t)PySequence_Fast_GET_SIZE(seq.ptr());
        if (slot.batch.size() < n) slot.batch.resize(n);
        for (size_t i = 0; i < n; ++i) {
            slot.batch[i].read(PySequence_Fast_ITEMS(seq.ptr())[i], py::none());
            check_width(slot.batch[i], "sentence " + std::to_string(i) + ": ");
        }
        const brisko_tag_options o = options(1, false, false);
        slot.batch_labels.clear();
        size_t failed = n;
        brisko_status status = BRISKO_OK;
        {
            py::gil_scoped_release free_gil;
            for (size_t i = 0; i < n && status == BRISKO_OK; ++i) {
                const sentence_cells& c = slot.batch[i];
                if (c.rows == 0) continue;
                status = brisko_tag(slot.tagger, c.cells.data(), c.rows, c.columns, &o);
                if (status != BRISKO_OK) failed = i;
                for (size_t r = 0; status == BRISKO_OK && r < c.rows; ++r)
                    slot.batch_labels.push_back(brisko_tagger_label_id(slot.tagger, 0, r));
            }
        }
        if (status != BRISKO_OK) raise_status(status, "sentence " + std::to_string(failed) + ": " + brisko_last_error());
        py::list out(n);
        size_t next = 0;
        for (size_t i = 0; i < n; ++i) {
            py::list labels_of(slot.batch[i].rows);
            for (size_t r = 0; r < slot.batch[i].rows; ++r) labels_of[r] = labels[(size_t)slot.batch_labels[next++]];
            out[i] = labels_of;
        }
        return out;
    }

    py::list marginals(py::handle rows) {
        slot_lease lease(*this);
        if (!run(*lease.slot, rows, options(1, true, false))) return py::list();
        return marginal_dicts(*lease.slot, lease.slot->sentence.rows);
    }

    // The same for sentences of attribute tokens: the names and values of
    // every token one after another, and per token their count.
    py::list tag_attributes(py::handle names, py::handle values, py::handle counts) {
        slot_lease lease(*this);
        const size_t rows = run_attributes(*lease.slot, names, values, counts, options(1, false, false));
        return rows ? path_labels(*lease.slot, 0, rows) : py::list();
    }

    py::list tag_attributes_nbest(py::handle names, py::handle values, py::handle counts, int n) {
        slot_lease lease(*this);
        py::list out;
        const size_t rows = run_attributes(*lease.slot, names, values, counts, options(n, false, true));
        brisko_tagger* t = lease.slot->tagger;
        for (size_t p = 0; rows && p < brisko_tagger_path_count(t); ++p)
            out.append(py::make_tuple(path_labels(*lease.slot, p, rows), brisko_tagger_probability(t, p)));
        return out;
    }

    py::list attribute_marginals(py::handle names, py::handle values, py::handle counts) {
        slot_lease lease(*this);
        const size_t rows = run_attributes(*lease.slot, names, values, counts, options(1, true, false));
        return marginal_dicts(*lease.slot, rows);
    }

private:
    model_handle model;
    int columns;                                       // observation columns of a row, or -1: not known
    py::list labels;                                   // [L] label texts by id
    std::mutex pool_lock;
    std::vector<std::unique_ptr<tagger_slot> > pool;   // idle slots

    // Borrows an idle slot (or makes one) for the lifetime of the lease.
    struct slot_lease {
        explicit slot_lease(py_tagger& owner) : owner(owner) {
            {
                std::lock_guard<std::mutex> hold(owner.pool_lock);
                if (!owner.pool.empty()) {
                    slot = std::move(owner.pool.back());
                    owner.pool.pop_back();
                }
            }
            if (!slot) {
                slot.reset(new tagger_slot());
                check(brisko_tagger_new(owner.model.get(), &slot->tagger));
            }
        }
        ~slot_lease() {
            std::lock_guard<std::mutex> hold(owner.pool_lock);
            owner.pool.push_back(std::move(slot));
        }
        py_tagger& owner;
        std::unique_ptr<tagger_slot> slot;
    };

    static brisko_tag_options options(int nbest, bool marginals, bool probabilities) {
        brisko_tag_options o = brisko_tag_options_default();
        o.nbest = nbest;
        o.marginals = marginals;
        o.probabilities = probabilities;
        return o;
    }

    // Rows of another width than the model's would be tagged from the wrong
    // columns; the library refuses them too, this says so before any work.
    void check_width(const sentence_cells& c, const std::string& where) const {
        if (c.rows == 0 || columns < 0 || c.columns == (size_t)columns) return;
        std::string why = where + "rows of " + std::to_string(c.columns) + " columns, but the model was trained on " +
                          std::to_string(columns) + " observation columns";
        if (c.columns == (size_t)columns + 1) why += " (is the last column the labels? give the rows without them)";
        throw py::value_error(why);
    }

    // Tags `rows` in the slot; false for an empty sentence (nothing to tag).
    bool run(tagger_slot& slot, py::handle rows, const brisko_tag_options& o) const {
        if (o.nbest < 1) throw py::value_error("n must be at least 1, got " + std::to_string(o.nbest));
        slot.sentence.read(rows, py::none());
        check_width(slot.sentence, "");
        if (slot.sentence.rows == 0) return false;
        brisko_status status;
        {
            py::gil_scoped_release free_gil;
            status = brisko_tag(slot.tagger, slot.sentence.cells.data(), slot.sentence.rows, slot.sentence.columns, &o);
        }
        check(status);
        return true;
    }

    // Tags attribute tokens in the slot; the number of tokens (0: nothing tagged).
    size_t run_attributes(tagger_slot& slot, py::handle names, py::handle values, py::handle counts,
                          const brisko_tag_options& o) const {
        if (o.nbest < 1) throw py::value_error("n must be at least 1, got " + std::to_string(o.nbest));
        attribute_sentence& a = slot.attributes;
        a.read(names, values, counts, py::none());
        if (a.rows.empty()) return 0;
        brisko_status status;
        {
            py::gil_scoped_release free_gil;
            status = brisko_tagger_tag_attributes(slot.tagger, a.rows.data(), a.rows.size(), &o);
        }
        check(status);
        return a.rows.size();
    }

    // Per token of the slot's last sentence, a dict from label to its marginal.
    py::list marginal_dicts(tagger_slot& slot, size_t rows) const {
        py::list out;
        const size_t label_count = (size_t)py::len(labels);
        for (size_t r = 0; r < rows; ++r) {
            py::dict token;
            for (size_t l = 0; l < label_count; ++l) token[labels[l]] = brisko_tagger_marginal(slot.tagger, r, (int)l);
            out.append(token);
        }
        return out;
    }

    py::list path_labels(tagger_slot& slot, size_t path) const { return path_labels(slot, path, slot.sentence.rows); }

    py::list path_labels(tagger_slot& slot, size_t path, size_t rows) const {
        py::list out(rows);
        for (size_t r = 0; r < rows; ++r) {
            int id = brisko_tagger_label_id(slot.tagger, path, r);
            out[r] = labels[(size_t)id];
        }
        return out;
    }
};

}  // namespace

void bind_tagger(py::module_& m) {
    py::class_<py_tagger>(m, "Tagger", "Labels sentences with a model; usable from several threads at once.")
        .def(py::init<py::object>(), py::arg("model"))
        .def("tag", &py_tagger::tag, py::arg("rows"),
             "The best labels of a sentence given as token rows of column texts (no label column).")
        .def("tag_nbest", &py_tagger::tag_nbest, py::arg("rows"), py::arg("n"),
             "The n best label sequences as (labels, probability) pairs, best first.")
        .def("tag_many", &py_tagger::tag_many, py::arg("sentences"),
             "The best labels of every sentence of a list, with one release of the GIL for all.")
        .def("marginals", &py_tagger::marginals, py::arg("rows"),
             "Per token, a dict from label to its marginal probability.")
        .def("tag_attributes", &py_tagger::tag_attributes, py::arg("names"), py::arg("values"), py::arg("counts"))
        .def("tag_attributes_nbest", &py_tagger::tag_attributes_nbest, py::arg("names"), py::arg("values"),
             py::arg("counts"), py::arg("n"))
        .def("attribute_marginals", &py_tagger::attribute_marginals, py::arg("names"), py::arg("values"),
             py::arg("counts"));
}
