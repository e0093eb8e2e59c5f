/*
 * Turns the arguments of a subcommand into a parsed_command, and prints its usage, help and
 * version texts. option_table drives both jobs: parse_command finds each option there and checks
 * its value against the kind and range that setting_of fetches, and print_help walks the same
 * rows, so a row added to the table is parsed and documented at once. Accepted values stay text,
 * in the order given, for the command to apply later. start_command runs parse_or_finish and then
 * check_paths; each returns -1 to go on, or an exit status of 0 or more to end with.
 */
#include "options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brisko_crf.h"
#include "dump_settings.h"
#include "mpi_ranks.h"

namespace {

// The position of a name is the number passed on: "pa" becomes "2" and "crfsuite" becomes "1".
// Reordering a list therefore changes what a name means, and crfsuite_data relies on that "1". The
// closing nullptr ends the loops that walk these lists.
const char* const algorithm_names[] = {"crf-l2", "ap", "pa", "crf-l1", "crf-sgd", nullptr};
const char* const scheme_names[] = {"iob2", "iob1", "iobes", nullptr};
const char* const format_names[] = {"columns", "crfsuite", nullptr};

// Where the command line deliberately accepts less than the library: a
// longer optimiser history than anyone needs would only exhaust memory.
const option_limit depth_limit = {1, 1000, false, false};

// Two steps are needed because # does not expand its operand: TEXT_OF alone would give the macro's
// name, while NUMBER_TEXT expands RANK_TIMEOUT_DEFAULT first and yields "600" for the help text.
#define TEXT_OF(x) #x
#define NUMBER_TEXT(x) TEXT_OF(x)

}  // namespace

// A letter or long name has to be unique only within one command: -c is the cost for learn and the
// chunk scheme for test and eval. The lookups return the first match, so a duplicate within a
// command would hide the later row. Rows with a null setting must bring their own help text. The
// order of the rows is their order in --help.
const option_entry option_table[] = {
    {command_learn, 'a', "algorithm", "algorithm", "N", algorithm_names, nullptr},
    {command_learn, 'c', "cost", "sigma", "X", nullptr, nullptr},
    {command_learn, 'L', "l2-sigma", "l2_sigma", "X", nullptr, nullptr},
    {command_learn, 'f', "freq", "freq_thresh", "N", nullptr, nullptr},
    {command_learn, 'A', "all-transitions", "all_transitions", nullptr, nullptr, nullptr},
    {command_learn, 'p', "threads", "thread_num", "N", nullptr, nullptr},
    {command_learn, 'i', "max-iter", "max_iter", "N", nullptr, nullptr},
    {command_learn, 'e', "eta", "eta", "X", nullptr, nullptr},
    {command_learn, 'd', "depth", "depth", "N", nullptr, &depth_limit},
    {command_learn, 'm', "low-memory", "prior", "0|1", nullptr, nullptr},
    {command_learn, 'r', "seed", "seed", "N", nullptr, nullptr},
    {command_learn, 'k', "period", "period", "N", nullptr, nullptr},
    {command_learn, 'b', "sgd-sample", "sgd_sample", "N", nullptr, nullptr},
    {command_learn, 'z', "compact", "compact", nullptr, nullptr, nullptr},
    {command_learn, 'H', "holdout", nullptr, "FILE", nullptr, nullptr,
     "print token accuracy and chunk F1 on FILE while training"},
    {command_learn, 'E', "holdout-every", "holdout_every", "N", nullptr, nullptr},
    {command_learn, 'B', "keep-best", "keep_best", nullptr, nullptr, nullptr},
    {command_learn, 'w', "init", nullptr, "MODEL", nullptr, nullptr,
     "start from the weights of MODEL, trained with the same templates (crf-l2, crf-l1)"},
    {command_learn, 'T', "rank-timeout", nullptr, "SECONDS", nullptr, nullptr,
     "under mpirun, end the job when the other processes give no answer for SECONDS (default "
     NUMBER_TEXT(RANK_TIMEOUT_DEFAULT) ")"},
    {command_test, 'n', "nbest", "nbest", "N", nullptr, nullptr},
    {command_test, 'p', "threads", "threads", "N", nullptr, nullptr},
    {command_test, 'v', "marginals", "margin", nullptr, nullptr, nullptr},
    {command_test, 's', "seq-prob", "seqp", nullptr, nullptr, nullptr},
    {command_test, 'u', "no-gold", "no_gold", nullptr, nullptr, nullptr},
    {command_test, 'r', "report", "report", nullptr, nullptr, nullptr},
    {command_test | command_eval, 'j', "json", "json", nullptr, nullptr, nullptr},
    {command_test | command_eval, 'c', "scheme", "chunk_scheme", "NAME", scheme_names, nullptr},
    {command_learn | command_test | command_eval, 'F', "format", "data_format", "NAME", format_names, nullptr},
    {command_dump, 't', "transitions", "dump_transitions", nullptr, nullptr, nullptr},
    {command_dump, 'k', "top", "dump_top", "N", nullptr, nullptr},
    {command_dump, 'a', "all", "dump_all", nullptr, nullptr, nullptr},
};

