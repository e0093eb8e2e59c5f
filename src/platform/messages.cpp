#include "platform/messages.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

thread_local message_sink current_sink = nullptr;  // null: standard output
thread_local void* current_data = nullptr;

}  // namespace

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!current_sink) {
        vprintf(format, args);
        va_end(args);
        return;
    }
    // Most messages are one short line; longer ones get a buffer of their size.
    char small[512];
    va_list again;
    va_copy(again, args);
    int needed = vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        return;
    }
    if ((size_t)needed < sizeof(small)) {
        va_end(again);
        current_sink(current_data, small);
        return;
    }
    std::vector<char> text((size_t)needed + 1);  // [needed + 1] the whole message
    vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    current_sink(current_data, text.data());
}

void say_flush() {
    if (!current_sink) say_flush();
}

scoped_message_sink::scoped_message_sink(message_sink sink, void* data)
    : previous_sink(current_sink), previous_data(current_data) {
    current_sink = sink;
    current_data = data;
}

scoped_message_sink::~scoped_message_sink() {
    current_sink = previous_sink;
    current_data = previous_data;
}
