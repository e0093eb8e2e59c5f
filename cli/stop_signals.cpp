#include "stop_signals.h"

#include <signal.h>
#include <string.h>

namespace {

// The number of the signal that arrived, or 0. Written only by the handler.
volatile int stop_signal = 0;

void record_signal(int signo) { stop_signal = signo; }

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
