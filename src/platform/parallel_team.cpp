// The thread team: helpers started once that run the parts of each task.
#include "platform/parallel_team.h"

#include <chrono>
#include <new>
#include <thread>

namespace {

// A pause in a spin loop, easing the sibling hardware thread.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// Spins until ready() holds or `limit_ns` nanoseconds have passed; true
// when ready() held.
template <class F>
bool spin_until(F ready, long long limit_ns) {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (ready()) return true;
            cpu_relax();
        }
        if (std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() >=
            limit_ns)
            return ready();
        // Lets a thread of the team that shares this core run first.
        std::this_thread::yield();
    }
}

}  // namespace

parallel_team::parallel_team()
    : parts(1), grain(512), min_split(65536), spin_ns(100000), task(nullptr), context(nullptr), round(0), running(0),
      stopping(false), out_of_memory(false) {}

parallel_team::~parallel_team() { stop(); }

void parallel_team::start(int count) {
    stop();
    if (count <= 1) return;
    round = 0;  // no helper is running: each new one starts having seen round 0
    // Reserved up front: each helper keeps the address of its record.
    helpers.reserve((size_t)count - 1);
    for (int i = 1; i < count; ++i) {
        helpers.push_back(helper{this, i, nullptr});
        helper& h = helpers.back();
        h.handle = platform::start_thread(&parallel_team::helper_main, &h);
        if (!h.handle) {
            helpers.pop_back();
            break;
        }
    }
    parts = 1 + (int)helpers.size();
}

void parallel_team::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    for (helper& h : helpers) {
        platform::wait_thread(h.handle);
        platform::close_thread(h.handle);
    }
    helpers.clear();
    parts = 1;
    stopping = false;
}

void parallel_team::run(void (*task_)(void*, int), void* context_) {
    if (parts > 1) {
        std::lock_guard<std::mutex> guard(lock);
        task = task_;
        context = context_;
        running.store(parts - 1);
        round.fetch_add(1);  // a spinning helper starts here
    }
    if (parts > 1) wake.notify_all();  // a sleeping one here
    bool failed = false;
    try {
        task_(context_, 0);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (parts > 1) {
        spin_until([this] { return running.load() == 0; }, spin_ns);
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [this] { return running.load() == 0; });
        failed = failed || out_of_memory;
        out_of_memory = false;
    }
    // The helpers are done with the task's context before it unwinds.
    if (failed) throw std::bad_alloc();
}

unsigned parallel_team::helper_main(void* p) {
    helper& h = *static_cast<helper*>(p);
    parallel_team& t = *h.team;
    unsigned long long seen = 0;  // the last round this helper ran
    for (;;) {
        auto due = [&] { return t.stopping.load() || t.round.load() != seen; };
        void (*task)(void*, int);
        void* context;
        if (!spin_until(due, t.spin_ns)) {
            std::unique_lock<std::mutex> guard(t.lock);
            t.wake.wait(guard, due);
        }
        if (t.stopping) return 0;
        // The caller wrote the task before it moved the round on, and
        // writes the next one only after every helper has finished this one.
        seen = t.round.load();
        task = t.task;
        context = t.context;
        bool failed = false;
        try {
            task(context, h.part);
        } catch (const std::bad_alloc&) {
            failed = true;  // reported by run() on the calling thread
        }
        if (failed) {
            std::lock_guard<std::mutex> guard(t.lock);
            t.out_of_memory = true;
        }
        // The last helper of the round wakes a sleeping caller; under the
        // lock, so that the caller cannot miss it between its test and its
        // sleep.
        if (t.running.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> guard(t.lock);
            t.done.notify_one();
        }
    }
}

