// The MPI process group of the learn command (compiled to stubs without MPI).
#include "mpi_ranks.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

double rank_timeout = RANK_TIMEOUT_DEFAULT;  // seconds

}  // namespace

bool set_rank_timeout(const std::string& text, std::string& error) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = strtod(s, &end);
    if (end == s || *end || errno == ERANGE || !std::isfinite(v) || v <= 0) {
        error = "-T/--rank-timeout: not a number of seconds above 0: '" + text + "'";
        return false;
    }
    rank_timeout = v;
    return true;
}

#ifdef BRISKO_MPI

#include <mpi.h>
#include <time.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "stop_signals.h"

namespace {

struct mpi_group {
    brisko_ranks ranks;
    std::vector<double> incoming;       // [count of the largest sum] a partner's partial sums
    std::vector<MPI_Request> requests;  // [chunks of the message] of the exchange waited for
    // same_value's value and complement, and their minima over the ranks:
    // here, not on its stack, as a reduction that did not complete may
    // still read and write them after it has returned.
    unsigned long long same_mine[2] = {0, 0}, same_low[2] = {0, 0};
    bool joined = false;
    // After a wait that did not complete: its requests are still pending,
    // so nothing more is exchanged and every later sum fails at once.
    bool broken = false;
    std::string failure;       // why the group broke, for the rank's last line
    double sum_seconds = 0.0;  // spent in tree_sum, waiting for the other ranks included
    long long sums = 0;        // calls of tree_sum
};

mpi_group group;

// Messages of at most this many doubles: MPI counts are ints.
const size_t chunk = (size_t)INT_MAX / 2;

// Tests of an exchange before its wait sleeps between tests, and the sleep:
// a partner that is on time answers within the first, one that is computing
// its share gets the core back.
const int busy_tests = 1000;
const long test_pause_ns = 100000;

// Waits for g.requests to complete, for at most the rank timeout, and
// returns at once when a stop signal arrives (the job then ends as stopped).
// False when the exchange did not complete: the group is broken.
// Time in which this process itself did not run (stopped, say, and
// continued) does not count.
bool wait_for_requests(mpi_group& g) {
    double last = MPI_Wtime(), deadline = last + rank_timeout;
    for (long tests = 0;; ++tests) {
        int done = 0;
        MPI_Testall((int)g.requests.size(), g.requests.data(), &done, MPI_STATUSES_IGNORE);
        if (done) return true;
        if (stop_signal_number() != 0) break;
        const double now = MPI_Wtime();
        if (now - last > 1.0) deadline += now - last;
        last = now;
        if (now > deadline) {
            char text[200];
            snprintf(text, sizeof text,
                     "no answer from the other processes for %g s: one of them is stopped, lost or far "
                     "behind (-T/--rank-timeout sets the wait)",
                     rank_timeout);
            g.failure = text;
            break;
        }
        if (tests >= busy_tests) {
            const struct timespec pause = {0, test_pause_ns};
            nanosleep(&pause, nullptr);
        }
    }
    g.broken = true;
    return false;
}

// The chunks of v[0 .. n), each posted by post(start, length, request).
template <class post_chunk>
bool exchange(mpi_group& g, double* v, size_t n, post_chunk post) {
    if (g.broken) return false;
    g.requests.clear();
    for (size_t at = 0; at < n; at += chunk) {
        g.requests.push_back(MPI_REQUEST_NULL);
        post(v + at, (int)(n - at < chunk ? n - at : chunk), &g.requests.back());
    }
    return wait_for_requests(g);
}

bool send_values(mpi_group& g, double* v, size_t n, int to) {
    return exchange(g, v, n, [to](double* at, int count, MPI_Request* r) {
        MPI_Isend(at, count, MPI_DOUBLE, to, 0, MPI_COMM_WORLD, r);
    });
}

bool receive_values(mpi_group& g, double* v, size_t n, int from) {
    return exchange(g, v, n, [from](double* at, int count, MPI_Request* r) {
        MPI_Irecv(at, count, MPI_DOUBLE, from, 0, MPI_COMM_WORLD, r);
    });
}

bool broadcast_values(mpi_group& g, double* v, size_t n) {
    return exchange(g, v, n, [](double* at, int count, MPI_Request* r) {
        MPI_Ibcast(at, count, MPI_DOUBLE, 0, MPI_COMM_WORLD, r);
    });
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
            if (!send_values(g, values, count, rank - step)) return 0;
            break;
        }
        if (rank % (2 * step) == 0 && rank + step < size) {
            if (!receive_values(g, g.incoming.data(), count, rank + step)) return 0;
            for (size_t j = 0; j < count; ++j) values[j] += g.incoming[j];
        }
    }
    if (!broadcast_values(g, values, count)) return 0;
    g.sum_seconds += MPI_Wtime() - start;
    ++g.sums;
    return 1;
}

