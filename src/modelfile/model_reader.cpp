// Model reader: turns a final model file into a model object ready for
// tagging. Every count, length and index in the file is checked against the
// bytes that are left and against the other fields before it is used, and
// the stored trie is verified against the stored feature list, so a damaged
// file is refused with one message instead of being half loaded.
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/crf_model.h"
#include "platform/messages.h"
#include "platform/memory_pages.h"
#include "platform/file_checks.h"
#include "platform/platform.h"
#include "modelfile/model_io.h"
#include "modelfile/model_layout.h"

namespace {

// What the feature list (fields 8 and 9) promises about the rest, and the
// list itself for the check of the trie.
struct feature_summary {
    int32_t count;        // F
    long long slots_end;  // largest id + slots over all features (0 with none)
    std::string keys;     // the F strings in file order, each followed by a zero byte
    std::vector<int32_t> ids;  // [F] their ids
};

std::string scan_features(model_input& in, const crf_model& m, feature_summary& fs) {
    if (!in.get_int(fs.count)) return format_reason("feature count: %s", in.error);
    if (fs.count < 0 || (uint64_t)fs.count > in.remaining() / 8) return format_reason("feature count %d", fs.count);
    fs.slots_end = 0;
    fs.keys.clear();
    fs.ids.clear();
    std::string key, prev;
    for (int32_t i = 0; i < fs.count; ++i) {
        int32_t id;
        long long slots;
        std::string why = read_feature(in, m, i, i == 0, prev, key, id, slots);
        if (!why.empty()) return why;
        if (id + slots > fs.slots_end) fs.slots_end = id + slots;
        fs.keys.append(key.c_str(), key.size() + 1);
        fs.ids.push_back(id);
        prev.swap(key);
    }
    return "";
}

// Fields 10-13: the index map and the weights, with one extra zero weight
// when there is a map.
std::string load_weights(model_input& in, crf_model& m, const feature_summary& fs) {
    int32_t map_size, weight_count;
    if (!in.get_int(map_size)) return format_reason("index map count: %s", in.error);
    if (map_size < 0 || (uint64_t)map_size > in.remaining() / 4) return format_reason("index map count %d", map_size);
    if (map_size > 0) {
        m.loaded_feature_map.assign((size_t)map_size, 0);
        m.feature_map = m.loaded_feature_map.data();
        m.feature_map_size = map_size;
        if (!in.get_ints(m.feature_map, (size_t)map_size)) return format_reason("index map: %s", in.error);
    }
    if (!in.get_int(weight_count)) return format_reason("weight count: %s", in.error);
    if (weight_count < 0 || (uint64_t)weight_count > in.remaining() / 8)
        return format_reason("weight count %d", weight_count);
    m.parameter_num = weight_count;
    // Fresh storage on large pages: the tagger reads the weights at random.
    const size_t stored = (size_t)weight_count + (map_size > 0 ? 1 : 0);
    std::vector<double>().swap(m.weights);
    m.weights.reserve(stored);
    platform::advise_huge_pages(m.weights.data(), stored * sizeof(double));
    m.weights.assign(stored, 0.0);
    if (!in.get_doubles(m.weights.data(), (size_t)weight_count)) return format_reason("weights: %s", in.error);

    for (int32_t j = 0; j < map_size; ++j)
        if (m.feature_map[j] < -1 || m.feature_map[j] >= weight_count)
            return format_reason("index map entry %d is %d", j, m.feature_map[j]);
    long long slots = map_size > 0 ? map_size : weight_count;
    if (fs.slots_end > slots) return format_reason("feature slots beyond %lld", slots);
    return "";
}

// Fields 14-16: the trie, which must end the file.
std::string load_trie(model_input& in, crf_model& m, const feature_summary& fs) {
    int32_t unit_count, key_count;
    if (!in.get_int(unit_count) || !in.get_int(key_count)) return format_reason("trie counts: %s", in.error);
    if (unit_count < 2) return format_reason("trie unit count %d", unit_count);
    if (key_count != fs.count) return format_reason("trie key count %d for %d features", key_count, fs.count);
    if ((uint64_t)unit_count * 8 != in.remaining()) return "trie size does not match the end of the file";
    double_array_trie& trie = *m.trie;
    trie.clear();
    trie.units = new trie_unit[(size_t)unit_count];
    platform::advise_huge_pages(trie.units, (size_t)unit_count * sizeof(trie_unit));  // read at random too
    trie.unit_count = (uint32_t)unit_count;
    trie.key_count = key_count;
    if (!in.get_units(trie.units, trie.unit_count)) return format_reason("trie units: %s", in.error);
    return "";
}

// The index of the first listed string whose search does not end at its
// listed id, or -1 when every one does. The strings ascend, so each search
// resumes from the slot the previous one reached after their common prefix:
// the slots a search from the root visits, each step taken once.
int32_t first_misplaced(const double_array_trie& trie, const feature_summary& fs) {
    std::vector<uint32_t> path(1, 1);  // [bytes of the previous string + 1] slot after each byte; [0] the root
    const char* prev = "";
    const char* key = fs.keys.data();
    for (int32_t i = 0; i < fs.count; ++i) {
        size_t common = 0;
        while (key[common] && key[common] == prev[common] && common + 1 < path.size()) ++common;
        path.resize(common + 1);
        uint32_t p = path[common];
        for (const char* c = key + common; *c; ++c) {
            if (!(p = trie.child(p, (unsigned char)*c))) return i;
            path.push_back(p);
        }
        if (trie.value_at(p) != fs.ids[i]) return i;
        prev = key;
        key += path.size();  // the string's bytes and its zero byte
    }
    return -1;
}

// The trie must hold exactly the listed features: slots 0 and 1 have no
// parent, there are as many terminal slots as features, and every listed
// string looks up to its listed id. A terminal slot is reached by exactly
// one string (the bytes along its parent chain to the root), so any other
// string is then absent and every id a lookup can give is a listed one.
std::string verify_trie(const crf_model& m, const feature_summary& fs) {
    const double_array_trie& trie = *m.trie;
    if (trie.units[0].check != 0 || trie.units[1].check != 0) return "trie root has a parent";
    long long terminals = 0;
    for (uint32_t s = 2; s < trie.unit_count; ++s) {
        int32_t p = trie.units[s].check;
        if (p >= 1 && (uint32_t)p < trie.unit_count && (uint32_t)trie.units[p].base == s) ++terminals;
    }
    if (terminals != fs.count) return format_reason("trie holds %lld keys for %d features", terminals, fs.count);
    const int32_t misplaced = first_misplaced(trie, fs);
    if (misplaced >= 0) return format_reason("trie does not give feature %d its id", misplaced);
    return "";
}

std::string read_model(model_input& in, crf_model& m) {
    if (!in.get_int(m.version)) return format_reason("version: %s", in.error);
    say("model version: 0.%d\n", m.version);

    int32_t real_flag;
    std::string why = read_structure(in, m, real_flag, true);
    if (!why.empty()) return why;
    m.real_valued = real_flag == 1;

    feature_summary fs;
    why = scan_features(in, m, fs);
    if (why.empty()) why = load_weights(in, m, fs);
    if (why.empty()) why = load_trie(in, m, fs);
    if (why.empty()) why = verify_trie(m, fs);
    return why;
}

// Takes back everything a refused file left in the model object.
void forget_model(crf_model& m) {
    m.templets.clear();
    m.group_table.clear();
    m.group_num = 0;
    m.begin_marks.clear();
    m.end_marks.clear();
    m.order = -1;
    m.tags.clear();
    m.tag_pool.clear();
    m.tag_num = 0;
    std::vector<int>().swap(m.loaded_feature_map);
    m.feature_map = nullptr;
    m.feature_map_size = 0;
    std::vector<double>().swap(m.weights);
    m.parameter_num = 0;
    m.trie->clear();
}

}  // namespace

