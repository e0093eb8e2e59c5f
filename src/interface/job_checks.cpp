#include "interface/job_checks.h"

#include <string>

#include "platform/file_checks.h"
#include "platform/messages.h"
#include "platform/platform.h"

namespace {

bool is_stream(const char* path) { return path && path[0] == '-' && path[1] == '\0'; }

// "not found" only for a file that does not exist; any other reason is named.
bool input_readable(const char* kind, const char* path) {
    if (!path) return true;
    if (!platform::file_exists(path)) {
        say("%s: %s not found\n", kind, path);
        return false;
    }
    std::string why = platform::read_failure(path);
    if (why.empty()) return true;
    say("can not read %s: %s (%s)\n", kind, path, why.c_str());
    return false;
}

// An output that would replace one of the job's inputs.
// "-" is a standard stream (input for a test file, output for a result),
// never a file another path could name.
bool output_apart(const char* output_kind, const char* output, const char* input_kind, const char* input) {
    if (!input || is_stream(output) || is_stream(input) || !platform::same_file(output, input)) return true;
    say("%s: %s is the %s: refusing to overwrite an input\n", output_kind, output, input_kind);
    return false;
}

}  // namespace

bool training_paths_usable(const char* templates_path, const char* corpus_path, const char* model_path) {
    if (!output_apart("model file", model_path, "template file", templates_path) ||
        !output_apart("model file", model_path, "training file", corpus_path))
        return false;
    if (!input_readable("template file", templates_path) || !input_readable("training file", corpus_path))
        return false;
    std::string why = platform::write_failure(model_path);
    if (why.empty()) return true;
    say("can not write model file: %s (%s)\n", model_path, why.c_str());
    return false;
}

bool test_paths_usable(const char* model_path, const char* test_path, const char* result_path) {
    if (!output_apart("result_file", result_path, "model file", model_path) ||
        !output_apart("result_file", result_path, "key_file", test_path))
        return false;
    // A missing test file keeps the driver's own message.
    if (is_stream(test_path) || !platform::file_exists(test_path)) return true;
    std::string why = platform::read_failure(test_path);
    if (why.empty()) return true;
    say("can not read key_file: %s (%s)\n", test_path, why.c_str());
    return false;
}
