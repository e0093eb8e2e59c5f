#ifndef BRISKO_PLATFORM_MESSAGES_H
#define BRISKO_PLATFORM_MESSAGES_H

// Where the library's progress and error messages go. Every thread has a
// current sink; without one, messages go to standard output, as printf would
// write them. A host installs its own sink for the length of a job.

// Receives one formatted piece of text (zero-terminated, usually one line or
// part of one) and the host's data pointer.
typedef void (*message_sink)(void* data, const char* text);

// Formats like printf and hands the text to the calling thread's sink.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A sink that drops everything: for work whose messages are not news.
void discard_messages(void* data, const char* text);

// Flushes standard output when it is the sink, so that progress shows at once.
void say_flush();

// Ends the calling thread's open line (progress such as "100.. 200.. "),
// when there is one, so that the next message starts a line of its own.
void say_line_end();

// The last complete line said on the calling thread, without its line end:
// after a failed job, the message that says why.
const char* last_said_line();

// Installs a sink on the calling thread for the lifetime of the object and
// restores the previous one afterwards. A null sink means standard output.
// Sets the calling thread's sink until it is set again (null: standard output).
void set_message_sink(message_sink sink, void* data);

class scoped_message_sink {
public:
    scoped_message_sink(message_sink sink, void* data);
    ~scoped_message_sink();
    scoped_message_sink(const scoped_message_sink&) = delete;
    scoped_message_sink& operator=(const scoped_message_sink&) = delete;

private:
    message_sink previous_sink;
    void* previous_data;
};

#endif
