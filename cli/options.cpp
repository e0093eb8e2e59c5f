#include "options.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "interface/settings.h"

namespace {

const char* const algorithm_names[] = {"crf-l2", "ap", "pa", "crf-l1", nullptr};

}  // namespace

const option_entry option_table[] = {
    {command_learn, 'a', "algorithm", "algorithm", option_choice, "N", 0, 3, false, algorithm_names,
     "0 L2-regularised CRF, 1 averaged perceptron, 2 passive-aggressive, 3 L1-regularised CRF"},
    {command_learn, 'c', "cost", "sigma", option_real, "X", 0, DBL_MAX, true, nullptr,
     "L2 variance (crf-l2), L1 constant (crf-l1) or aggressiveness C (pa)"},
    {command_learn, 'f', "freq", "freq_thresh", option_int, "N", 0, INT_MAX, false, nullptr,
     "keep a feature only for labels it was seen with at least N times"},
    {command_learn, 'p', "threads", "thread_num", option_int, "N", 1, 1024, false, nullptr,
     "worker threads (crf-l2 and crf-l1)"},
    {command_learn, 'i', "max-iter", "max_iter", option_int, "N", 1, INT_MAX, false, nullptr,
     "maximum number of training iterations"},
    {command_learn, 'e', "eta", "eta", option_real, "X", 0, DBL_MAX, false, nullptr,
     "stop when the objective changes by less than this fraction (crf-l2, crf-l1)"},
    {command_learn, 'd', "depth", "depth", option_int, "N", 1, 1000, false, nullptr,
     "L-BFGS history size (crf-l2, crf-l1)"},
    {command_learn, 'm', "low-memory", "prior", option_int, "0|1", 0, 1, false, nullptr,
     "1: keep the optimiser history and the training data in scratch files"},
    {command_test, 'n', "nbest", "nbest", option_int, "N", 1, 10000, false, nullptr,
     "write the N best label sequences of every sentence"},
    {command_test, 'v', "marginals", "margin", option_flag, nullptr, 0, 1, false, nullptr,
     "append the marginal probability of every label to each token"},
    {command_test, 's', "seq-prob", "seqp", option_flag, nullptr, 0, 1, false, nullptr,
     "write the probability of each label sequence before every sentence"},
};

const int option_count = sizeof(option_table) / sizeof(option_table[0]);

namespace {

const char* command_name(int command) { return command == command_learn ? "learn" : "test"; }

const char* command_args(int command) {
    return command == command_learn ? "TEMPLATE TRAIN MODEL" : "MODEL TEST RESULT";
}

const option_entry* find_short(int command, char c) {
    for (int i = 0; i < option_count; ++i)
        if ((option_table[i].commands & command) && option_table[i].short_name == c) return &option_table[i];
    return nullptr;
}

const option_entry* find_long(int command, const std::string& name) {
    for (int i = 0; i < option_count; ++i)
        if ((option_table[i].commands & command) && name == option_table[i].long_name) return &option_table[i];
    return nullptr;
}

std::string option_label(const option_entry& o) {
    return std::string("-") + o.short_name + "/--" + o.long_name;
}

// "0..3", ">0", ">=0" for --help and error messages.
std::string range_text(const option_entry& o) {
    char buf[64];
    if (o.kind == option_real || o.max >= INT_MAX)
        snprintf(buf, sizeof(buf), o.min_open ? ">%g" : ">=%g", o.min);
    else
        snprintf(buf, sizeof(buf), "%g..%g", o.min, o.max);
    return buf;
}

// Checks `text` as a value of `o` and gives the text to pass to the library.
bool check_value(const option_entry& o, const std::string& text, std::string& value, std::string& error) {
    if (o.kind == option_choice)
        for (int i = 0; o.choices[i]; ++i)
            if (text == o.choices[i]) {
                value = std::to_string(i);
                return true;
            }
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    double v;
    if (o.kind == option_real) {
        v = strtod(s, &end);
        if (end == s || *end || errno == ERANGE || !std::isfinite(v)) {
            error = option_label(o) + ": not a number: '" + text + "'";
            return false;
        }
    } else {
        long n = strtol(s, &end, 10);
        if (end == s || *end || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
            if (o.kind == option_choice) {
                error = option_label(o) + ": not one of " + range_text(o);
                for (int i = 0; o.choices[i]; ++i) error += std::string(", ") + o.choices[i];
                error += ": '" + text + "'";
            } else {
                error = option_label(o) + ": not a whole number: '" + text + "'";
            }
            return false;
        }
        v = (double)n;
    }
    bool low = o.min_open ? v <= o.min : v < o.min;
    if (low || v > o.max) {
        error = option_label(o) + ": " + text + " is out of range (" + range_text(o) + ")";
        return false;
    }
    value = text;
    return true;
}

// Default text of an option's setting, from the library's settings table.
const char* default_text(const option_entry& o) {
    const setting* s = find_setting(o.setting);
    return s ? s->default_text : "";
}

}  // namespace

