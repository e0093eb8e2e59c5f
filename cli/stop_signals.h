#ifndef BRISKO_CLI_STOP_SIGNALS_H
#define BRISKO_CLI_STOP_SIGNALS_H

// SIGINT and SIGTERM during a training job: the handler only records the
// signal in a flag the library polls at its safe points, so the job ends
// there, removes its work files and keeps the old model.

// Installs the handlers; the flag is nonzero (the signal number) once one
// of the signals has arrived.
const volatile int* catch_stop_signals();

// The exit status for a job ended by the signal: 128 + its number.
int stopped_exit_status();

#endif
