// C interface: model compaction.
#include <new>

#include "interface/api_handles.h"
#include "interface/api_memory.h"
#include "modelfile/model_compact.h"
#include "platform/messages.h"

extern "C" {

brisko_status brisko_model_compact(const brisko_model* model, brisko_model** out) {
    if (!model || !out) return api_fail(BRISKO_ERROR_ARGUMENT, "brisko_model_compact: null argument");
    *out = nullptr;
    brisko_status status;
    // The const is cast away because api_model_bytes may have to fill the model's byte cache,
    // which it does under the model's own lock.
    const std::string* bytes = api_model_bytes(const_cast<brisko_model&>(*model), status);
    if (!bytes) return status;
    return guard_memory_quietly("compacting the model", [&] {
        std::string compacted;
        if (!model->crf.trie || !model_ends_in_trie(*bytes, *model->crf.trie))
            return api_fail(BRISKO_ERROR_INPUT, "can not compact the model: the model does not end in its trie");
        // A false return is reported as a shortage of memory: the guard around this job turns the
        // exception into BRISKO_ERROR_MEMORY.
        if (!compact_model_bytes(*bytes, *model->crf.trie, compacted)) throw std::bad_alloc();
        brisko_status made = BRISKO_OK;
        scoped_message_sink quiet(discard_messages, nullptr);
        *out = api_model_from_bytes(compacted, "(compacted model)", made);
        // The load has set `made` and the last error; when it failed, `*out` is null.
        return made;
    });
}

}  // extern "C"
