// brisko-crf test: loads a model and runs the test driver through the C
// interface. The exit status is the run's own: 1 when the model, the test
// file or the result file cannot be used, or a write to them failed.
#include <cstdio>
#include <string>

#include "brisko_crf.h"
#include "commands.h"
#include "options.h"
#include "streams.h"

namespace {

// Every setting goes to the test options when it is one of theirs, else to
// the tagging options. --json alone asks for the report as well.
void apply_settings(const parsed_command& cmd, brisko_tag_options& tag, brisko_test_options& run) {
    for (const auto& s : cmd.settings)
        if (brisko_test_options_set(&run, s.first, s.second.c_str()) != BRISKO_OK)
            brisko_tag_options_set(&tag, s.first, s.second.c_str());
    if (run.json) run.report = 1;
}

}  // namespace

int run_test(int argc, char** argv) {
    parsed_command cmd;
    const int started = start_command(command_test, argc, argv, 3, "test needs MODEL, TEST and RESULT", cmd);
    if (started >= 0) return started;
    brisko_tag_options options = brisko_tag_options_default();
    options.gold_column = 1;
    brisko_test_options run = brisko_test_options_default();
    apply_settings(cmd, options, run);
    if (run.no_gold && run.report)
        return usage_error(command_test, "--report and --json need the gold labels: not with --no-gold");
    // The result on standard output keeps it clean of every message; so
    // does the JSON report, which is printed last. A path that names
    // standard output (/dev/stdout) is written to it directly, as "-" is:
    // the result file is otherwise moved into place by a rename.
    const bool json_alone = run.json && !names_stdout(cmd.paths[2]);
    if (names_stdout(cmd.paths[2])) {
        messages_to_stderr();
        cmd.paths[2] = "-";
    } else if (json_alone) {
        messages_to_stderr_but_report();
    }

    int status = 1;
    brisko_model* model = nullptr;
    if (brisko_model_load(cmd.paths[0].c_str(), &model) == BRISKO_OK &&
        brisko_test_run(model, cmd.paths[1].c_str(), cmd.paths[2].c_str(), &options, &run, nullptr, nullptr) ==
            BRISKO_OK)
        status = 0;
    if (json_alone) release_report(status == 0);
    brisko_model_free(model);
    return finish_stdout(status);
}
