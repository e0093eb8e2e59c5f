#ifndef BRISKO_CLI_COMMANDS_H
#define BRISKO_CLI_COMMANDS_H

// The commands of brisko-crf. Each takes the whole argv, with its options
// and paths starting at argv[2], and returns the process exit status:
// 0 success, 1 the job failed, 2 a wrong command line.
// learn trains in the process group `ranks` (null: this process alone).
struct brisko_ranks;
int run_learn(int argc, char** argv, const brisko_ranks* ranks);
int run_test(int argc, char** argv);
int run_eval(int argc, char** argv);
int run_dump(int argc, char** argv);
int run_compact(int argc, char** argv);

#include <string>

// Writes the model file `in` compacted to `out` (which may be `in`) and
// prints both sizes; false, with the reason printed, when it fails.
bool compact_model_file(const std::string& in, const std::string& out);

#endif
