/*
 * Builds the shell prefix for tests that start MPI ranks; mpirun makes a std::string from mpiexec,
 * so mpiexec must not be null.
 */
#include "support/mpi.h"

#ifdef BRISKO_MPIEXEC
const char* const mpiexec = BRISKO_MPIEXEC;
#else
const char* const mpiexec = nullptr;
#endif

std::string mpirun(int ranks, int bound) {
    return "OMPI_MCA_btl_vader_single_copy_mechanism=none OMPI_MCA_rmaps_base_oversubscribe=1 timeout -k 5 " +
           std::to_string(bound) + " '" + std::string(mpiexec) +
           "' --allow-run-as-root --oversubscribe --mca btl self,vader -np " + std::to_string(ranks) + " ";
}
