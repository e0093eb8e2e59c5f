#ifndef BRISKO_INTERFACE_API_MEMORY_H
#define BRISKO_INTERFACE_API_MEMORY_H

#include <new>
#include <string>

#include "interface/api_handles.h"
#include "platform/messages.h"

// The message of a call that ran out of memory while `doing` something.
inline std::string memory_message(const char* doing) {
    return std::string("can not allocate memory while ") + doing + ": out of memory";
}

// Runs job() (which returns a brisko_status) so that running out of memory
// anywhere inside it ends the call with BRISKO_ERROR_MEMORY and a message
// instead of an abort. Everything the job owns is released on the way out,
// which removes a training job's work folder.
template <class F>
brisko_status guard_memory(const char* doing, F job) {
    try {
        return job();
    } catch (const std::bad_alloc&) {
        say_line_end();  // progress dots stay out of the message
        say("%s\n", memory_message(doing).c_str());
        return api_fail(BRISKO_ERROR_MEMORY, last_said_line());
    }
}

// The same for a call that prints nothing of its own (reading a model's
// bytes or features, compacting): the message is only the last error.
template <class F>
brisko_status guard_memory_quietly(const char* doing, F job) {
    try {
        return job();
    } catch (const std::bad_alloc&) {
        return api_fail(BRISKO_ERROR_MEMORY, memory_message(doing));
    }
}

#endif
