// brisko-crf compact, and learn --compact: rewrites a model file compacted.
#include <cstdio>
#include <string>

#include "brisko_crf.h"
#include "commands.h"
#include "options.h"
#include "streams.h"

bool compact_model_file(const std::string& in, const std::string& out) {
    brisko_model* model = nullptr;
    brisko_model* compacted = nullptr;
    const void* bytes;
    size_t before = 0, after = 0;
    // The chain ends at the first step that fails. Saving comes last, so an earlier failure leaves
    // `out` untouched, which matters when it names the same file as `in`. Both byte calls share
    // `bytes`, since only the sizes are used.
    bool ok = brisko_model_load(in.c_str(), &model) == BRISKO_OK &&
              brisko_model_bytes(model, &bytes, &before) == BRISKO_OK &&
              brisko_model_compact(model, &compacted) == BRISKO_OK &&
              brisko_model_bytes(compacted, &bytes, &after) == BRISKO_OK &&
              brisko_model_save(compacted, out.c_str()) == BRISKO_OK;
    if (ok) printf("model compacted: %s (%zu bytes) -> %s (%zu bytes)\n", in.c_str(), before, out.c_str(), after);
    else if (model) printf("%s\n", brisko_last_error());
    brisko_model_free(compacted);
    brisko_model_free(model);
    return ok;
}

int run_compact(int argc, char** argv) {
    parsed_command cmd;
    const int status = start_command(command_compact, argc, argv, 2, "compact needs IN and OUT", cmd);
    // A status of 0 or more is already the exit status; a negative one means the command line was
    // accepted and the paths can be used.
    if (status >= 0) return status;
    return finish_stdout(compact_model_file(cmd.paths[0], cmd.paths[1]) ? 0 : 1);
}
