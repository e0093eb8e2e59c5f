#ifndef BRISKO_TESTS_SUPPORT_MPI_H
#define BRISKO_TESTS_SUPPORT_MPI_H

#include <string>

// The mpirun the build found, or nullptr in a build without MPI (or a
// sanitized one).
extern const char* const mpiexec;

#define SKIP_WITHOUT_MPI() \
    if (!mpiexec) GTEST_SKIP() << "built without MPI"

// The start of a shell command that runs what follows on `ranks` ranks:
// mpirun as root, on one machine with more ranks than cores, over shared
// memory, ended after `bound` seconds whatever happens (status 124 then).
std::string mpirun(int ranks, int bound = 60);

#endif
