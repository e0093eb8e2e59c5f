// brisko-crf learn: trains a model through the library's C interface, as any
// host does; a failed job gives exit status 1.
#include <cstdio>
#include <string>

#include "brisko_crf.h"
#include "commands.h"
#include "options.h"
#include "stop_signals.h"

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

    brisko_trainer* trainer = nullptr;
    bool ok = brisko_trainer_new(&trainer) == BRISKO_OK;
    for (const auto& s : cmd.settings)
        ok = ok && brisko_trainer_set(trainer, s.first, s.second.c_str()) == BRISKO_OK;
    ok = ok && brisko_trainer_templates_file(trainer, cmd.paths[0].c_str()) == BRISKO_OK &&
         brisko_trainer_corpus_file(trainer, cmd.paths[1].c_str()) == BRISKO_OK &&
         brisko_trainer_set_stop_flag(trainer, catch_stop_signals()) == BRISKO_OK;
    const brisko_status trained = ok ? brisko_trainer_train_file(trainer, cmd.paths[2].c_str()) : BRISKO_ERROR_ARGUMENT;
    brisko_trainer_free(trainer);
    fflush(stdout);
    if (trained == BRISKO_STOPPED) return stopped_exit_status();
    return trained == BRISKO_OK ? 0 : 1;
}
