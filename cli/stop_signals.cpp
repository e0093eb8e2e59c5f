#include "stop_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace {

// The number of the signal that arrived, or 0. Written only by the handler.
volatile int stop_signal = 0;

// Where standard output goes once a stop signal has arrived, or -1: it stays.
// Read by the handler.
volatile sig_atomic_t output_after_stop = -1;

// dup2 is safe in a handler; a write blocked on the old standard output is
// restarted (SA_RESTART) on the new one and completes. errno is kept: the
// interrupted code may be about to read it after a failed call.
void record_signal(int signo) {
    const int saved_errno = errno;
    stop_signal = signo;
    if (output_after_stop >= 0) dup2(output_after_stop, 1);
    errno = saved_errno;
}

}  // namespace

const volatile int* catch_stop_signals() {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = record_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // reads and writes go on; the job stops at its next safe point
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return &stop_signal;
}

int stopped_exit_status() { return 128 + stop_signal; }

int stop_signal_number() { return stop_signal; }

void drop_output_on_stop() {
    if (output_after_stop < 0) output_after_stop = open("/dev/null", O_WRONLY | O_CLOEXEC);
}
