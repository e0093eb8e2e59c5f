// Model writer. The first call, right after feature extraction, stores the
// model's structure and whole dictionary in an intermediate file in the
// job's folder (beside the model path), so that training can release them.
// The finishing call reads that file back, drops the features whose weights
// all ended at zero, and writes the final model (index map, weights,
// dictionary trie) to a second file in the job's folder, which replaces the
// model path in one rename only once it is complete, and only when the path
// is missing or a regular file. A model already at the path is never
// overwritten by anything partial. Each section of the file has its writer.
#include "modelfile/model_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "modelfile/model_compact.h"
#include "modelfile/model_io.h"
#include "modelfile/model_layout.h"
#include "modelfile/model_paths.h"
#include "platform/platform.h"
#include "platform/staged_file.h"

namespace {

// The file part of the model path.
const char* base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The system's reason for the failed call, or a generic one.
const char* reason() { return strerror(errno ? errno : EIO); }

}  // namespace

// Inside the job's folder when it has one, else beside the model path.
std::string intermediate_model_path(const job_folder& work, const char* model_path) {
    return work.made() ? work.file(std::string(base_name(model_path)) + ".intermediate")
                       : std::string(model_path) + ".intermediate";
}
std::string temporary_model_path(const job_folder& work, const char* model_path) {
    return work.made() ? work.file(std::string(base_name(model_path)) + ".tmp") : std::string(model_path) + ".tmp";
}

void remove_model_work_files(const job_folder& work, const char* model_path) {
    platform::file_remove(intermediate_model_path(work, model_path).c_str());
    platform::file_remove(temporary_model_path(work, model_path).c_str());
}

namespace {

bool features_fit(feature_entries features) {
    for (size_t i = 0; i < features.count; ++i)
        if (strlen(features.entries[i].first) > (size_t)max_model_string) return false;
    return true;
}

// The feature section: the count, then each string with its first slot.
template <class Key, class Id>
void write_features(model_output& out, size_t count, Key&& key, Id&& id) {
    out.put_int((int32_t)count);
    for (size_t i = 0; i < count; ++i) {
        const char* k = key(i);
        out.put_string(k, strlen(k));
        out.put_int(id(i));
    }
}

}  // namespace

bool write_intermediate_model(const crf_model& m, feature_entries features, const job_folder& work,
                              const char* path) {
    if (!structure_fits(m) || !features_fit(features)) {
        say("can not write model file: %s (a template, label or feature is longer than %d bytes)\n", path,
               max_model_string);
        return false;
    }
    if (features.count > 0x7fffffffu) {
        say("can not write model file: %s (too many features)\n", path);
        return false;
    }
    std::string name = intermediate_model_path(work, path);
    errno = 0;
    FILE* fp = fopen(name.c_str(), "wb");
    if (!fp) {
        say("can not open model file: %s (%s)\n", path, reason());
        return false;
    }
    model_output out(fp);
    out.put_int(m.version);
    write_structure(out, m);
    write_features(out, features.count, [&](size_t i) { return features.entries[i].first; },
                   [&](size_t i) { return features.entries[i].second; });
    if (!out.finish()) {
        say("can not write model file: %s (%s)\n", path, reason());
        platform::file_remove(name.c_str());
        return false;
    }
    return true;
}

namespace {

// A feature that survives training: its string in feature_pool and its
// first slot in the compacted numbering.
struct kept_feature {
    const char* key;
    int id;
};

// Slot renumbering of the finishing call: a dropped slot (-2) gets -1, the
// others consecutive numbers in their old order. When no slot is dropped,
// as after most L2 training, every slot keeps its number and no table is
// made: looking each feature up in a table of every slot would cost a
// cache miss per feature.
struct renumbering {
    std::vector<int> new_slot;  // [slots] new number, -1 when dropped; empty when none is dropped
    long long slots;            // slots of the index map (or weights without one)
    int kept;                   // slots that survive
    bool has_zero;              // some surviving slot has no weight (-1)

