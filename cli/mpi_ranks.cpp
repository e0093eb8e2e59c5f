// The MPI process group of the learn command (compiled to stubs without MPI).
#include "mpi_ranks.h"

#ifdef BRISKO_MPI

#include <mpi.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct mpi_group {
    brisko_ranks ranks;
    std::vector<double> incoming;  // [count of the largest sum] a partner's partial sums
    bool joined = false;
    double sum_seconds = 0.0;  // spent in tree_sum, waiting for the other ranks included
    long long sums = 0;        // calls of tree_sum
};

mpi_group group;

// Messages of at most this many doubles: MPI counts are ints.
const size_t chunk = (size_t)INT_MAX / 2;

void send_values(const double* v, size_t n, int to) {
    for (size_t at = 0; at < n; at += chunk)
        MPI_Send(v + at, (int)(n - at < chunk ? n - at : chunk), MPI_DOUBLE, to, 0, MPI_COMM_WORLD);
}

void receive_values(double* v, size_t n, int from) {
    for (size_t at = 0; at < n; at += chunk)
        MPI_Recv(v + at, (int)(n - at < chunk ? n - at : chunk), MPI_DOUBLE, from, 0, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
}

void broadcast_values(double* v, size_t n) {
    for (size_t at = 0; at < n; at += chunk)
        MPI_Bcast(v + at, (int)(n - at < chunk ? n - at : chunk), MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

// A binary tree of fixed pairs: in round s, rank r (r mod 2^(s+1) == 0)
// adds the partial sums of rank r + 2^s to its own, entry by entry, so the
// result on rank 0 does not depend on the MPI library's own reduction
// order. Rank 0 then broadcasts it: the same bits on every rank.
int tree_sum(void* data, double* values, size_t count) {
    mpi_group& g = *static_cast<mpi_group*>(data);
    const double start = MPI_Wtime();
    const int rank = g.ranks.rank, size = g.ranks.size;
    if (g.incoming.size() < count) g.incoming.resize(count);
    for (int step = 1; step < size; step *= 2) {
        if (rank % (2 * step) == step) {
            send_values(values, count, rank - step);
            break;
        }
        if (rank % (2 * step) == 0 && rank + step < size) {
            receive_values(g.incoming.data(), count, rank + step);
            for (size_t j = 0; j < count; ++j) values[j] += g.incoming[j];
        }
    }
    broadcast_values(values, count);
    g.sum_seconds += MPI_Wtime() - start;
    ++g.sums;
    return 1;
}

// Every rank's value equal: its minimum and maximum over the ranks agree.
int same_value(void*, unsigned long long value) {
    unsigned long long low = 0, high = 0;
    MPI_Allreduce(&value, &low, 1, MPI_UNSIGNED_LONG_LONG, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(&value, &high, 1, MPI_UNSIGNED_LONG_LONG, MPI_MAX, MPI_COMM_WORLD);
    return low == high;
}

// Open MPI's and other launchers' variables for the size of the job.
bool started_by_mpirun() {
    return getenv("OMPI_COMM_WORLD_SIZE") || getenv("PMIX_RANK") || getenv("PMI_SIZE");
}

}  // namespace

const brisko_ranks* join_ranks(int* argc, char*** argv) {
    if (!started_by_mpirun()) return nullptr;
    MPI_Init(argc, argv);
    group.joined = true;
    MPI_Comm_rank(MPI_COMM_WORLD, &group.ranks.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &group.ranks.size);
    if (group.ranks.size < 2) return nullptr;
    group.ranks.sum = tree_sum;
    group.ranks.same = same_value;
    group.ranks.data = &group;
    // Rank 0 alone prints the transcript.
    if (group.ranks.rank != 0 && !freopen("/dev/null", "w", stdout)) return nullptr;
    return &group.ranks;
}

int leave_ranks(int status) {
    if (!group.joined || status != 0) return status;
    if (group.ranks.rank == 0 && group.ranks.size > 1)
        printf("sums across %d ranks: %lld in %.3f s\n", group.ranks.size, group.sums, group.sum_seconds);
    fflush(stdout);
    MPI_Finalize();
    return status;
}

#else

const brisko_ranks* join_ranks(int*, char***) { return nullptr; }

int leave_ranks(int status) { return status; }

#endif
