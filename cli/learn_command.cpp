// brisko-crf learn: trains a model through the library's C interface, as any
// host does; a failed job gives exit status 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "brisko_crf.h"
#include "commands.h"
#include "learn_notes.h"
#include "mpi_ranks.h"
#include "options.h"
#include "streams.h"
#include "stop_signals.h"

int run_learn(int argc, char** argv, const brisko_ranks* ranks) {
    parsed_command cmd;
    int started = parse_or_finish(command_learn, argc, argv, cmd);
    if (started >= 0) return started;
    // CRFsuite data brings its own templates: TEMPLATE is left out.
    const bool crfsuite = crfsuite_data(cmd);
    started = crfsuite ? check_paths(command_learn, cmd, 2, "learn --format crfsuite needs TRAIN and MODEL")
                       : check_paths(command_learn, cmd, 3, "learn needs TEMPLATE, TRAIN and MODEL");
    if (started >= 0) return started;
    if (crfsuite) cmd.paths.insert(cmd.paths.begin(), std::string());
    for (const auto& t : cmd.texts) {
        std::string error;
        if (std::string(t.first) == "rank-timeout" && !set_rank_timeout(t.second, error))
            return usage_error(command_learn, error);
    }

    // Training reads the corpus twice (labels first, then features).
    if (names_stream(cmd.paths[1])) {
        printf("can not train from standard input or a pipe: %s (the corpus is read twice; save it to a file)\n",
               cmd.paths[1].c_str());
        return finish_stdout(1);
    }
    print_learn_notes(cmd);
    brisko_trainer* trainer = nullptr;
    brisko_model* init = nullptr;
    bool ok = brisko_trainer_new(&trainer) == BRISKO_OK;
    for (const auto& t : cmd.texts)
        if (std::string(t.first) == "holdout") ok = ok && brisko_trainer_holdout(trainer, t.second.c_str()) == BRISKO_OK;
    for (const auto& t : cmd.texts)
        if (std::string(t.first) == "init")
            ok = ok && brisko_model_load(t.second.c_str(), &init) == BRISKO_OK &&
                 brisko_trainer_start_from(trainer, init) == BRISKO_OK;
    // --compact is done here after training, from the full file, so that its
    // line can give both sizes; the library is asked for the full file.
    for (const auto& s : cmd.settings)
        if (std::string(s.first) != "compact")
            ok = ok && brisko_trainer_set(trainer, s.first, s.second.c_str()) == BRISKO_OK;
    if (!crfsuite) ok = ok && brisko_trainer_templates_file(trainer, cmd.paths[0].c_str()) == BRISKO_OK;
    ok = ok && brisko_trainer_corpus_file(trainer, cmd.paths[1].c_str()) == BRISKO_OK &&
         brisko_trainer_set_stop_flag(trainer, catch_stop_signals()) == BRISKO_OK &&
         brisko_trainer_set_ranks(trainer, ranks) == BRISKO_OK;
    const brisko_status trained = ok ? brisko_trainer_train_file(trainer, cmd.paths[2].c_str()) : BRISKO_ERROR_ARGUMENT;
    brisko_trainer_free(trainer);
    brisko_model_free(init);
    if (trained == BRISKO_STOPPED) {
        fflush(stdout);
        return stopped_exit_status();
    }
    ok = ok && trained == BRISKO_OK;
    bool compact = false;
    for (const auto& s : cmd.settings)
        if (std::string(s.first) == "compact") compact = atoi(s.second.c_str()) != 0;
    if (ok && compact) ok = compact_model_file(cmd.paths[2], cmd.paths[2]);
    return finish_stdout(ok ? 0 : 1);
}
