// C interface: model compaction.
#include "interface/api_handles.h"
#include "modelfile/model_compact.h"
#include "platform/messages.h"

extern "C" {

brisko_status brisko_model_compact(const brisko_model* model, brisko_model** out) {
    if (!model || !out) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_model_compact: null argument");
    *out = nullptr;
    const std::string* bytes = api_model_bytes(const_cast<brisko_model&>(*model));
    if (!bytes) return BRISKO_ERROR_FILE;
    std::string compacted, error;
    if (!model->crf.trie || !compact_model_bytes(*bytes, *model->crf.trie, compacted, error))
        return api_fail(BRISKO_ERROR_INPUT, "can not compact the model: " + error);
    brisko_status status = BRISKO_OK;
    scoped_message_sink quiet(discard_messages, nullptr);
    *out = api_model_from_bytes(compacted, "(compacted model)", status);
    return status;
}

}  // extern "C"
