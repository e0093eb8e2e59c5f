#include "platform/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#ifdef BRISKO_HOSTED
// A host that compiles the library into itself (the R package) takes the
// text that has no sink into its own console instead of standard output.
extern "C" void brisko_host_console(const char* text);
#endif

namespace {

// Text without a sink: the host's console, or standard output.
void write_console(const char* text) {
#ifdef BRISKO_HOSTED
    brisko_host_console(text);
#else
    fputs(text, stdout);
#endif
}

thread_local message_sink current_sink = nullptr;  // null: standard output
thread_local void* current_data = nullptr;
thread_local std::string open_line;  // text said since the last line end
thread_local std::string last_line;  // the last complete non-empty line

// Keeps the last complete line of what was said, for error reports.
void remember(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p != '\n') {
            open_line += *p;
        } else {
            if (!open_line.empty()) last_line.swap(open_line);
            open_line.clear();
        }
    }
}

void deliver(const char* text) {
    remember(text);
    if (current_sink)
        current_sink(current_data, text);
    else
        write_console(text);
}

}  // namespace

void say(const char* format, ...) {
    // Most messages are one short line; longer ones get a buffer of their size.
    char small[512];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int needed = vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (needed >= 0 && (size_t)needed < sizeof(small)) {
        deliver(small);
    } else if (needed >= 0) {
        std::vector<char> text((size_t)needed + 1);  // [needed + 1] the whole message
        vsnprintf(text.data(), text.size(), format, again);
        deliver(text.data());
    }
    va_end(again);
}

void discard_messages(void*, const char*) {}

void say_flush() {
#ifndef BRISKO_HOSTED
    if (!current_sink) fflush(stdout);
#endif
}

void say_line_end() {
    if (!open_line.empty()) deliver("\n");
}

const char* last_said_line() { return last_line.c_str(); }

void set_message_sink(message_sink sink, void* data) {
    current_sink = sink;
    current_data = data;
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
