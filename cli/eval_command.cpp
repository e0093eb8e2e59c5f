// brisko-crf eval: scores a result file through the C interface.
#include <cstdio>
#include <string>

#include "brisko_crf.h"
#include "commands.h"
#include "options.h"
#include "streams.h"

int run_eval(int argc, char** argv) {
    parsed_command cmd;
    const int status = start_command(command_eval, argc, argv, 1, "eval needs RESULT", cmd);
    if (status >= 0) return status;
    // Defaults go in first, so a setting not given on the command line keeps its default.
    brisko_test_options options = brisko_test_options_default();
    for (const auto& s : cmd.settings) brisko_test_options_set(&options, s.first, s.second.c_str());
    const bool ok = brisko_eval_file(cmd.paths[0].c_str(), &options, nullptr) == BRISKO_OK;
    // Scoring that does not return BRISKO_OK becomes exit status 1, passed through finish_stdout
    // like the success case.
    return finish_stdout(ok ? 0 : 1);
}
