// brisko-crf dump: prints what a model holds, through the C interface.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brisko_crf.h"
#include "commands.h"
#include "dump_settings.h"
#include "options.h"
#include "streams.h"

namespace {

// A feature as text: each observation cell of its template as
// "[row,column]=value", separated by blanks ("" for a template of labels only).
std::string feature_text(const brisko_model* model, int template_index, const char* key) {
    const char* line = brisko_model_template(model, template_index);
    const char* value = strchr(key, ':');
    std::string out;
    if (!line || !value) return key;
    ++value;
    for (const char* cell = strstr(line, "%x["); cell && *value; cell = strstr(cell + 1, "%x[")) {
        const char* close = strchr(cell, ']');
        const char* end = strchr(value, '\x01');
        if (!close || !end) break;
        if (!out.empty()) out += ' ';
        out.append(cell + 2, close + 1);
        out += '=';
        out.append(value, end);
        value = end + 1;
    }
    return out;
}

// The labels of slot k of a block over `offsets` label positions, first
// offset most significant, separated by blanks.
std::string slot_labels(const brisko_model* model, long long k, long long slots) {
    const long long labels = brisko_model_label_count(model);
    std::string out;
    for (long long span = slots / labels; labels > 0 && span >= 1; span /= labels) {
        if (!out.empty()) out += ' ';
        out += brisko_model_label(model, (int)(k / span % labels));
        if (span == 1) break;
    }
    return out;
}

// The weight count of feature i, and its weight k.
long long weights_of(const brisko_model* model, long long i) {
    long long slots = 0;
    brisko_model_feature(model, i, nullptr, nullptr, &slots);
    return slots;
}

double weight_of(const brisko_model* model, long long i, long long k) {
    double w = 0.0;
    brisko_model_feature_weight(model, i, k, &w);
    return w;
}

void print_header(const brisko_model* model, const std::string& path) {
    printf("model: %s\n", path.c_str());
    const int templates = brisko_model_template_count(model);
    printf("templates: %d\n", templates);
    for (int i = 0; i < templates; ++i) printf("  %d\t%s\n", i, brisko_model_template(model, i));
    const int labels = brisko_model_label_count(model);
    printf("labels: %d\n", labels);
    for (int i = 0; i < labels; ++i) printf("  %d\t%s\n", i, brisko_model_label(model, i));
    printf("order: %d\nchain type: %d\n", brisko_model_order(model), brisko_model_chain_type(model));
    const long long features = brisko_model_feature_count(model);
    long long nonzero = 0;
    for (long long i = 0; i < features; ++i) {
        const long long slots = weights_of(model, i);
        for (long long k = 0; k < slots; ++k) nonzero += weight_of(model, i, k) != 0.0;
    }
    printf("features: %lld\nweight slots: %lld\nweights: %lld\nnonzero weights: %lld\n", features,
           brisko_model_slot_count(model), brisko_model_weight_count(model), nonzero);
}

// The matrix of every template of two label offsets and no observation.
void print_transitions(const brisko_model* model) {
    const long long features = brisko_model_feature_count(model);
    const int labels = brisko_model_label_count(model);
    for (long long i = 0; i < features; ++i) {
        const char* key;
        int t;
        long long slots;
        brisko_model_feature(model, i, &key, &t, &slots);
        if (slots != (long long)labels * labels || key[strlen(key) - 1] != ':') continue;
        printf("\ntransitions of template %d (%s): rows the previous label, columns the current one\n", t,
               brisko_model_template(model, t));
        for (int c = 0; c < labels; ++c) printf("\t%s", brisko_model_label(model, c));
        printf("\n");
        for (int r = 0; r < labels; ++r) {
            printf("%s", brisko_model_label(model, r));
            for (int c = 0; c < labels; ++c) printf("\t%.6f", weight_of(model, i, (long long)r * labels + c));
            printf("\n");
        }
    }
}

// A state feature's weight for one label.
struct scored {
    double weight;
    long long feature;
};

// Per label, the n largest and the n smallest weights of features on the
// current label alone.
void print_top(const brisko_model* model, int n) {
    const long long features = brisko_model_feature_count(model);
    const int labels = brisko_model_label_count(model);
    std::vector<scored> all;  // [state features] weights for the label being printed
    for (int label = 0; label < labels; ++label) {
        all.clear();
        for (long long i = 0; i < features; ++i) {
            if (weights_of(model, i) == labels) all.push_back(scored{weight_of(model, i, label), i});
        }
        std::sort(all.begin(), all.end(), [](const scored& a, const scored& b) {
            return a.weight != b.weight ? a.weight > b.weight : a.feature < b.feature;
        });
        const size_t shown = std::min(all.size(), (size_t)n);
        printf("\nlabel %s: largest\n", brisko_model_label(model, label));
        for (size_t k = 0; k < shown; ++k) {
            const char* key;
            int t;
            brisko_model_feature(model, all[k].feature, &key, &t, nullptr);
            printf("  %+.6f\t%d\t%s\n", all[k].weight, t, feature_text(model, t, key).c_str());
        }
        printf("label %s: smallest\n", brisko_model_label(model, label));
        for (size_t k = 0; k < shown; ++k) {
            const scored& s = all[all.size() - 1 - k];
            const char* key;
            int t;
            brisko_model_feature(model, s.feature, &key, &t, nullptr);
            printf("  %+.6f\t%d\t%s\n", s.weight, t, feature_text(model, t, key).c_str());
        }
    }
}

// Every slot of every feature: template, cells, labels, weight.
void print_all(const brisko_model* model) {
    printf("\ntemplate\tfeature\tlabels\tweight\n");
    const long long features = brisko_model_feature_count(model);
    for (long long i = 0; i < features; ++i) {
        const char* key;
        int t;
        long long slots;
        brisko_model_feature(model, i, &key, &t, &slots);
        const std::string text = feature_text(model, t, key);
        for (long long k = 0; k < slots; ++k)
            printf("%d\t%s\t%s\t%.17g\n", t, text.c_str(), slot_labels(model, k, slots).c_str(),
                   weight_of(model, i, k));
    }
}

}  // namespace

int run_dump(int argc, char** argv) {
    parsed_command cmd;
    const int status = start_command(command_dump, argc, argv, 1, "dump needs MODEL", cmd);
    if (status >= 0) return status;
    dump_request request;
    for (const auto& s : cmd.settings) set_dump_setting(request, s.first, s.second);
    // The model's loading messages would mix with the dump.
    messages_to_stderr();
    brisko_model* model = nullptr;
    if (brisko_model_load(cmd.paths[0].c_str(), &model) != BRISKO_OK) return finish_stdout(1);
    // The feature list is read from the file only now; a damaged list or
    // one that does not fit in memory ends the dump before its first line.
    if (brisko_model_feature_count(model) < 0) {
        fprintf(stderr, "%s\n", brisko_last_error());
        brisko_model_free(model);
        return finish_stdout(1);
    }
    print_header(model, cmd.paths[0]);
    if (request.transitions) print_transitions(model);
    if (request.top > 0) print_top(model, request.top);
    if (request.all) print_all(model);
    brisko_model_free(model);
    return finish_stdout(0);
}