// Counted here because options.h declares the table without a size, so sizeof works only where the
// initialiser is seen.
const int option_count = sizeof(option_table) / sizeof(option_table[0]);

namespace {

// Every value but the four listed gives "compact", 0 included, so print_usage deals with 0 before
// it calls this.
const char* command_name(int command) {
    switch (command) {
        case command_learn: return "learn";
        case command_test: return "test";
        case command_eval: return "eval";
        case command_dump: return "dump";
        default: return "compact";
    }
}

// The names here should agree with the number of paths the command hands to start_command:
// run_test asks for 3, and three are named for it.
const char* command_args(int command) {
    switch (command) {
        case command_learn: return "TEMPLATE TRAIN MODEL";
        case command_test: return "MODEL TEST RESULT";
        case command_eval: return "RESULT";
        case command_dump: return "MODEL";
        default: return "IN OUT";
    }
}

// `commands` is a mask, so one row can serve several commands. A letter that belongs only to other
// commands gives null, and parse_command reports it as unknown.
const option_entry* find_short(int command, char c) {
    for (int i = 0; i < option_count; ++i)
        if ((option_table[i].commands & command) && option_table[i].short_name == c) return &option_table[i];
    return nullptr;
}

// The whole name has to match: abbreviations are not accepted, and "--thread" is unknown although
// "--threads" exists.
const option_entry* find_long(int command, const std::string& name) {
    for (int i = 0; i < option_count; ++i)
        if ((option_table[i].commands & command) && name == option_table[i].long_name) return &option_table[i];
    return nullptr;
}

// Every option names a setting of the library's table or of the command
// line's own (checked by the tests).
brisko_setting_info setting_of(const option_entry& o) {
    // The command line's own settings are asked first, so one of them would take precedence over a
    // library setting of the same name. Rows without a setting must not get here; the callers test
    // o.setting beforehand.
    const brisko_setting_info* own = command_line_setting(o.setting);
    if (own) return *own;
    brisko_setting_info info;
    brisko_setting_find(o.setting, &info);
    return info;
}

int kind_of(const option_entry& o) { return setting_of(o).kind; }

// A row's own limit replaces the setting's range, it is not combined with it: --depth takes 1 to
// 1000 whatever the library's maximum is.
option_limit range_of(const option_entry& o) {
    if (o.limit) return *o.limit;
    const brisko_setting_info s = setting_of(o);
    return option_limit{s.min, s.max, s.min_open != 0, s.max_open != 0};
}

// With a minimum of 0 marked open, 0 is refused and 0.5 accepted; with a closed one both pass.
bool in_limit(const option_limit& r, double v) {
    if (!(r.min_open ? v > r.min : v >= r.min)) return false;
    return r.max_open ? v < r.max : v <= r.max;
}

std::string option_label(const option_entry& o) {
    return std::string("-") + o.short_name + "/--" + o.long_name;
}

// "0..3", ">0", ">=0" for --help and error messages.
std::string range_text(const option_entry& o) {
    // Uses range_of, so help and errors show the same limits that check_value applies: --depth
    // gives "1..1000". For whole numbers a maximum of INT_MAX or more is left out, since
    // check_value refuses larger numbers anyway.
    const option_limit r = range_of(o);
    char buf[64];
    if (kind_of(o) == BRISKO_SETTING_REAL || r.max >= INT_MAX)
        snprintf(buf, sizeof(buf), r.min_open ? ">%g" : ">=%g", r.min);
    else
        snprintf(buf, sizeof(buf), "%g..%g", r.min, r.max);
    return buf;
}

// Checks `text` as a value of `o` and gives the text to pass to the library.
bool check_value(const option_entry& o, const std::string& text, std::string& value, std::string& error) {
    // Names are tried first and must match exactly; "iobes" gives "2" and skips the range check.
    // Other text falls through to the number parse, so "--scheme 2" means the same as "--scheme
    // iobes".
    if (o.choices)
        for (int i = 0; o.choices[i]; ++i)
            if (text == o.choices[i]) {
                value = std::to_string(i);
                return true;
            }
    const char* s = text.c_str();
    char* end = nullptr;
    // strtod and strtol set errno on a range error but never clear it, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    double v;
    if (kind_of(o) == BRISKO_SETTING_REAL) {
        v = strtod(s, &end);
        // `end == s` catches text without a number, the empty text included, and `*end` catches
        // trailing characters as in "0.5x". "1e999" sets ERANGE, and isfinite refuses "inf" and
        // "nan", which strtod accepts.
        if (end == s || *end || errno == ERANGE || !std::isfinite(v)) {
            error = option_label(o) + ": not a number: '" + text + "'";
            return false;
        }
    } else {
        // Base 10 reads "010" as ten and stops at the x of "0x10", which is then refused. The int
        // bounds matter where long is wider: 3000000000 fits a 64-bit long but not an int.
        long n = strtol(s, &end, 10);
        if (end == s || *end || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
            if (o.choices) {
                error = option_label(o) + ": not one of " + range_text(o);
                for (int i = 0; o.choices[i]; ++i) error += std::string(", ") + o.choices[i];
                error += ": '" + text + "'";
            } else {
                error = option_label(o) + ": not a whole number: '" + text + "'";
            }
            return false;
        }
        // A double holds every 32-bit int exactly, so both kinds can share the range check below.
        v = (double)n;
    }
    if (!in_limit(range_of(o), v)) {
        error = option_label(o) + ": " + text + " is out of range (" + range_text(o) + ")";
        return false;
    }
    // The text goes on as typed rather than printed back from `v`, so a real number loses no
    // digits on the way.
    value = text;
    return true;
}

}  // namespace