    bool drops() const { return !new_slot.empty(); }
    int slot(long long j) const { return drops() ? new_slot[(size_t)j] : (int)j; }
};

// Empty text when the model's index map can be renumbered, else why not.
std::string renumber(const crf_model& m, renumbering& r) {
    if (m.parameter_num < 0 || m.parameter_num > 0x7fffffffLL) return "weight count out of range";
    if (m.parameter_num > 0 && m.weights.empty()) return "no weights";
    const long long slots = m.feature_map ? m.feature_map_size : m.parameter_num;
    r.slots = slots > 0 ? slots : 0;
    r.new_slot.clear();
    r.kept = 0;
    r.has_zero = false;
    for (long long j = 0; j < r.slots; ++j) {
        int entry = m.feature_map ? m.feature_map[j] : (int)j;
        if (entry == -2) continue;
        if (entry < -1 || entry >= m.parameter_num) return format_reason("index map entry %d out of range", (int)j);
        if (entry == -1) r.has_zero = true;
        ++r.kept;
    }
    if (r.kept == r.slots) return "";
    r.new_slot.assign((size_t)r.slots, -1);
    int next = 0;
    for (long long j = 0; j < r.slots; ++j)
        if (m.feature_map[j] != -2) r.new_slot[(size_t)j] = next++;
    return "";
}

// Reads the intermediate file back: rebuilds templates, labels and column
// count in the model object and collects the surviving features with their
// new ids, their strings in `keys`. Empty text on success, else what is
// wrong with the file.
std::string read_intermediate(model_input& in, crf_model& m, const renumbering& r,
                              freelist<char, str_length>& keys, std::vector<kept_feature>& kept) {
    m.templets.clear();
    m.tags.clear();
    m.tag_pool.clear();

    int32_t version, real_flag, count;
    if (!in.get_int(version)) return format_reason("version: %s", in.error);
    std::string why = read_structure(in, m, real_flag, false);
    if (!why.empty()) return why;
    m.real_valued = real_flag != 0;

    if (!in.get_int(count)) return format_reason("feature count: %s", in.error);
    if (count < 0 || (uint64_t)count > in.remaining() / 8) return format_reason("feature count %d", count);
    std::string key, prev;
    const long long slots_known = r.slots;
    for (int32_t i = 0; i < count; ++i) {
        int32_t id;
        long long slots;
        why = read_feature(in, m, i, i == 0, prev, key, id, slots);
        if (!why.empty()) return why;
        if (id + slots > slots_known) return format_reason("feature %d: slots beyond the index map", i);
        // Compaction drops a feature with all of its slots or not at all.
        const bool dropped = r.slot(id) < 0;
        for (long long k = 1; r.drops() && k < slots; ++k)
            if ((r.slot(id + k) < 0) != dropped) return format_reason("feature %d: partly dropped", i);
        if (!dropped) kept.push_back(kept_feature{keys.push_back(key.c_str(), 0), r.slot(id)});
        prev.swap(key);
    }
    if (in.remaining() != 0) return "bytes after the features";
    return "";
}

// Installs the compacted index map, or none when every surviving slot has
// its own weight.
void install_map(crf_model& m, const renumbering& r) {
    if (!m.feature_map) return;
    if (!r.has_zero) {
        // The map is not owned (it lives in the packed training data or in
        // findex_map): without zero weights it is simply no longer used.
        m.feature_map = nullptr;
        m.feature_map_size = 0;
        return;
    }
    for (size_t j = 0; j < r.new_slot.size(); ++j)  // empty when every slot keeps its number
        if (r.new_slot[j] >= 0) m.feature_map[r.new_slot[j]] = m.feature_map[j];  // new_slot[j] <= j
    m.feature_map_size = r.kept;
}

// Frees what the trie build does not need.
void release_training_memory(crf_model& m, std::vector<double>& gradient) {
    for (auto& group : m.group_table) group.clear();
    m.group_table.clear();
    std::vector<double>().swap(m.weights);
    std::vector<double>().swap(gradient);
}

// The index map section: its size, then slot -> weight index (none without a map).
void write_index_map(model_output& out, const crf_model& m) {
    out.put_int(m.feature_map ? m.feature_map_size : 0);
    for (int j = 0; m.feature_map && j < m.feature_map_size; ++j) out.put_int(m.feature_map[j]);
}

// The weights section: their count, then the weights.
void write_weights(model_output& out, const crf_model& m) {
    out.put_int((int32_t)m.parameter_num);
    out.put_doubles(m.weights.data(), (size_t)m.parameter_num);
}

// The trie section: the unit count, the key count, then the units. With
// the compact setting the units are those compaction keeps of the full
// trie, so the file is the one compaction makes of the full file.
void write_trie(model_output& out, const double_array_trie& trie, bool compact) {
    const uint32_t units = compact ? compacted_unit_count(trie) : trie.unit_count;
    out.put_int((int32_t)units);
    out.put_int(trie.key_count);
    out.put_units(trie.units, units);
}

// For the tests alone: with BRISKO_TEST_HOLD_BEFORE_RENAME naming a FIFO,
// the complete temporary file waits here until the test has opened the FIFO
// for writing and closed it again, so that a signal arrives at this point.
static void hold_before_rename() {
    const char* fifo = getenv("BRISKO_TEST_HOLD_BEFORE_RENAME");
    if (!fifo || !*fifo) return;
    FILE* f = fopen(fifo, "r");
    if (!f) return;
    while (fgetc(f) != EOF) {
    }
    fclose(f);
}

// The dictionary trie of the surviving features, built on a thread of its
// own while the rest of the model file is written, or on the calling thread
// when no thread can be started.
class trie_job {
public:
    trie_job(double_array_trie& trie, const std::vector<kept_feature>& kept) : trie(trie) {
        keys.reserve(kept.size());
        ids.reserve(kept.size());
        for (const kept_feature& f : kept) {
            keys.push_back((const unsigned char*)f.key);
            ids.push_back(f.id);
        }
    }
    ~trie_job() { join(); }
    trie_job(const trie_job&) = delete;
    trie_job& operator=(const trie_job&) = delete;

