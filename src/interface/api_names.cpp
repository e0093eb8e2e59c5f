// The evened-out names of the C interface and the status texts. The new
// names forward to the functions under their old names, which stay exported
// for hosts built against the previous header.
#include "brisko_crf.h"

extern "C" {

const char* brisko_status_text(brisko_status status) {
    switch (status) {
    case BRISKO_OK: return "ok";
    case BRISKO_ERROR_ARGUMENT: return "bad argument";
    case BRISKO_ERROR_FILE: return "file error";
    case BRISKO_ERROR_INPUT: return "unusable input";
    case BRISKO_ERROR_TRAINING: return "training failed";
    case BRISKO_ERROR_MEMORY: return "out of memory";
    case BRISKO_STOPPED: return "stopped";
    }
    return "unknown status";
}

brisko_status brisko_tagger_tag(brisko_tagger* tagger, const char* const* cells, size_t rows, size_t columns,
                                const brisko_tag_options* options) {
    return brisko_tag(tagger, cells, rows, columns, options);
}

brisko_status brisko_trainer_set_holdout(brisko_trainer* trainer, const char* path) {
    return brisko_trainer_holdout(trainer, path);
}

brisko_status brisko_trainer_set_message_sink(brisko_trainer* trainer, brisko_message_sink sink, void* data) {
    return brisko_trainer_set_messages(trainer, sink, data);
}

}  // extern "C"
