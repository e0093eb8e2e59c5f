#ifndef BRISKO_PLATFORM_PARALLEL_TEAM_H
#define BRISKO_PLATFORM_PARALLEL_TEAM_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/platform.h"

// A fixed team of threads that run the parts of one task together: part 0 on
// the calling thread, parts 1 .. parts - 1 on helper threads that are started
// once and then wait for the next task until the team stops. Likelihood
// training runs its workers' passes on it, and the element-wise vector loops
// between them; stochastic gradient training one round per pass, in which
// the parts share out the work of its mini-batches themselves. A waiting
// thread first spins for up to `spin_ns` nanoseconds, so that a round that
// follows soon starts without a wake-up through the kernel, and then sleeps
// on a condition variable.
class parallel_team {
public:
    struct helper {
        parallel_team* team;
        int part;
        platform::thread_handle handle;
    };

    int parts;  // threads taking part, the caller included (1: no helpers)
    // Element ranges are cut at multiples of `grain` elements, so that two
    // threads share at most one cache line at each cut; loops shorter than
    // `min_split` run on the calling thread, where waking the team would
    // cost more than the loop. Only the speed depends on them, never a
    // result (tests lower them to split small vectors).
    size_t grain;
    size_t min_split;
    std::vector<helper> helpers;  // [parts - 1] the helper threads, part i + 1 at i

    long long spin_ns;  // longest spin of a waiting thread before it sleeps

    // The task of the current round: written under lock before `round`
    // moves on, read by the helpers after they see the new round.
    std::mutex lock;
    std::condition_variable wake;  // helpers sleep here for a new round
    std::condition_variable done;  // the caller sleeps here for the round's end
    void (*task)(void* context, int part);
    void* context;
    std::atomic<unsigned long long> round;  // rounds started since the helpers were started
    std::atomic<int> running;               // helpers that have not finished the current round
    std::atomic<bool> stopping;
    bool out_of_memory;        // a part of the current round ran out of memory, guarded by lock

    parallel_team();
    ~parallel_team();
    parallel_team(const parallel_team&) = delete;
    parallel_team& operator=(const parallel_team&) = delete;

    // Starts count - 1 helpers (none for count <= 1). When a thread cannot be
    // started the team works with the helpers it has.
    void start(int count);
    // Ends and joins the helpers; the team is back to one part.
    void stop();
    // Runs task(context, part) for every part at once and returns when all
    // parts have finished. A part that ran out of memory, on any thread,
    // makes it throw std::bad_alloc on the calling thread once all parts
    // have finished.
    void run(void (*task)(void* context, int part), void* context);

    static unsigned helper_main(void* p);
};

namespace parallel {

// Part `part` of `parts` of [0, n), cut at multiples of `unit`: the parts are
// consecutive, cover [0, n) and differ in length by at most one unit.
inline void part_range(size_t n, size_t unit, int part, int parts, size_t& begin, size_t& end) {
    size_t units = (n + unit - 1) / unit;
    begin = units * (size_t)part / (size_t)parts * unit;
    end = units * (size_t)(part + 1) / (size_t)parts * unit;
    if (begin > n) begin = n;
    if (end > n) end = n;
}

template <class F>
struct range_task {
    F* body;
    size_t n;
    size_t unit;
    int parts;
    static void run(void* p, int part) {
        range_task& t = *static_cast<range_task*>(p);
        size_t begin, end;
        part_range(t.n, t.unit, part, t.parts, begin, end);
        if (begin < end) (*t.body)(begin, end);
    }
};

// Calls body(begin, end) on consecutive ranges that cover [0, n), one range
// per part of the team, all at once; with no team, a one-part team or a
// short loop, body(0, n) on the calling thread. For loops whose every
// element is computed on its own, so that the cut changes no result. The
// cuts fall on multiples of `unit`, or of the team's grain when it is 0.
template <class F>
void for_ranges(parallel_team* team, size_t n, F body, size_t unit = 0) {
    if (!team || team->parts <= 1 || n < team->min_split) {
        if (n > 0) body(0, n);
        return;
    }
    range_task<F> t = {&body, n, unit ? unit : team->grain, team->parts};
    team->run(&range_task<F>::run, &t);
}

template <class F>
struct parts_task {
    F* body;
    int parts;
    static void run(void* p, int part) {
        parts_task& t = *static_cast<parts_task*>(p);
        (*t.body)(part, t.parts);
    }
};

// Calls body(part, parts) for every part of the team at once; with no team
// or a one-part team, body(0, 1) on the calling thread.
template <class F>
void for_parts(parallel_team* team, F body) {
    if (!team || team->parts <= 1) {
        body(0, 1);
        return;
    }
    parts_task<F> t = {&body, team->parts};
    team->run(&parts_task<F>::run, &t);
}

template <class S, class F>
struct beside_task {
    S* serial;
    F* body;
    size_t n;
    size_t unit;
    int parts;
    static void run(void* p, int part) {
        beside_task& t = *static_cast<beside_task*>(p);
        if (part == 0) {
            (*t.serial)();
            return;
        }
        size_t begin, end;
        part_range(t.n, t.unit, part - 1, t.parts - 1, begin, end);
        if (begin < end) (*t.body)(begin, end);
    }
};

// Runs serial() on the calling thread while body(begin, end) runs over [0, n)
// split among the other parts of the team, for a sequential loop that reads
// what an element-wise loop beside it leaves alone. With no team, a one-part
// team or a short loop: body(0, n), then serial(), on the calling thread.
template <class S, class F>
void run_beside(parallel_team* team, size_t n, S serial, F body) {
    if (!team || team->parts <= 1 || n < team->min_split) {
        if (n > 0) body(0, n);
        serial();
        return;
    }
    beside_task<S, F> t = {&serial, &body, n, team->grain, team->parts};
    team->run(&beside_task<S, F>::run, &t);
}

}  // namespace parallel

#endif
