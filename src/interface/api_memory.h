#ifndef BRISKO_INTERFACE_API_MEMORY_H
#define BRISKO_INTERFACE_API_MEMORY_H

#include <new>

#include "interface/api_handles.h"
#include "platform/messages.h"

// Runs job() (which returns a brisko_status) so that running out of memory
// anywhere inside it ends the call with BRISKO_ERROR_MEMORY and a message
// instead of an abort. Everything the job owns is released on the way out,
// which removes a training job's work folder.
template <class F>
brisko_status guard_memory(const char* doing, F job) {
    try {
        return job();
    } catch (const std::bad_alloc&) {
        say("can not allocate memory while %s: out of memory\n", doing);
        return api_fail(BRISKO_ERROR_MEMORY, last_said_line());
    }
}

#endif