// Options and paths may be mixed in any order. `out` is filled as the arguments are read, so after
// a failure it holds whatever came before the wrong one and should not be used.
bool parse_command(int command, int argc, char** argv, int first, parsed_command& out, std::string& error) {
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is shorter than two characters and so counts as a path, which is how standard
        // input and output are named. After "--" everything is a path, even "-x".
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            out.paths.push_back(arg);
            continue;
        }
        // Only the first "--" is dropped; a second one is caught by the test above and becomes a
        // path.
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // Recognised before the table lookup, so it works for every command and no row can use the
        // letter h. Parsing goes on, so a later mistake is still reported instead of the help.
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
            // Splits at the first "=": in "--eta=0.1" it is at position 5, so the name is the 5 -
            // 2 = 3 characters "eta". Later "=" signs stay in the value, and "--holdout=" gives an
            // empty value rather than none.
            size_t eq = arg.find('=');
            std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                has_inline = true;
            }
            o = find_long(command, name);
        } else {
            o = find_short(command, arg[1]);
            // The rest of the argument is the value: "-p4" gives "4". Flags can not be joined,
            // since "-vs" reads as -v with the value "s" and is refused below.
            if (arg.size() > 2) {
                inline_value = arg.substr(2);
                has_inline = true;
            }
        }
        if (!o) {
            error = "unknown option: " + arg;
            return false;
        }

        // The test of o->setting has to come first: kind_of would look up a null name for a row
        // such as --holdout.
        if (o->setting && kind_of(*o) == BRISKO_SETTING_FLAG) {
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
            // The next argument is taken even when it starts with a dash, so "-c -1" reaches the
            // range check as "-1". Advancing `i` keeps it from being read again as an option or
            // path.
            text = argv[++i];
        } else {
            error = "option " + option_label(*o) + " needs a value";
            return false;
        }
        // Text without a setting is stored unchecked under the long name. The pair keeps only a
        // pointer to that name, which lives in the table for the whole run.
        if (!o->setting) {
            out.texts.push_back({o->long_name, text});
            continue;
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
                     "       brisko-crf test [options] MODEL TEST RESULT\n"
                     "       brisko-crf eval [options] RESULT\n"
                     "       brisko-crf dump [options] MODEL\n"
                     "       brisko-crf compact IN OUT\n");
    else
        fprintf(out, "usage: brisko-crf %s [options] %s\n", command_name(command), command_args(command));
}

