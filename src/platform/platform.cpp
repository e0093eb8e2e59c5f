/*
 * Wraps the POSIX calls for threads, time, files and process exit. A thread handle is a
 * heap-allocated pthread_t: start_thread makes it, wait_thread joins through it and close_thread
 * frees it, in that order. With BRISKO_HOSTED defined, the console functions return null and
 * ending the process is handed to brisko_host_exit.
 */
#include "platform/platform.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>

namespace platform {

namespace {
struct start_record {
    unsigned (*routine)(void*);
    void* arg;
};

void* trampoline(void* p) {
    // The new thread owns the record: it copies and frees it before the routine runs, and drops
    // the routine's result.
    start_record rec = *static_cast<start_record*>(p);
    delete static_cast<start_record*>(p);
    rec.routine(rec.arg);
    return nullptr;
}
}  // namespace

thread_handle start_thread(unsigned (*routine)(void*), void* arg) {
    pthread_t* tid = new (std::nothrow) pthread_t;
    start_record* rec = new (std::nothrow) start_record{routine, arg};
    // Once pthread_create succeeds, the trampoline frees rec; on failure no thread took it, so
    // both allocations are freed here, where deleting a null is harmless.
    if (!tid || !rec || pthread_create(tid, nullptr, trampoline, rec) != 0) {
        delete tid;
        delete rec;
        return nullptr;
    }
    return tid;
}

void wait_thread(thread_handle handle) {
    if (handle) pthread_join(*static_cast<pthread_t*>(handle), nullptr);
}

void close_thread(thread_handle handle) { delete static_cast<pthread_t*>(handle); }

long long clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool file_exists(const char* path) { return access(path, F_OK) == 0; }

void file_remove(const char* path) {
    if (file_exists(path)) unlink(path);
}

bool stamp_file(const char* path, file_stamp& stamp) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    stamp.size = (long long)st.st_size;
    // 2 s and 5 ns give 2000000005.
    stamp.modified_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

bool make_private_dir(std::string& path) {
    const char* base = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the X's in place.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brisko-XXXXXX";
    if (!mkdtemp(&pattern[0])) return false;
    path = pattern;
    return true;
}

void remove_dir(const char* path) { rmdir(path); }

#ifdef BRISKO_HOSTED
FILE* standard_output() {
    errno = EBADF;
    return nullptr;
}
FILE* progress_terminal() { return nullptr; }
}  // namespace platform
extern "C" [[noreturn]] void brisko_host_exit(int status);
namespace platform {
void end_process(int status) { brisko_host_exit(status); }
#else
FILE* standard_output() { return stdout; }
FILE* progress_terminal() { return isatty(fileno(stderr)) ? stderr : nullptr; }
void end_process(int status) { exit(status); }
#endif

}  // namespace platform
