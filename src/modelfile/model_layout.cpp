// Fields shared by the intermediate and the final model file: writing them,
// and reading them back with every count and text checked.
#include "modelfile/model_layout.h"
#include "model/int_power.h"
#include "platform/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Furthest row offset or label offset a stored template may reach. Each
// row before the sentence costs a boundary text, each label offset a digit
// of the label-tuple odometer; real templates reach a few positions.
const int max_reach = 65535;

// Most entries the label-tuple tables of all template groups may have
// together (groups x L^(order+1)); beyond this a model could not be tagged
// in reasonable memory, and a damaged label count or offset must not make
// the reader allocate without bound.
const long long max_table_entries = 1LL << 26;

bool within_reach(const templet& t) {
    for (const auto& cell : t.x)
        if (cell.first < -max_reach || cell.first > max_reach) return false;
    return t.y[0] >= -max_reach;
}

// Weight slots of a feature string "<template index>:...": L^m for the
// template's m label offsets, or -1 without a valid index.
long long feature_slots(const crf_model& model, const std::string& key) {
    size_t digits = 0;
    long long index = 0;
    while (digits < key.size() && digits < 9 && key[digits] >= '0' && key[digits] <= '9')
        index = index * 10 + (key[digits++] - '0');
    if (digits == 0 || digits == key.size() || key[digits] != ':') return -1;
    if (index >= (long long)model.templets.size()) return -1;
    return int_power(model.tag_num, model.templets[(size_t)index].y.size());
}

}  // namespace

std::string format_reason(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    return buf;
}

std::string canonical_text(const templet& t) {
    std::string text;
    char buf[64];
    for (const auto& cell : t.x) {
        snprintf(buf, sizeof(buf), "%%x[%d,%d]", cell.first, cell.second);
        text += buf;
    }
    for (int offset : t.y) {
        snprintf(buf, sizeof(buf), "%%y[%d]", offset);
        text += buf;
    }
    return text;
}

bool structure_fits(const crf_model& model) {
    for (const templet& t : model.templets)
        if (canonical_text(t).size() > (size_t)max_model_string) return false;
    for (const char* tag : model.tags)
        if (strlen(tag) > (size_t)max_model_string) return false;
    return true;
}

void write_structure(model_output& out, const crf_model& model) {
    out.put_int((int32_t)model.templets.size());
    for (const templet& t : model.templets) {
        std::string text = canonical_text(t);
        out.put_string(text.data(), text.size());
    }
    out.put_int(model.real_valued ? 1 : 0);
    out.put_int((int32_t)model.tags.size());
    for (const char* tag : model.tags) out.put_string(tag, strlen(tag));
    out.put_int(model.col_num);
}

namespace {

std::string read_templates(model_input& in, crf_model& model) {
    int32_t count;
    if (!in.get_int(count)) return format_reason("template count: %s", in.error);
    if (count < 1 || (uint64_t)count > in.remaining() / 4) return format_reason("template count %d", count);
    model.templets.clear();
    std::vector<std::string> texts((size_t)count);  // [count] as stored
    for (int32_t i = 0; i < count; ++i) {
        if (!in.get_string(texts[i])) return format_reason("template %d: %s", i, in.error);
        if (!model.add_templet(&texts[i][0])) return format_reason("template %d not accepted", i);
    }
    // Stored in template order and canonical form, so the parsed list must
    // print back to exactly the stored texts.
    for (int32_t i = 0; i < count; ++i) {
        if (!within_reach(model.templets[i])) return format_reason("template %d reaches too far", i);
        if (canonical_text(model.templets[i]) != texts[i])
            return format_reason("templates not in canonical form and order at %d", i);
    }
    model.set_order();
    return "";
}

std::string read_labels(model_input& in, crf_model& model) {
    int32_t count;
    if (!in.get_int(count)) return format_reason("label count: %s", in.error);
    if (count < 1 || (uint64_t)count > in.remaining() / 4) return format_reason("label count %d", count);
    model.tags.clear();
    model.tag_pool.clear();
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        if (!in.get_string(text)) return format_reason("label %d: %s", i, in.error);
        if (i > 0 && strcmp(model.tags.back(), text.c_str()) >= 0)
            return format_reason("labels not in ascending order at %d", i);
        model.tags.push_back(model.tag_pool.push_back(text.c_str(), 0));
    }
    model.tag_num = count;
    return "";
}

}  // namespace

std::string read_structure(model_input& in, crf_model& model, int32_t& real_flag, bool progress) {
    std::string why = read_templates(in, model);
    if (!why.empty()) return why;
    if (progress) say("template number: %d \n", (int)model.templets.size());

    if (!in.get_int(real_flag)) return format_reason("real-valued flag: %s", in.error);

    why = read_labels(in, model);
    if (!why.empty()) return why;
    if (progress) say("tags number: %d \n", model.tag_num);

    long long tuples = int_power(model.tag_num, (size_t)model.order + 1);
    if (tuples < 0 || tuples * model.group_num > max_table_entries)
        return format_reason("%d labels at order %d are too many", model.tag_num, model.order);
    model.set_group();

    if (!in.get_int(model.col_num)) return format_reason("column count: %s", in.error);
    if (model.col_num < 2) return format_reason("column count %d", model.col_num);
    return "";
}

std::string read_feature(model_input& in, const crf_model& model, int index, bool first,
                         const std::string& prev, std::string& key, int32_t& id, long long& slots) {
    if (!in.get_string(key) || !in.get_int(id)) return format_reason("feature %d: %s", index, in.error);
    if (!first && strcmp(prev.c_str(), key.c_str()) >= 0)
        return format_reason("features not in ascending order at %d", index);
    if (id < 0) return format_reason("feature %d: id %d", index, id);
    slots = feature_slots(model, key);
    if (slots < 0) return format_reason("feature %d: no template index", index);
    return "";
}