// The general help returns before the option list, because a mask of 0 would select no row. For a
// command, its description comes first and then the rows whose mask includes it.
void print_help(int command, FILE* out) {
    print_usage(command, out);
    if (command == 0) {
        fprintf(out,
                "\nTrains conditional random fields over label sequences and tags column files.\n\n"
                "commands:\n"
                "  learn    train a model from a feature-template file and a training corpus\n"
                "  test     tag a test file with a model, write the result file, print the label precision\n"
                "  eval     score a result file: token accuracy, chunk and label precision, recall and F1\n"
                "  dump     print a model: templates, labels, counts, transitions, features and weights\n"
                "  compact  write a model with its dictionary trie cut to the part in use (the same tagging)\n\n"
                "  TEST and RESULT may be - for standard input and standard output; when the result\n"
                "  goes to standard output, every message goes to standard error.\n\n"
                "  brisko-crf learn --help, test --help, eval --help, dump --help: the options of a command\n"
                "  brisko-crf --version: the version\n");
        return;
    }
    if (command == command_learn)
        fprintf(out, "\nTrains a model on TRAIN with the feature templates of TEMPLATE and writes it to MODEL.\n"
                     "With --format crfsuite, TRAIN (and the --holdout file) holds CRFsuite's attribute lines\n"
                     "and TEMPLATE is left out: brisko-crf learn --format crfsuite TRAIN MODEL. Every\n"
                     "attribute is then a feature of the current label, with the label transitions.\n");
    else if (command == command_test)
        fprintf(out, "\nTags every sentence of TEST with MODEL, writes the labelled tokens to RESULT\n"
                     "and prints the label precision against the last column of TEST.\n"
                     "TEST - reads standard input, RESULT - writes standard output (messages then go\n"
                     "to standard error). With --no-gold the rows of TEST have no label column.\n"
                     "With --format crfsuite, TEST holds CRFsuite's attribute lines (the label first) and\n"
                     "each token line of RESULT is the gold label, then the predicted one(s).\n");
    else if (command == command_compact)
        fprintf(out, "\nWrites the model IN to OUT with its dictionary trie cut after the last unit in use:\n"
                     "the format is unchanged and tagging gives the same results. OUT may be IN.\n");
    else if (command == command_dump)
        fprintf(out, "\nPrints the header of MODEL: templates, labels, label order, chain type and the\n"
                     "counts of features and weights; the options add more.\n");
    else
        fprintf(out, "\nScores RESULT (- for standard input), a result file written with one label\n"
                     "sequence: the column before the last holds the gold label, the last the predicted\n"
                     "one. Prints token accuracy, then precision, recall, F1 and counts of chunks per\n"
                     "type and overall, then per label of tokens. A result written with -n, -v or -s\n"
                     "is recognised by its first sentence and scored on its best sequence. The result of\n"
                     "test --format crfsuite starts each token line with the gold label: score it with\n"
                     "--format crfsuite (one label sequence reads the same either way).\n");
    // No row belongs to compact, so its list has just the two fixed lines at the end.
    fprintf(out, "\noptions:\n");
    for (int i = 0; i < option_count; ++i) {
        const option_entry& o = option_table[i];
        if (!(o.commands & command)) continue;
        std::string head = std::string("-") + o.short_name + ", --" + o.long_name;
        if (o.value_name) head += std::string(" ") + o.value_name;
        // The width pads the left column to 24 characters but does not cut it: a longer head
        // pushes its help text to the right.
        fprintf(out, "  %-24s %s\n", head.c_str(), o.setting ? setting_of(o).help : o.help);
        // Flags take no value, and rows without a setting have no default or range to look up, so
        // neither gets the second line.
        if (o.setting && kind_of(o) != BRISKO_SETTING_FLAG) {
            std::string range = range_text(o);
            if (o.choices) {
                range += ", or";
                for (int k = 0; o.choices[k]; ++k) range += std::string(" ") + o.choices[k];
            }
            fprintf(out, "  %-24s (default %s; %s)\n", "", setting_of(o).default_text, range.c_str());
        }
    }
    fprintf(out, "  %-24s %s\n", "-h, --help", "show this help");
    fprintf(out, "  %-24s %s\n", "--version", "show the version");
}