    void start() {
        handle = platform::start_thread(&trie_job::run, this);
        if (!handle) run(this);
    }
    // Waits for the build; false when it ran out of memory.
    bool finish() {
        join();
        return !out_of_memory;
    }
    size_t key_count() const { return keys.size(); }

private:
    double_array_trie& trie;
    std::vector<const unsigned char*> keys;  // [kept] feature strings, ascending
    std::vector<int> ids;                    // [kept] their new ids
    bool out_of_memory = false;
    platform::thread_handle handle = nullptr;

    static unsigned run(void* p) {
        trie_job& j = *static_cast<trie_job*>(p);
        // The build's work stack may throw; nothing may leave the thread.
        try {
            j.out_of_memory = !j.trie.build((int)j.keys.size(), j.keys.data(), j.ids.data());
        } catch (const std::bad_alloc&) {
            j.trie.clear();
            j.out_of_memory = true;
        }
        return 0;
    }
    void join() {
        if (!handle) return;
        platform::wait_thread(handle);
        platform::close_thread(handle);
        handle = nullptr;
    }
};

bool write_final(crf_model& m, const final_model_job& job, const char* path, const std::vector<kept_feature>& kept) {
    std::string name = temporary_model_path(job.work, path);
    errno = 0;
    FILE* fp = fopen(name.c_str(), "wb");
    if (!fp) {
        say("can not open model file: %s (%s)\n", path, reason());
        return false;
    }
    trie_job trie(*m.trie, kept);
    trie.start();
    model_output out(fp);
    out.put_int(m.version);
    write_structure(out, m);
    write_features(out, kept.size(), [&](size_t i) { return kept[i].key; }, [&](size_t i) { return kept[i].id; });
    write_index_map(out, m);
    write_weights(out, m);
    if (!trie.finish()) {
        out.finish();  // the file is removed with the job's other work files
        job.short_of = memory_shortage::trie;
        say("can not allocate memory for the feature trie of %zu features: out of memory\n", trie.key_count());
        return false;
    }

    if (out.ok) {
        release_training_memory(m, job.gradient);
        write_trie(out, *m.trie, job.compact);
    }
    if (!out.finish()) {
        say("can not write model file: %s (%s)\n", path, reason());
        return false;
    }
    hold_before_rename();
    // A host that abandons the job during the write keeps its old model.
    if (!still_wanted(job.progress)) return false;
    const std::string why = platform::install_file(name.c_str(), path);
    if (!why.empty()) {
        say("can not write model file: %s (%s)\n", path, why.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool finish_model(crf_model& m, const final_model_job& job, const char* path) {
    renumbering r;
    std::string why = renumber(m, r);
    if (!why.empty()) {
        say("can not write model file: %s (%s)\n", path, why.c_str());
        remove_model_work_files(job.work, path);
        return false;
    }

    std::string name = intermediate_model_path(job.work, path);
    freelist<char, str_length> keys{131072};  // the kept features' strings
    std::vector<kept_feature> kept;
    {
        model_input in;
        if (!in.open(name.c_str())) {
            say("intermediate model file: %s not found\n", name.c_str());
            remove_model_work_files(job.work, path);
            return false;
        }
        why = read_intermediate(in, m, r, keys, kept);
    }
    if (!why.empty()) {
        say("intermediate model file: %s is damaged (%s)\n", name.c_str(), why.c_str());
        remove_model_work_files(job.work, path);
        return false;
    }

    install_map(m, r);
    bool ok = write_final(m, job, path, kept);
    remove_model_work_files(job.work, path);
    return ok;
}

