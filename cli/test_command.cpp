// brisko-crf test: loads a model and runs the test driver, with exit status
// 1 when the model, the test file or the result file cannot be used.
#include <cstdio>
#include <string>

#include "brisko_crf.h"
#include "commands.h"
#include "options.h"

namespace {

// A directory opens but cannot be read; one read tells them apart.
bool can_read(const std::string& path) {
    FILE* fp = fopen(path.c_str(), "r");
    if (!fp) return false;
    fgetc(fp);
    bool ok = !ferror(fp);
    fclose(fp);
    return ok;
}

// Opens for appending so that an existing file is not truncated before the
// test file is known to be readable; the driver truncates it itself.
bool can_write(const std::string& path) {
    FILE* fp = fopen(path.c_str(), "a");
    if (fp) fclose(fp);
    return fp != nullptr;
}

}  // namespace

int run_test(int argc, char** argv) {
    parsed_command cmd;
    std::string error;
    if (!parse_command(command_test, argc, argv, 2, cmd, error)) return usage_error(command_test, error);
    if (cmd.help) {
        print_help(command_test, stdout);
        return 0;
    }
    if (cmd.version) {
        print_version(stdout);
        return 0;
    }
    if (cmd.paths.size() != 3)
        return usage_error(command_test, cmd.paths.size() < 3 ? "test needs MODEL, TEST and RESULT"
                                                              : "too many arguments: " + cmd.paths[3]);
    const std::string& model_path = cmd.paths[0];
    const std::string& test_path = cmd.paths[1];
    const std::string& result_path = cmd.paths[2];

    brisko_tag_options options = brisko_tag_options_default();
    options.gold_column = 1;
    for (const auto& s : cmd.settings) brisko_tag_options_set(&options, s.first, s.second.c_str());
    int status = 1;
    brisko_model* model = nullptr;
    if (brisko_model_load(model_path.c_str(), &model) == BRISKO_OK) {
        // The driver reports a missing test file or an unwritable result
        // file itself; a test path that opens but cannot be read (a folder)
        // is found here.
        bool ok = can_read(test_path) && can_write(result_path);
        bool done = brisko_test_file(model, test_path.c_str(), result_path.c_str(), &options, nullptr) == BRISKO_OK;
        status = ok && done ? 0 : 1;
    }
    brisko_model_free(model);
    fflush(stdout);
    return status;
}
