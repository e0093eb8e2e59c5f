#ifndef BRISKO_TRAINING_PHASE_TICKET_H
#define BRISKO_TRAINING_PHASE_TICKET_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The work of a run of phases shared by the threads of a team without a
// barrier between the phases: each phase has a number of items, and the
// thread that completes a phase's last item does the serial step between
// it and the next one and then opens the next. A thread that finds no
// item left waits only for items in progress, never for another thread
// merely to check in, so a thread that the system has put aside while it
// held nothing delays no one.
//
// One 64-bit word holds the phase (its number modulo 2^24), the phase's
// item count and the next item to take, so that taking an item with one
// atomic addition also tells which phase it belongs to: an addition that
// lands after the phase moved on takes an item of the new phase.
class phase_ticket {
public:
    // Items of one phase at most, leaving room in the item field for the
    // takers that come after the last item (fewer than 4096 threads).
    static constexpr int max_items = (1 << 20) - 1 - 4096;

    struct item {
        uint32_t phase;
        int index;  // < count when the item is to be done
        int count;  // the phase's items
    };

    // Opens phase `phase` with `count` items; everything written before it
    // is seen by the threads that take its items.
    void open(uint32_t phase, int count) {
        done.store(0, std::memory_order_relaxed);
        word.store(pack(phase, count, 0), std::memory_order_seq_cst);
        // A sleeper counted itself before its last look at the word, under
        // the lock: either it sees the new phase or it is woken here.
        if (sleepers.load(std::memory_order_seq_cst) > 0) wake_sleepers();
    }

    // The next item, of whichever phase is open; when the open phase has
    // none left, waits until another phase opens and takes from that one.
    // `closed()` makes it return an item with index >= count.
    template <class Closed>
    item take(Closed closed) {
        for (;;) {
            uint64_t w = word.load(std::memory_order_acquire);
            if (closed()) return item{phase_of(w), 0, 0};
            if (next_of(w) >= count_of(w)) {
                wait_for_other_phase(phase_of(w), closed);
                continue;
            }
            w = word.fetch_add(1, std::memory_order_acq_rel);
            const item it{phase_of(w), (int)next_of(w), (int)count_of(w)};
            if (it.index < it.count) return it;
        }
    }

    // Wakes the sleeping waiters, to look at closed() again.
    void wake_sleepers() {
        { std::lock_guard<std::mutex> guard(lock); }
        wake.notify_all();
    }

    // Marks one item of the open phase done; true for the phase's last item.
    bool finish(const item& it) { return done.fetch_add(1, std::memory_order_acq_rel) + 1 == it.count; }

private:
    std::atomic<uint64_t> word{0};
    std::atomic<int> done{0};  // items of the open phase completed
    std::atomic<int> sleepers{0};
    std::mutex lock;
    std::condition_variable wake;  // waiters sleep here after spinning

    static uint64_t pack(uint32_t phase, int count, int next) {
        return ((uint64_t)(phase & 0xffffffu) << 40) | ((uint64_t)count << 20) | (uint64_t)next;
    }
    static uint32_t phase_of(uint64_t w) { return (uint32_t)(w >> 40); }
    static uint64_t count_of(uint64_t w) { return (w >> 20) & 0xfffffu; }
    static uint64_t next_of(uint64_t w) { return w & 0xfffffu; }

    // Spins for a few microseconds, then hands the core to other threads
    // between looks, and after a longer while sleeps, until the phase
    // number changes or closed() holds. Sleeping spares a loaded machine
    // the looks of threads that have nothing to do.
    template <class Closed>
    void wait_for_other_phase(uint32_t phase, Closed closed) {
        using clock = std::chrono::steady_clock;
        auto moved = [&] { return phase_of(word.load(std::memory_order_seq_cst)) != phase || closed(); };
        const clock::time_point start = clock::now();
        for (;;) {
            for (int k = 0; k < 64; ++k) {
                if (moved()) return;
                relax();
            }
            const clock::duration waited = clock::now() - start;
            if (waited > std::chrono::microseconds(200)) break;
            if (waited > std::chrono::microseconds(30)) std::this_thread::yield();
        }
        std::unique_lock<std::mutex> guard(lock);
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        // Timed, so that a closing flag set without an open is seen too.
        while (!moved()) wake.wait_for(guard, std::chrono::milliseconds(2));
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }

    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        __asm__ __volatile__("yield");
#endif
    }
};

#endif
