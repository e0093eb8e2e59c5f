#ifndef BRISKO_CLI_MPI_RANKS_H
#define BRISKO_CLI_MPI_RANKS_H

#include <string>

#include "brisko_crf.h"

// Training across MPI processes. Built with MPI and started by mpirun, the
// learn command joins the MPI job: every rank trains its share, rank 0
// prints and writes the model, the other ranks print nothing but the reason
// they failed. Otherwise (no MPI in the build, or started without mpirun)
// the process is alone.

// Seconds a sum across the processes waits for the others before the job
// ends (-T/--rank-timeout): long enough for the slowest rank to catch up
// with an iteration over a large share, short enough that a stopped or lost
// process does not hold the job for ever.
#define RANK_TIMEOUT_DEFAULT 600

// Joins the MPI job when started by mpirun; the group of its processes, or
// null when there are fewer than two.
const brisko_ranks* join_ranks(int* argc, char*** argv);

// Sets the wait of the sums from the text of -T/--rank-timeout (seconds,
// more than 0). False, with the reason in `error`, when it is not such a
// number. Without MPI the value is checked all the same.
bool set_rank_timeout(const std::string& text, std::string& error);

// Leaves the MPI job with the command's exit status. A rank that ends with
// a failure prints the reason on standard error with its rank number (one
// ended by a stop signal, which signal) and leaves without finalising, so
// that mpirun ends the others at once instead of letting them wait for it.
int leave_ranks(int status);

#endif
