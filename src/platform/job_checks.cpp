#include "platform/job_checks.h"

#include <string>

#include "platform/file_checks.h"
#include "platform/messages.h"
#include "platform/platform.h"

namespace {

bool is_stream(const char* path) { return path && path[0] == '-' && path[1] == '\0'; }

bool given(const char* path) { return path && *path; }

// An empty path names no file: refused before it is used as one.
bool not_empty(const char* kind, const char* path) {
    if (!path || *path) return true;
    say("%s: the path is empty\n", kind);
    return false;
}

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

// An output that would replace one of the job's inputs. "-" is a standard
// stream: as an output never a file another path could name; as an input
// the file standard input reads, when it is one.
bool output_apart(const char* output_kind, const char* output, const char* input_kind, const char* input) {
    if (!given(input) || is_stream(output)) return true;
    if (is_stream(input)) {
        if (!platform::is_standard_input(output)) return true;
        say("%s: %s is the %s (standard input): refusing to overwrite an input\n", output_kind, output, input_kind);
        return false;
    }
    if (!platform::same_file(output, input)) return true;
    say("%s: %s is the %s: refusing to overwrite an input\n", output_kind, output, input_kind);
    return false;
}

}  // namespace

bool training_paths_usable(const training_paths& paths, std::string& model_target) {
    const char* model = paths.model;
    if (!not_empty("model file", model) || !not_empty("template file", paths.templates) ||
        !not_empty("training file", paths.corpus))
        return false;
    if (!output_apart("model file", model, "template file", paths.templates) ||
        !output_apart("model file", model, "training file", paths.corpus) ||
        !output_apart("model file", model, "holdout file", paths.holdout) ||
        !output_apart("model file", model, "starting model", paths.init_model))
        return false;
    if (!input_readable("template file", paths.templates) || !input_readable("training file", paths.corpus) ||
        (given(paths.holdout) && !input_readable("holdout file", paths.holdout)))
        return false;
    std::string why = platform::output_target(model, model_target);
    if (why.empty()) return true;
    say("can not write model file: %s (%s)\n", model, why.c_str());
    return false;
}

bool test_paths_usable(const char* model_path, const char* test_path, const char* result_path) {
    if (!not_empty("key_file", test_path) || !not_empty("result_file", result_path)) return false;
    if (!output_apart("result_file", result_path, "model file", model_path) ||
        !output_apart("result_file", result_path, "key_file", test_path))
        return false;
    // A result is put in place by a rename, which would replace a special
    // file with a regular one. A folder or a missing folder keeps the
    // driver's own message.
    const std::string special = is_stream(result_path) ? "" : platform::special_output(result_path);
    if (!special.empty()) {
        say("can not write result_file: %s (%s)\n", result_path, special.c_str());
        return false;
    }
    // A missing test file keeps the driver's own message.
    if (is_stream(test_path) || !platform::file_exists(test_path)) return true;
    std::string why = platform::read_failure(test_path);
    if (why.empty()) return true;
    say("can not read key_file: %s (%s)\n", test_path, why.c_str());
    return false;
}