bool read_model_file(const char* path, std::string& bytes) {
    FILE* fp = fopen(path, "rb");
    bool ok = fp != nullptr;
    bytes.clear();
    char block[65536];
    size_t got;
    while (ok && (got = fread(block, 1, sizeof(block), fp)) > 0) bytes.append(block, got);
    if (fp && ferror(fp)) ok = false;
    if (fp) fclose(fp);
    return ok;
}

bool crf_model::load_model(char* path) {
    // A folder opens for reading on some systems and then fails its first
    // read, which would read as a damaged model.
    if (platform::is_folder(path)) {
        say("can not read model file: %s (%s)\n", path, strerror(EISDIR));
        return false;
    }
    model_input in;
    errno = 0;
    if (!in.open(path)) {
        // "not found" only when the file is not there.
        if (errno == ENOENT || errno == 0)
            say("model file: %s not found\n", path);
        else
            say("can not read model file: %s (%s)\n", path, strerror(errno));
        return false;
    }
    return load_model(in, path);
}

bool crf_model::load_model_bytes(const void* bytes, size_t size, const char* name) {
    model_input in;
    if (!in.open_bytes(bytes, size)) {
        say("model file: %s can not be read\n", name);
        return false;
    }
    return load_model(in, name);
}

bool crf_model::load_model(model_input& in, const char* path) {
    std::string why = read_model(in, *this);
    if (!why.empty()) {
        say("model file: %s is damaged (%s)\n", path, why.c_str());
        forget_model(*this);
        return false;
    }

    // Slots whose weight is zero read the extra zero weight at the end.
    if (feature_map) {
        for (int j = 0; j < feature_map_size; ++j)
            if (feature_map[j] == -1) feature_map[j] = (int)parameter_num;
        parameter_num += 1;
    }

    say("%d lambda loaded\n", (int)parameter_num);

    tuple_num = (int)pow((double)tag_num, (double)(order + 1));
    state_num = (int)pow((double)tag_num, (double)order);
    init_log_prob = -log((double)tag_num) * order;
    return true;
}