void print_version(FILE* out) {
    fprintf(out, "%s\n", brisko_version());
}

// Reading starts at argv[2], after the program and the command name. An error comes before help
// and help before version. Both are answered before the paths are counted, so "test --help" needs
// none.
int parse_or_finish(int command, int argc, char** argv, parsed_command& cmd) {
    std::string error;
    if (!parse_command(command, argc, argv, 2, cmd, error)) return usage_error(command, error);
    if (cmd.help) {
        print_help(command, stdout);
        return 0;
    }
    if (cmd.version) {
        print_version(stdout);
        return 0;
    }
    return -1;
}

// Help and version finish with 0, so the test is for >= 0, not for nonzero; otherwise the command
// would go on to the path check after printing its help.
int start_command(int command, int argc, char** argv, size_t paths, const char* needs, parsed_command& cmd) {
    const int finished = parse_or_finish(command, argc, argv, cmd);
    return finished >= 0 ? finished : check_paths(command, cmd, paths, needs);
}

// The loop runs to the end so that the last --format given wins. "1" is the index check_value
// stores for the name crfsuite.
bool crfsuite_data(const parsed_command& cmd) {
    bool crfsuite = false;
    for (const auto& s : cmd.settings)
        if (std::string(s.first) == "data_format") crfsuite = s.second == "1";
    return crfsuite;
}

// When there are too many, cmd.paths[paths] is the first surplus one: with 3 wanted and 4 given,
// index 3 is named in the message.
int check_paths(int command, const parsed_command& cmd, size_t paths, const char* needs) {
    if (cmd.paths.size() < paths) return usage_error(command, needs);
    if (cmd.paths.size() > paths) return usage_error(command, "too many arguments: " + cmd.paths[paths]);
    return -1;
}

// Writes to standard error only, so a result piped from standard output is not mixed with the
// usage text.
int usage_error(int command, const std::string& reason) {
    fprintf(stderr, "brisko-crf: %s\n", reason.c_str());
    print_usage(command, stderr);
    return 2;
}
