#ifndef BRISKO_CLI_STREAMS_H
#define BRISKO_CLI_STREAMS_H

#include <string>

// Whether `path` is "-" or names the file standard output writes to.
bool names_stdout(const std::string& path);

// Whether `path` is "-" or a pipe, terminal or other stream that can be read
// only once.
bool names_stream(const std::string& path);

// Sends the library's messages on this thread to standard error.
void messages_to_stderr();

// Flushes standard output: `status`, or 1 with a message on standard error
// when what was written to it is lost (a full disk, a closed pipe).
int finish_stdout(int status);

#endif
