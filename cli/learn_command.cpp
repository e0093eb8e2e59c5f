// brisko-crf learn: trains a model with the CRF class directly, so that the
// low-memory mode is available and a failed job gives exit status 1.
#include <cstdio>
#include <string>

#include "commands.h"
#include "model/crf.h"
#include "options.h"

int run_learn(int argc, char** argv) {
    parsed_command cmd;
    std::string error;
    if (!parse_command(command_learn, argc, argv, 2, cmd, error)) return usage_error(command_learn, error);
    if (cmd.help) {
        print_help(command_learn, stdout);
        return 0;
    }
    if (cmd.version) {
        print_version(stdout);
        return 0;
    }
    if (cmd.paths.size() != 3)
        return usage_error(command_learn, cmd.paths.size() < 3 ? "learn needs TEMPLATE, TRAIN and MODEL"
                                                               : "too many arguments: " + cmd.paths[3]);

    CRF* model = new CRF();
    for (const auto& s : cmd.settings) model->set_para(s.first, s.second.c_str());
    bool ok = model->learn(&cmd.paths[0][0], &cmd.paths[1][0], &cmd.paths[2][0]);
    delete model;
    fflush(stdout);
    return ok ? 0 : 1;
}
