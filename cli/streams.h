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

// Sends the library's messages on this thread to standard error, except the
// last piece said, which is held back until release_report: a run that
// prints a report prints it last, in one piece, so that it alone can go to
// standard output.
void messages_to_stderr_but_report();
// Writes the piece held back to standard output when `ok`, else to
// standard error (a failed run's last words are not a report).
void release_report(bool ok);

// Flushes standard output: `status`, or 1 with a message on standard error
// when what was written to it is lost (a full disk, a closed pipe).
int finish_stdout(int status);

#endif