// Every rank's value equal: its minimum and maximum over the ranks agree,
// the maximum taken as the minimum of the complements.
int same_value(void* data, unsigned long long value) {
    mpi_group& g = *static_cast<mpi_group*>(data);
    if (g.broken) return 0;
    g.same_mine[0] = value;
    g.same_mine[1] = ~value;
    g.requests.assign(1, MPI_REQUEST_NULL);
    MPI_Iallreduce(g.same_mine, g.same_low, 2, MPI_UNSIGNED_LONG_LONG, MPI_MIN, MPI_COMM_WORLD, &g.requests[0]);
    if (!wait_for_requests(g)) return 0;
    return g.same_low[0] == value && ~g.same_low[1] == value;
}

// Open MPI's and other launchers' variables for the size of the job.
bool started_by_mpirun() {
    return getenv("OMPI_COMM_WORLD_SIZE") || getenv("PMIX_RANK") || getenv("PMI_SIZE");
}

// Every rank has finished its work: a barrier under the same wait as the
// sums, since finalising would wait for a stopped rank with no bound.
bool all_ranks_done(mpi_group& g) {
    if (g.broken) return false;
    g.requests.assign(1, MPI_REQUEST_NULL);
    MPI_Ibarrier(MPI_COMM_WORLD, &g.requests[0]);
    return wait_for_requests(g);
}

// The last line of a rank that ends with `status`, on standard error.
void say_why(const mpi_group& g, int status) {
    const int rank = g.ranks.rank, size = g.ranks.size;
    if (stop_signal_number() != 0 && status == stopped_exit_status()) {
        fprintf(stderr, "brisko-crf: rank %d of %d: stopped by signal %d\n", rank, size, stop_signal_number());
        return;
    }
    std::string reason = g.failure.empty() ? brisko_last_error() : g.failure;
    if (reason.empty()) reason = "exit status " + std::to_string(status);
    fprintf(stderr, "brisko-crf: rank %d of %d: failed: %s\n", rank, size, reason.c_str());
}

// A rank ended by a stop signal, its work files removed, waits before it
// exits: when one rank of a job that mpirun is ending exits, mpirun kills
// the others at once, in the midst of removing theirs. mpirun kills the
// waiting rank a second after its SIGTERM; a stop signal that came from
// elsewhere ends the wait after a little more.
void wait_for_the_others_to_stop() {
    const struct timespec rest = {2, 0};
    nanosleep(&rest, nullptr);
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
    // mpirun stops forwarding standard output when it ends the job, with
    // SIGTERM to every rank: rank 0 must not block on its transcript then.
    drop_output_on_stop();
    // Rank 0 alone prints the transcript; the others print only why they
    // failed, on standard error.
    if (group.ranks.rank != 0 && !freopen("/dev/null", "w", stdout)) return nullptr;
    return &group.ranks;
}

int leave_ranks(int status) {
    if (!group.joined) return status;
    if (group.ranks.size < 2) {
        if (status == 0) MPI_Finalize();
        return status;
    }
    if (status == 0 && !all_ranks_done(group)) status = stop_signal_number() != 0 ? stopped_exit_status() : 1;
    if (status != 0) {
        fflush(stdout);
        say_why(group, status);
        if (stop_signal_number() != 0) wait_for_the_others_to_stop();
        return status;
    }
    if (group.ranks.rank == 0)
        printf("sums across %d ranks: %lld in %.3f s\n", group.ranks.size, group.sums, group.sum_seconds);
    fflush(stdout);
    MPI_Finalize();
    return status;
}

#else

const brisko_ranks* join_ranks(int*, char***) { return nullptr; }

int leave_ranks(int status) { return status; }

#endif