bool parse_command(int command, int argc, char** argv, int first, parsed_command& out, std::string& error) {
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            out.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        if (arg == "--version") {
            out.version = true;
            continue;
        }

        const option_entry* o = nullptr;
        std::string inline_value;
        bool has_inline = false;
        if (arg[1] == '-') {
            size_t eq = arg.find('=');
            std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                has_inline = true;
            }
            o = find_long(command, name);
        } else {
            o = find_short(command, arg[1]);
            if (arg.size() > 2) {
                inline_value = arg.substr(2);
                has_inline = true;
            }
        }
        if (!o) {
            error = "unknown option: " + arg;
            return false;
        }

        if (o->kind == option_flag) {
            if (has_inline) {
                error = "option " + option_label(*o) + " takes no value: " + arg;
                return false;
            }
            out.settings.push_back({o->setting, "1"});
            continue;
        }
        std::string text;
        if (has_inline) {
            text = inline_value;
        } else if (i + 1 < argc) {
            text = argv[++i];
        } else {
            error = "option " + option_label(*o) + " needs a value";
            return false;
        }
        std::string value;
        if (!check_value(*o, text, value, error)) return false;
        out.settings.push_back({o->setting, value});
    }
    return true;
}

void print_usage(int command, FILE* out) {
    if (command == 0)
        fprintf(out, "usage: brisko-crf learn [options] TEMPLATE TRAIN MODEL\n"
                     "       brisko-crf test [options] MODEL TEST RESULT\n");
    else
        fprintf(out, "usage: brisko-crf %s [options] %s\n", command_name(command), command_args(command));
}

void print_help(int command, FILE* out) {
    print_usage(command, out);
    if (command == 0) {
        fprintf(out,
                "\nTrains conditional random fields over label sequences and tags column files.\n\n"
                "commands:\n"
                "  learn    train a model from a feature-template file and a training corpus\n"
                "  test     tag a test file with a model, write the result file, print the label precision\n\n"
                "  brisko-crf learn --help, brisko-crf test --help: the options of a command\n"
                "  brisko-crf --version: the version\n");
        return;
    }
    if (command == command_learn)
        fprintf(out, "\nTrains a model on TRAIN with the feature templates of TEMPLATE and writes it to MODEL.\n");
    else
        fprintf(out, "\nTags every sentence of TEST with MODEL, writes the labelled tokens to RESULT\n"
                     "and prints the label precision against the last column of TEST.\n");
    fprintf(out, "\noptions:\n");
    for (int i = 0; i < option_count; ++i) {
        const option_entry& o = option_table[i];
        if (!(o.commands & command)) continue;
        std::string head = std::string("-") + o.short_name + ", --" + o.long_name;
        if (o.value_name) head += std::string(" ") + o.value_name;
        fprintf(out, "  %-24s %s\n", head.c_str(), o.help);
        if (o.kind != option_flag) {
            std::string range = range_text(o);
            if (o.choices) {
                range += ", or";
                for (int k = 0; o.choices[k]; ++k) range += std::string(" ") + o.choices[k];
            }
            fprintf(out, "  %-24s (default %s; %s)\n", "", default_text(o), range.c_str());
        }
    }
    fprintf(out, "  %-24s %s\n", "-h, --help", "show this help");
    fprintf(out, "  %-24s %s\n", "--version", "show the version");
}

void print_version(FILE* out) {
    // The model-file version this tool writes and reads.
    fprintf(out, "brisko crf, version 0.%d\n", 47);
}

int usage_error(int command, const std::string& reason) {
    fprintf(stderr, "brisko-crf: %s\n", reason.c_str());
    print_usage(command, stderr);
    return 2;
}
