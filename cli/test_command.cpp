// brisko-crf test: loads a model and runs the test driver, with exit status
// 1 when the model, the test file or the result file cannot be used.
#include <cstdio>
#include <string>

#include "commands.h"
#include "model/crf.h"
#include "options.h"
#include "tagging/test_driver.h"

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

    CRF* model = new CRF();
    int margin = 0, seqp = 0, nbest = 1;
    for (const auto& s : cmd.settings) {
        model->set_para(s.first, s.second.c_str());
        std::string name = s.first;
        if (name == "margin") margin = 1;
        if (name == "seqp") seqp = 1;
        if (name == "nbest") nbest = std::stoi(s.second);
    }
    int status = 1;
    if (model->load_model(const_cast<char*>(model_path.c_str()))) {
        // The driver reports a missing test file or an unwritable result
        // file itself; they only decide the exit status here.
        bool ok = can_read(test_path) && can_write(result_path);
        tag_options options;
        options.nbest = nbest;
        options.marginals = margin != 0;
        options.path_probs = seqp != 0;
        bool done = test(*model, test_path.c_str(), result_path.c_str(), options);
        status = ok && done ? 0 : 1;
    }
    delete model;
    fflush(stdout);
    return status;
}
