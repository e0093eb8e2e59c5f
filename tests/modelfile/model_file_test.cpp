/*
 * Checks model files from the two writes of training to the load for tagging. Small models are
 * built by hand with add_structure, add_dictionary and add_trained_state, written by write_model
 * in the intermediate and then the final form, and read back both by field_reader, which shares no
 * code with the loader, and by CRF::load_model. The `features` table supplies the ids, map slots
 * and survivors that the tests expect. The intermediate form has to be written before the
 * dictionary is released, because the finishing call takes the structure from that file. The
 * damage tests cut files or flip bytes and accept either a refusal message or a state whose
 * lookups stay inside the loaded arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "inference/lattice_view.h"
#include "training/crf.h"
#include "training/job_steps.h"
#include "training/training_job.h"
#include "platform/platform.h"
#include "support/fixtures.h"

namespace {

// ---- an independent reader of the file's fields, for checking them ----

struct field_reader {
    // Held by reference, so the string must outlive the reader.
    const std::string& bytes;
    size_t pos;
    // Goes false on the first failed read and is not set back, so one check after a run of reads
    // covers them all.
    bool ok;
    explicit field_reader(const std::string& b) : bytes(b), pos(0), ok(true) {}
    uint64_t raw(int n) {
        if (pos + n > bytes.size()) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        // Builds the value from the highest byte down, as the file is little-endian: 2f 00 00 00
        // gives 47. Without the unsigned char cast a byte of 0x80 or more would be sign-extended
        // and overwrite the higher bits.
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | (unsigned char)bytes[pos + i];
        pos += n;
        return v;
    }
    int32_t i32() { return (int32_t)(uint32_t)raw(4); }
    double f64() {
        uint64_t bits = raw(8);
        double d;
        memcpy(&d, &bits, 8);
        return d;
    }
    std::string str() {
        int32_t n = i32();
        // The sign is tested before the sum, since a negative n would turn into a huge unsigned
        // number in pos + n and could wrap back below the size.
        if (!ok || n < 0 || pos + n > bytes.size()) {
            ok = false;
            return "";
        }
        std::string s = bytes.substr(pos, n);
        pos += n;
        return s;
    }
};

// The fields of one model file, plus the offsets the patching tests need. parse_intermediate
// leaves weights_offset, unit_count and key_count unset, so they may be read only after
// parse_final.
struct parsed_model {
    int32_t version, real_flag, col_num;
    std::vector<std::string> templates, labels;
    std::vector<std::pair<std::string, int> > features;
    size_t real_flag_offset, weights_offset;
    // final form only
    std::vector<int> index_map;
    std::vector<double> weights;
    int32_t unit_count, key_count;
    std::vector<trie_unit> units;
};

// Reads the part that both forms share, up to the end of the features. The loops also stop on
// r.ok, so a wrong count can't keep them running past the end of the bytes.
void parse_head(field_reader& r, parsed_model& p) {
    p.version = r.i32();
    int32_t t = r.i32();
    for (int i = 0; i < t && r.ok; ++i) p.templates.push_back(r.str());
    p.real_flag_offset = r.pos;
    p.real_flag = r.i32();
    int32_t l = r.i32();
    for (int i = 0; i < l && r.ok; ++i) p.labels.push_back(r.str());
    p.col_num = r.i32();
    int32_t f = r.i32();
    for (int i = 0; i < f && r.ok; ++i) {
        // Read in a statement of its own, because the order in which make_pair's arguments are
        // evaluated is not fixed and the text must be taken before the id.
        std::string s = r.str();
        p.features.push_back(std::make_pair(s, r.i32()));
    }
}

parsed_model parse_intermediate(const std::string& bytes) {
    parsed_model p;
    field_reader r(bytes);
    parse_head(r, p);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.pos, bytes.size()) << "intermediate form ends after the features";
    return p;
}

parsed_model parse_final(const std::string& bytes) {
    parsed_model p;
    field_reader r(bytes);
    parse_head(r, p);
    int32_t m = r.i32();
    for (int i = 0; i < m && r.ok; ++i) p.index_map.push_back(r.i32());
    int32_t w = r.i32();
    // Taken after the count, so it points at the first double.
    p.weights_offset = r.pos;
    for (int i = 0; i < w && r.ok; ++i) p.weights.push_back(r.f64());
    p.unit_count = r.i32();
    p.key_count = r.i32();
    for (int i = 0; i < p.unit_count && r.ok; ++i) {
        trie_unit u;
        u.base = r.i32();
        u.check = r.i32();
        p.units.push_back(u);
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.pos, bytes.size()) << "final form ends after the trie";
    return p;
}

// Looks a key up in parsed units through a trie object.
int stored_lookup(const parsed_model& p, const std::string& key) {
    double_array_trie t;
    // The size comes from the units actually parsed, not from the file's own count field; the
    // tests compare the two separately.
    t.unit_count = (uint32_t)p.units.size();
    t.units = new trie_unit[t.unit_count];
    memcpy(t.units, p.units.data(), p.units.size() * sizeof(trie_unit));
    return t.lookup(key.c_str());
}

// ---- a small model built by hand, as training leaves it ----

// Templates given out of order and with a name prefix; sorted they are
// 0 %x[0,0]%y[0], 1 %x[-1,0]%x[0,1]%y[0], 2 %x[-2,1]%y[0], 3 %y[-1]%y[0].
const char* const template_lines[] = {"%y[-1]%y[0]", "U01:%x[0,0]%y[0]", "%x[-1,0]%x[0,1]%y[0]", "%x[ -2 , 1 ]%y[ 0 ]"};
// The templates as the file holds them: sorted, without the U01: prefix and the inner blanks. The
// number that starts a feature key is an index into this order, so "3:" belongs to %y[-1]%y[0].
const char* const canonical[] = {"%x[0,0]%y[0]", "%x[-1,0]%x[0,1]%y[0]", "%x[-2,1]%y[0]", "%y[-1]%y[0]"};

// Features with their extraction-time ids (first-occurrence order); three
// slots each for the unigram templates, nine for the bigram template.
struct feature_case {
    const char* key;
    // Each id is the feature's first slot, so the next id lies one block further on: "3:" starts
    // at 3, takes nine slots, and the next feature gets 12.
    int old_id;
    int map[9];  // slot -> weight index, -1 (zero weight), -2 (dropped)
    // First slot once the dropped blocks are closed up. "0:dog" moves from 24 to 18 because two
    // dropped features of three slots each come before it.
    int new_id;  // -1 when dropped
};
// The weight indices 0 to 14 each occur once. Six slots of the surviving features are -1, so 15 +
// 6 = 21 slots remain after compaction.
const feature_case features[] = {
    {"0:the\x01", 0, {0, -1, 1}, 0},
    {"3:", 3, {2, 3, 4, -1, 5, 6, 7, 8, -1}, 3},
    {"0:cat\x01", 12, {-2, -2, -2}, -1},
    {"1:B_0\x01NN\x01", 15, {9, -1, 10}, 12},
    {"2:B_1\x01", 18, {-2, -2, -2}, -1},
    {"0:\xc3\xa9t\xc3\xa9\x01", 21, {11, 12, 13}, 15},
    {"0:dog\x01", 24, {-1, 14, -1}, 18},
};
// Six unigram features of three slots and one bigram feature of nine: 18 + 9 = 27.
const int slot_total = 27;
const int weight_total = 15;

// With three labels a unigram feature needs 3 slots and a label pair 3 * 3 = 9; template 3 is the
// only one with two %y parts.
int slots_of(const feature_case& f) { return f.key[0] == '3' ? 9 : 3; }

// Gives no zero and no repeated value, so a misplaced weight or a zero slot read as a real one
// shows up. Index 0 gives 1/3, index 1 gives -0.5.
double weight_value(int j) { return j % 2 ? -0.25 * (j + 1) : 1.0 / (j + 3); }

// Returns void because the ASSERT macros need that; a failure leaves only this helper, and the
// calling test goes on.
void add_structure(CRF& m) {
    for (const char* line : template_lines) {
        // add_templet takes a char*, so it gets a writable copy instead of the literal.
        std::string text = line;
        ASSERT_TRUE(m.add_templet(&text[0])) << line;
    }
    ASSERT_TRUE(m.set_order());
    for (const char* label : {"B", "I", "O"}) m.tags.push_back(m.tag_pool.push_back(label, 0));
    m.tag_num = 3;
    m.set_group();
    m.col_num = 3;
    m.real_valued = false;
}

void add_dictionary(CRF& m) {
    // Inserted in order of first occurrence, while the file must list the features in byte order;
    // the sorting is thus left to write_model.
    for (const feature_case& f : features) m.feature_dict.insert(m.feature_pool.push_back(f.key, 0), f.old_id);
}

// What the training driver releases after the intermediate write.
void release_dictionary(CRF& m) {
    // The tag and feature entries were handed out by the pools, so each list is emptied before its
    // pool.
    m.tags.clear();
    m.tag_pool.clear();
    m.feature_dict.clear();
    m.feature_pool.clear();
    m.templets.clear();
}

// Index map, weights and gradients as weight compaction leaves them. With
// `zero_slots` false every -1 slot gets a weight of its own (a map without
// zero slots); with `drop_all` every feature is dropped.
void add_trained_state(CRF& m, bool zero_slots, bool drop_all) {
    m.loaded_feature_map.assign(slot_total, 0);
    // Points into the vector's own storage, so loaded_feature_map must not be resized while this
    // pointer is in use.
    m.feature_map = m.loaded_feature_map.data();
    m.feature_map_size = slot_total;
    // New weights are numbered after the table's own. With zero_slots false the six -1 slots of
    // surviving features become 15 to 20 and parameter_num ends at 21; otherwise it stays at 15.
    int next = weight_total;
    for (const feature_case& f : features)
        for (int k = 0; k < slots_of(f); ++k) {
            int e = drop_all ? -2 : f.map[k];
            if (e == -1 && !zero_slots) e = next++;
            m.feature_map[f.old_id + k] = e;
        }
    m.parameter_num = drop_all ? 0 : next;
    // One element more than there are parameters, so the vector is not empty even when every
    // feature is dropped.
    m.weights.assign((size_t)m.parameter_num + 1, 0.0);
    for (int j = 0; j < m.parameter_num; ++j) m.weights[j] = weight_value(j);
    m.gradient.assign((size_t)m.parameter_num + 1, 0.0);
}

// Writes the intermediate file, releases, installs the trained state and
// finishes the model at `path`; returns the finishing call's result.
bool train_and_write(CRF& m, const std::string& path, bool zero_slots = true, bool drop_all = false) {
    add_structure(m);
    add_dictionary(m);
    EXPECT_TRUE(write_model(m, const_cast<char*>(path.c_str()), true));
    release_dictionary(m);
    add_trained_state(m, zero_slots, drop_all);
    return write_model(m, const_cast<char*>(path.c_str()), false);
}

// capture_stdout takes a plain function and one void pointer, so the arguments and the result of a
// load travel together in this struct.
struct load_call {
    CRF* model;
    std::string path;
    bool result;
};

void run_load(void* arg) {
    load_call* c = (load_call*)arg;
    c->result = c->model->load_model(const_cast<char*>(c->path.c_str()));
}

// Returns what the load printed and passes its success back through `result`, which lets a test
// put the output in its failure message.
std::string load_quietly(CRF& m, const std::string& path, bool& result) {
    load_call c{&m, path, false};
    std::string out = capture_stdout(run_load, &c);
    result = c.result;
    return out;
}

bool file_present(const std::string& path) { return platform::file_exists(path.c_str()); }

}  // namespace

TEST(ModelFile, IntermediateFormHoldsStructureAndWholeDictionary) {
    scratch_dir dir("model_intermediate");
    CRF m;
    add_structure(m);
    add_dictionary(m);
    ASSERT_TRUE(write_model(m, const_cast<char*>("model"), true));
    EXPECT_FALSE(file_present("model")) << "the model path is not written by the intermediate call";
    parsed_model p = parse_intermediate(read_file("model.intermediate"));
    EXPECT_EQ(p.version, 47);
    ASSERT_EQ(p.templates.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.templates[i], canonical[i]);
    EXPECT_EQ(p.real_flag, 0);
    EXPECT_EQ(p.labels, (std::vector<std::string>{"B", "I", "O"}));
    EXPECT_EQ(p.col_num, 3);
    ASSERT_EQ(p.features.size(), 7u);
    // Strict order, so this rules out duplicates too. strcmp compares unsigned bytes, which puts
    // the key with \xc3 after the ASCII ones of the same template.
    for (size_t i = 1; i < p.features.size(); ++i)
        EXPECT_LT(strcmp(p.features[i - 1].first.c_str(), p.features[i].first.c_str()), 0);
    for (const feature_case& f : features) {
        bool found = false;
        for (auto& e : p.features)
            if (e.first == f.key) found = e.second == f.old_id;
        EXPECT_TRUE(found) << f.key;
    }
}

TEST(ModelFile, FinalFormFieldByField) {
    scratch_dir dir("model_final");
    CRF m;
    ASSERT_TRUE(train_and_write(m, "model"));
    // The finishing call reads the intermediate file and writes under the .tmp name first; a
    // success must leave neither behind.
    EXPECT_FALSE(file_present("model.intermediate"));
    EXPECT_FALSE(file_present("model.tmp"));

    parsed_model p = parse_final(read_file("model"));
    EXPECT_EQ(p.version, 47);
    ASSERT_EQ(p.templates.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.templates[i], canonical[i]);
    EXPECT_EQ(p.real_flag, 0);
    EXPECT_EQ(p.labels, (std::vector<std::string>{"B", "I", "O"}));
    EXPECT_EQ(p.col_num, 3);

    // Surviving features in byte order with their compacted ids.
    std::vector<std::pair<std::string, int> > expected = {
        {"0:dog\x01", 18}, {"0:the\x01", 0}, {"0:\xc3\xa9t\xc3\xa9\x01", 15}, {"1:B_0\x01NN\x01", 12}, {"3:", 3}};
    EXPECT_EQ(p.features, expected);

    // Index map: the slots of the dropped features are gone.
    std::vector<int> map;
    // The blocks are joined in table order, that is by id and not by key, so each new_id is the
    // position of its block here. The -1 entries stay in the file; the loader replaces them.
    for (const feature_case& f : features)
        if (f.new_id >= 0) map.insert(map.end(), f.map, f.map + slots_of(f));
    EXPECT_EQ(p.index_map, map);
    ASSERT_EQ(p.weights.size(), (size_t)weight_total);
    for (int j = 0; j < weight_total; ++j) EXPECT_EQ(p.weights[j], weight_value(j));

    EXPECT_EQ(p.unit_count, (int32_t)p.units.size());
    // Only a lower bound here; NoSurvivingFeatures finds exactly this many units in a trie without
    // keys.
    EXPECT_GE(p.unit_count, 1048576 + 256);
    EXPECT_EQ(p.key_count, 5);
    for (auto& e : expected) EXPECT_EQ(stored_lookup(p, e.first), e.second) << e.first;
    // Two dropped features, then beginnings of stored keys: "0:dog" lacks the closing \x01 and "3"
    // the colon, so a lookup must not accept a key that merely starts like a stored one.
    for (const char* absent : {"0:cat\x01", "2:B_1\x01", "0:", "0:dog", "3"}) EXPECT_EQ(stored_lookup(p, absent), -1);

    // The model object after finishing: structure rebuilt, weights gone.
    EXPECT_EQ(m.templets.size(), 4u);
    EXPECT_EQ(m.tags.size(), 3u);
    // The 27 slots of training less the six of the two dropped features.
    EXPECT_EQ(m.feature_map_size, 21);
    EXPECT_TRUE(m.weights.empty());
    EXPECT_TRUE(m.gradient.empty());
    EXPECT_TRUE(m.group_table.empty());
    EXPECT_EQ(m.trie->lookup("1:B_0\x01NN\x01"), 12);
}

TEST(ModelFile, LoadRestoresTaggingState) {
    scratch_dir dir("model_load");
    {
        // The writer is destroyed before the load, so what the second model holds can only come
        // from the file.
        CRF w;
        ASSERT_TRUE(train_and_write(w, "model"));
    }
    CRF m;
    bool ok;
    std::string out = load_quietly(m, "model", ok);
    ASSERT_TRUE(ok) << out;
    // 16 lambdas are the 15 stored weights plus the zero weight the loader appends for the -1
    // slots.
    EXPECT_EQ(out, "model version: 0.47\ntemplate number: 4 \ntags number: 3 \n16 lambda loaded\n");
    ASSERT_EQ(m.templets.size(), 4u);
    // Index 1 follows the sorted order, not the order of template_lines. Each pair is the row and
    // column of one %x, in the order written.
    EXPECT_EQ(m.templets[1].x, (std::vector<std::pair<int, int> >{{-1, 0}, {0, 1}}));
    EXPECT_EQ(m.templets[3].y, (std::vector<int>{-1, 0}));
    EXPECT_EQ(m.order, 1);
    EXPECT_EQ(m.group_num, 2);
    EXPECT_EQ(m.group_table.size(), 2u);
    ASSERT_EQ(m.tags.size(), 3u);
    EXPECT_STREQ(m.tags[2], "O");
    EXPECT_EQ(m.tag_num, 3);
    EXPECT_FALSE(m.real_valued);
    EXPECT_EQ(m.col_num, 3);
    ASSERT_EQ(m.feature_map_size, 21);
    EXPECT_EQ(m.feature_map[1], weight_total);  // a zero slot reads the extra zero weight
    EXPECT_EQ(m.feature_map[2], 1);
    EXPECT_EQ(m.parameter_num, weight_total + 1);
    for (int j = 0; j < weight_total; ++j) EXPECT_EQ(m.weights[j], weight_value(j));
    EXPECT_EQ(m.weights[weight_total], 0.0);
    EXPECT_EQ(m.view().feature_map, m.feature_map);
    EXPECT_FALSE(m.view().real_valued);
    EXPECT_EQ(m.trie->lookup("0:\xc3\xa9t\xc3\xa9\x01"), 15);
    EXPECT_EQ(m.trie->lookup("0:cat\x01"), -1);
    // With three labels and order 1 there are 3 * 3 = 9 label pairs and 3 states.
    EXPECT_EQ(m.tuple_num, 9);
    EXPECT_EQ(m.state_num, 3);
    EXPECT_DOUBLE_EQ(m.init_log_prob, -log(3.0));
    // A loaded model finds its features through the trie; the training dictionary stays empty.
    EXPECT_TRUE(m.feature_dict.empty());
}

TEST(ModelFile, MapWithoutZeroSlotsIsLeftOut) {
    scratch_dir dir("model_nomap");
    {
        CRF w;
        // Without -1 entries all 21 surviving slots have a weight of their own, so no map is
        // stored and a feature's id counts directly into the weights.
        ASSERT_TRUE(train_and_write(w, "model", false));
        EXPECT_EQ(w.feature_map, nullptr);
        EXPECT_EQ(w.feature_map_size, 0);
    }
    parsed_model p = parse_final(read_file("model"));
    EXPECT_TRUE(p.index_map.empty());
    EXPECT_EQ(p.weights.size(), 21u);
    CRF m;
    bool ok;
    std::string out = load_quietly(m, "model", ok);
    ASSERT_TRUE(ok) << out;
    EXPECT_NE(out.find("\n21 lambda loaded\n"), std::string::npos) << out;
    // No zero weight is appended when there is no map, so this is 21 and not 22.
    EXPECT_EQ(m.parameter_num, 21);
    EXPECT_EQ(m.feature_map, nullptr);
    EXPECT_EQ(m.view().feature_map, nullptr);
}

TEST(ModelFile, NoSurvivingFeatures) {
    scratch_dir dir("model_empty");
    {
        CRF w;
        ASSERT_TRUE(train_and_write(w, "model", true, true));
    }
    parsed_model p = parse_final(read_file("model"));
    EXPECT_TRUE(p.features.empty());
    EXPECT_TRUE(p.index_map.empty());
    EXPECT_TRUE(p.weights.empty());
    ASSERT_EQ(p.unit_count, 1048576 + 256);
    EXPECT_EQ(p.key_count, 0);
    for (int32_t s = 0; s < p.unit_count; ++s) {
        int32_t base = s == 1 ? 1 : 0;
        // ASSERT rather than EXPECT, so a wrong trie gives one message and not up to a million.
        ASSERT_TRUE(p.units[s].base == base && p.units[s].check == 0) << s;
    }
    CRF m;
    bool ok;
    std::string out = load_quietly(m, "model", ok);
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("\n0 lambda loaded\n"), std::string::npos) << out;
    EXPECT_EQ(m.trie->lookup("0:the\x01"), -1);
}

TEST(ModelFile, RealValuedFlagOnlyOneCounts) {
    scratch_dir dir("model_flag");
    {
        CRF w;
        ASSERT_TRUE(train_and_write(w, "model"));
    }
    std::string bytes = read_file("model");
    size_t at = parse_final(bytes).real_flag_offset;
    for (int flag : {1, 2}) {
        std::string patched = bytes;
        // Changes the lowest byte of the little-endian flag. The other three are zero in this
        // model, so the field becomes exactly 1 or 2; a 2 still loads but counts as false.
        patched[at] = (char)flag;
        write_file("patched", patched);
        CRF m;
        bool ok;
        load_quietly(m, "patched", ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(m.real_valued, flag == 1);
        EXPECT_EQ(m.view().real_valued, flag == 1);
    }
}

TEST(ModelFile, MissingFilesAndFolders) {
    scratch_dir dir("model_missing");
    CRF m;
    bool ok = true;
    EXPECT_EQ(load_quietly(m, "absent", ok), "model file: absent not found\n");
    EXPECT_FALSE(ok);

    struct write_call {
        CRF* model;
        const char* path;
        bool intermediate, result;
    };
    // A lambda without captures converts to the function pointer capture_stdout wants, so its data
    // has to come in through arg.
    auto run_write = [](void* arg) {
        write_call* c = (write_call*)arg;
        c->result = write_model(*c->model, const_cast<char*>(c->path), c->intermediate);
    };
    CRF w;
    add_structure(w);
    add_dictionary(w);
    // The result starts as true, so the check below passes only if the call really stored a false.
    write_call c{&w, "no/such/folder/model", true, true};
    // The message names the path the caller gave, not the .intermediate file that was to be
    // created.
    EXPECT_EQ(capture_stdout(run_write, &c), "can not open model file: no/such/folder/model (No such file or directory)\n");
    EXPECT_FALSE(c.result);
    EXPECT_EQ(system("test -z \"$(ls)\""), 0) << "no file left behind";
}

TEST(ModelFile, ExistingModelSurvivesFailedFinish) {
    scratch_dir dir("model_survives");
    struct finish_call {
        CRF* model;
        bool result;
    };
    auto run_finish = [](void* arg) {
        finish_call* c = (finish_call*)arg;
        c->result = write_model(*c->model, const_cast<char*>("model"), false);
    };
    // Need not be a valid model, as only its bytes are compared. Case 1 writes it and the later
    // cases rely on it still being there.
    const std::string old_model = "an older model that must not be lost";

    // 1. The intermediate file is missing.
    write_file("model", old_model);
    {
        CRF m;
        add_trained_state(m, true, false);
        finish_call c{&m, true};
        EXPECT_EQ(capture_stdout(run_finish, &c), "intermediate model file: model.intermediate not found\n");
        EXPECT_FALSE(c.result);
        EXPECT_EQ(read_file("model"), old_model);
    }

    // 2. The intermediate file is cut short.
    {
        CRF m;
        add_structure(m);
        add_dictionary(m);
        ASSERT_TRUE(write_model(m, const_cast<char*>("model"), true));
        std::string bytes = read_file("model.intermediate");
        // The form ends with the four-byte id of the last feature, so three missing bytes hit
        // feature 6, counted from zero, and no earlier field.
        write_file("model.intermediate", bytes.substr(0, bytes.size() - 3));
        release_dictionary(m);
        add_trained_state(m, true, false);
        finish_call c{&m, true};
        std::string out = capture_stdout(run_finish, &c);
        EXPECT_EQ(out, "intermediate model file: model.intermediate is damaged (feature 6: file ends early)\n");
        EXPECT_FALSE(c.result);
        EXPECT_EQ(read_file("model"), old_model);
        // A failed finish removes the intermediate file as well, so the next case starts without
        // it.
        EXPECT_FALSE(file_present("model.intermediate"));
    }

    // 3. The final file can not be created (its temporary name is taken by
    // a folder).
    {
        // Opening a folder for writing fails, which stops the finish after the intermediate file
        // was read but before the old model is replaced.
        ASSERT_EQ(system("mkdir model.tmp"), 0);
        CRF m;
        finish_call c{&m, true};
        add_structure(m);
        add_dictionary(m);
        ASSERT_TRUE(write_model(m, const_cast<char*>("model"), true));
        release_dictionary(m);
        add_trained_state(m, true, false);
        EXPECT_EQ(capture_stdout(run_finish, &c), "can not open model file: model (Is a directory)\n");
        EXPECT_FALSE(c.result);
        EXPECT_EQ(read_file("model"), old_model);
        EXPECT_FALSE(file_present("model.intermediate"));
    }
}

namespace {

// After a load that succeeded, nothing tagging can reach points outside the
// loaded arrays: every lookup of a listed string gives -1 or a block of
// slots inside the map (or the weights), and every map entry is a weight.
void expect_safe_to_tag(const CRF& m, const parsed_model& original) {
    // Without a map the ids index the weights themselves, so the number of weights is the limit.
    long long slots = m.feature_map ? m.feature_map_size : m.parameter_num;
    for (int j = 0; j < m.feature_map_size; ++j) {
        ASSERT_GE(m.feature_map[j], 0);
        ASSERT_LT(m.feature_map[j], m.parameter_num);
    }
    for (auto& f : original.features) {
        int id = m.trie->lookup(f.first.c_str());
        // Damage may make a key unfindable; the feature then just counts as unknown, which is
        // harmless here.
        if (id == -1) continue;
        // atoi stops at the colon and so yields the template index.
        int index = atoi(f.first.c_str());
        ASSERT_LT(index, (int)m.templets.size());
        // One slot for each combination of labels: 3^1 = 3 for a single %y, 3^2 = 9 for two. long
        // long keeps id + block from overflowing.
        long long block = (long long)pow((double)m.tag_num, (double)m.templets[index].y.size());
        ASSERT_GE(id, 0);
        ASSERT_LE(id + block, slots);
    }
    ASSERT_GT(m.tuple_num, 0);
}

// Overwrites one byte of a file in place.
void patch_byte(const char* path, size_t at, char value) {
    // "r+b" changes the file in place without emptying it. The trie alone takes over 8 MB, so
    // rewriting the file for each flip would be slow.
    FILE* fp = fopen(path, "r+b");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(fseek(fp, (long)at, SEEK_SET), 0);
    fputc((unsigned char)value, fp);
    fclose(fp);
}

// Loads the model cut to every length in `cuts`: each one is refused with one
// message and leaves nothing loaded.
void expect_cuts_refused(const std::string& bytes, const std::vector<size_t>& cuts) {
    for (size_t n : cuts) {
        write_file("cut", bytes.substr(0, n));
        CRF m;
        bool ok;
        std::string out = load_quietly(m, "cut", ok);
        ASSERT_FALSE(ok) << "cut at " << n;
        size_t at = out.find("model file: cut is damaged (");
        ASSERT_NE(at, std::string::npos) << "cut at " << n << ": " << out;
        // The first line break after the message must be the last character printed, so nothing
        // follows the refusal.
        ASSERT_EQ(out.find('\n', at), out.size() - 1) << out;
        ASSERT_EQ(m.trie->unit_count, 0u);
        ASSERT_TRUE(m.templets.empty());
    }
}

// Loads the model with the byte at each spot flipped by each mask: either
// refused with a message or loaded into a state that tagging can use
// safely. Counts both outcomes.
void expect_flips_safe(const std::string& bytes, const parsed_model& p, const std::vector<size_t>& spots,
                       const std::vector<unsigned char>& masks, int& refused, int& loaded) {
    write_file("flipped", bytes);
    for (size_t at : spots)
        for (unsigned char mask : masks) {
            // A nonzero mask always changes the byte; the original is put back after the load, so
            // only one byte differs at a time.
            patch_byte("flipped", at, (char)(bytes[at] ^ mask));
            CRF m;
            bool ok;
            std::string out = load_quietly(m, "flipped", ok);
            if (ok) {
                ++loaded;
                expect_safe_to_tag(m, p);
                // An ASSERT inside expect_safe_to_tag returns only from that function, so the
                // failure has to be looked up here to stop and to name the flip.
                if (::testing::Test::HasFatalFailure()) {
                    ADD_FAILURE() << "flip at " << at << " mask " << (int)mask;
                    return;
                }
            } else {
                ++refused;
                ASSERT_NE(out.find("model file: flipped is damaged ("), std::string::npos)
                    << "flip at " << at << ": " << out;
            }
            patch_byte("flipped", at, bytes[at]);
        }
}

// Spots in the occupied units of the trie, at most `limit` of them.
std::vector<size_t> trie_spots(const parsed_model& p, size_t trie_start, size_t limit) {
    std::vector<size_t> units;
    for (size_t s = 0; s < p.units.size(); ++s)
        if (p.units[s].base || p.units[s].check) units.push_back(s);
    std::vector<size_t> spots;
    // The + 1 keeps the stride above zero and the count within `limit`: 500 units are 4000 bytes,
    // and a limit of 1000 gives stride 5 and 800 spots.
    size_t stride = units.size() * 8 / limit + 1;
    // Walks the occupied units as if laid end to end: i / 8 picks the unit and i % 8 the byte in
    // it, so 17 is byte 1 of the third unit.
    for (size_t i = 0; i < units.size() * 8; i += stride)
        spots.push_back(trie_start + units[i / 8] * sizeof(trie_unit) + i % 8);
    // These spots come on top of `limit`, some fifty spread evenly over the whole array.
    for (size_t s = 2; s < p.units.size(); s += p.units.size() / 53)
        spots.push_back(trie_start + s * sizeof(trie_unit) + 4);  // the check of a free unit
    return spots;
}

}  // namespace

TEST(ModelFile, DamagedModelsAreRefusedWithoutCrashing) {
    scratch_dir dir("model_damaged");
    {
        CRF w;
        ASSERT_TRUE(train_and_write(w, "model"));
    }
    const std::string bytes = read_file("model");
    const parsed_model p = parse_final(bytes);
    // Counted back from the end, since the units are the last thing in the file.
    const size_t trie_start = bytes.size() - p.units.size() * sizeof(trie_unit);

    std::vector<size_t> cuts;
    for (size_t n = 0; n < trie_start + 24; ++n) cuts.push_back(n);
    // The loops stop short of the full size, because an uncut file would load and fail the check.
    for (size_t n = trie_start; n < bytes.size(); n += bytes.size() / 37) cuts.push_back(n);
    cuts.push_back(bytes.size() - 1);
    expect_cuts_refused(bytes, cuts);

    // Every byte before the trie (inside the weights, where any bytes are
    // valid, only the ends) and the trie's occupied units.
    std::vector<size_t> spots;
    const size_t weights_end = p.weights_offset + p.weights.size() * 8;
    for (size_t i = 0; i < trie_start + 16; ++i)
        if (i < p.weights_offset + 8 || i >= weights_end - 8) spots.push_back(i);
    for (size_t at : trie_spots(p, trie_start, 1000)) spots.push_back(at);
    int refused = 0, loaded = 0;
    // 0x01 makes the smallest change, such as a count off by one; 0xff on the high byte of a small
    // count makes it negative.
    expect_flips_safe(bytes, p, spots, {0x01, 0xff}, refused, loaded);
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);  // the version, the flag and the weights can take any value
}

TEST(ModelFile, DamagedTrainedModelsAreRefusedWithoutCrashing) {
    scratch_dir dir("model_damaged_trained");
    // A real model: the first 15 sentences of the sample chunking corpus.
    std::string corpus = read_file(source_path("examples/train.tsv"));
    size_t end = 0;
    // Sentences end with a blank line, and + 2 steps past it to the next one. The corpus must hold
    // at least 15 of them, as a failed find would wrap around to 1.
    for (int sentences = 0; sentences < 15; ++sentences) end = corpus.find("\n\n", end) + 2;
    write_file("train.tsv", corpus.substr(0, end));
    struct learn_call {
        bool result;
    } call{false};
    auto run_learn = [](void* arg) {
        CRF m;
        m.set_para("max_iter", "5");
        ((learn_call*)arg)->result = training_job(m).learn(const_cast<char*>(source_path("examples/chunk-1st.tpl").c_str()),
                                             const_cast<char*>("train.tsv"), const_cast<char*>("model"));
    };
    std::string log = capture_stdout(run_learn, &call);
    ASSERT_TRUE(call.result) << log;
    const std::string bytes = read_file("model");
    const parsed_model p = parse_final(bytes);
    ASSERT_GT(p.features.size(), 500u);
    const size_t trie_start = bytes.size() - p.units.size() * sizeof(trie_unit);
    {
        CRF m;
        bool ok;
        std::string out = load_quietly(m, "model", ok);
        ASSERT_TRUE(ok) << out;
        // Shows that the undamaged file loads and finds each feature, so the refusals below are
        // due to the damage.
        for (auto& f : p.features) ASSERT_EQ(m.trie->lookup(f.first.c_str()), f.second);
    }

    std::vector<size_t> cuts;
    for (size_t n = 0; n < 200; ++n) cuts.push_back(n);
    for (size_t n = 200; n < bytes.size(); n += bytes.size() / 150) cuts.push_back(n);
    cuts.push_back(trie_start - 1);
    // One byte short of the first complete unit; the cut before it ends just inside the key count.
    cuts.push_back(trie_start + 7);
    cuts.push_back(bytes.size() - 1);
    expect_cuts_refused(bytes, cuts);

    // Every byte of the first 160 (templates), then spread over the rest.
    std::vector<size_t> spots;
    for (size_t i = 0; i < 160; ++i) spots.push_back(i);
    // Each flip costs a full load, so the bytes up to the trie are sampled, at most about 250 of
    // them.
    for (size_t i = 160; i < trie_start; i += trie_start / 250 + 1) spots.push_back(i);
    for (size_t at : trie_spots(p, trie_start, 100)) spots.push_back(at);
    int refused = 0, loaded = 0;
    expect_flips_safe(bytes, p, spots, {0xff}, refused, loaded);
    EXPECT_GT(refused, 0);
}
