#ifndef BRISKO_CLI_OPTIONS_H
#define BRISKO_CLI_OPTIONS_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "brisko_crf.h"


// The command-line options of brisko-crf: one table that drives parsing,
// range checking and --help. Each option sets one setting of the library's
// settings table, which gives its kind, help text, default and range; the
// table here holds only what belongs to the command line.

// Accepted values of an option: from min to max, each end excluded when marked open.
struct option_limit {
    double min, max;
    bool min_open, max_open;
};

enum command_id { command_learn = 1, command_test = 2, command_eval = 4, command_dump = 8, command_compact = 16 };

struct option_entry {
    int commands;                // a mask of command_ids
    char short_name;             // -x
    const char* long_name;       // --long-name
    const char* setting;         // name in the settings table, passed to CRF::set_para; null: a path option
    const char* value_name;      // placeholder in --help ("N", "X"); null for flags
    const char* const* choices;  // names of 0, 1, ..., null-terminated; or null
    const option_limit* limit;   // the command line's own tighter range, or null: the setting's
    const char* help = nullptr;  // only for an option without a setting (a path the command uses itself)
};

extern const option_entry option_table[];
extern const int option_count;

// What the command line asked for.
struct parsed_command {
    std::vector<std::pair<const char*, std::string> > settings;  // (setting, value text) in order given
    std::vector<std::string> paths;                              // positional arguments
    std::vector<std::pair<const char*, std::string> > texts;     // (long name, value) of options without a setting
    bool help = false;
    bool version = false;
};

// Parses argv[first..argc) for `command`. False with a one-line reason in
// `error` on an unknown option, a missing value or a value that does not
// parse or is out of range.
bool parse_command(int command, int argc, char** argv, int first, parsed_command& out, std::string& error);

// "usage: ..." line of a command (0: the general line).
void print_usage(int command, FILE* out);

// The whole --help text of a command (0: the general help).
void print_help(int command, FILE* out);

// The version line, the same as the training banner's.
void print_version(FILE* out);

// Parses the command line of `command` with its `paths` positional
// arguments, named in `needs` ("eval needs RESULT"). Returns -1 when the
// command is to run, else the exit status to end with (help, version, a
// wrong command line).
int start_command(int command, int argc, char** argv, size_t paths, const char* needs, parsed_command& cmd);

// The two halves of start_command: the parse, with help and version
// (-1: go on, else the exit status), and the count of positional arguments
// (-1: as wanted, else the exit status of the usage error).
int parse_or_finish(int command, int argc, char** argv, parsed_command& cmd);
int check_paths(int command, const parsed_command& cmd, size_t paths, const char* needs);

// Whether the command line asks for CRFsuite data files (--format crfsuite).
bool crfsuite_data(const parsed_command& cmd);

// A wrong command line: the reason and the usage line on standard error.
// Returns the exit status for it, 2.
int usage_error(int command, const std::string& reason);

#endif
