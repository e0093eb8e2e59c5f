#ifndef BRISKO_PLATFORM_PLATFORM_H
#define BRISKO_PLATFORM_PLATFORM_H

// The few operating-system services the toolkit needs: threads that are
// started, waited for and closed; a wall clock in milliseconds; and the
// existence test and removal of scratch files in the working directory.

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// Opaque handle of a started thread; null when the start failed.
typedef void* thread_handle;

// Starts routine(arg) on a new thread with the default stack size.
// Returns null when the thread could not be created.
thread_handle start_thread(unsigned (*routine)(void*), void* arg);

// Waits without time limit until the thread has ended.
void wait_thread(thread_handle handle);

// Releases the handle; the thread must have been waited for.
void close_thread(thread_handle handle);

// Wall-clock milliseconds from an arbitrary fixed origin (monotonic).
long long clock_ms();

// True when a file of that name exists.
bool file_exists(const char* path);

// Removes the file; silent when it is absent.
void file_remove(const char* path);

// What tells one version of a file from another: its size and the time it
// was last written. False when the file cannot be examined.
struct file_stamp {
    long long size = -1;
    long long modified_ns = -1;
    bool operator==(const file_stamp& o) const { return size == o.size && modified_ns == o.modified_ns; }
};
bool stamp_file(const char* path, file_stamp& stamp);

// Makes a new, empty folder only this user can use, under TMPDIR (or /tmp),
// and gives its path. False when it cannot be made.
bool make_private_dir(std::string& path);

// Removes an empty folder; silent when it is absent.
void remove_dir(const char* path);

// The process's standard output for a result path "-", or null in a host
// that compiles the library in (BRISKO_HOSTED): its console is not a file.
FILE* standard_output();

// Standard error when it is a terminal, for progress that only a person
// watching needs; null when it is a file or a pipe (so that scripts and
// tests see no progress), and in a host that compiles the library in.
FILE* progress_terminal();

// Ends the process with status: the four entry points do where the
// optimiser or the feature trie cannot be allocated. A host that compiles
// the library in (BRISKO_HOSTED) takes this over instead.
[[noreturn]] void end_process(int status);

}  // namespace platform

#endif
