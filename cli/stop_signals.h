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

// The number of the signal that has arrived, or 0: for waits outside the
// library (the sums across MPI processes) that must end at once.
int stop_signal_number();

// From the next stop signal on, standard output is thrown away: for a
// process whose output a launcher forwards and stops reading when it ends
// the job (mpirun forwards rank 0's through a terminal of a few kilobytes),
// so that the job never blocks on a write that nobody will read.
void drop_output_on_stop();

#endif
