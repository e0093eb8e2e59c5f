#ifndef BRISKO_CLI_MPI_RANKS_H
#define BRISKO_CLI_MPI_RANKS_H

#include "brisko_crf.h"

// Training across MPI processes. Built with MPI and started by mpirun, the
// learn command joins the MPI job: every rank trains its share, rank 0
// prints and writes the model, the other ranks print nothing. Otherwise
// (no MPI in the build, or started without mpirun) the process is alone.

// Joins the MPI job when started by mpirun; the group of its processes, or
// null when there are fewer than two.
const brisko_ranks* join_ranks(int* argc, char*** argv);

// Leaves the MPI job with the command's exit status. A failed rank leaves
// without finalising, so that mpirun ends the others at once instead of
// letting them wait for it.
int leave_ranks(int status);

#endif
