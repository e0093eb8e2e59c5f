// The helper team of the training vector loops and the blocked dot product.
#include "training/parallel_for.h"

#include <immintrin.h>

#include <chrono>
#include <new>
#include <thread>

#include "inference/math_mode.h"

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

namespace {

// block_dot on four lanes, lane k holding s_k: a product, then a sum (AVX
// without FMA, so the compiler cannot fuse them), in the same order.
__attribute__((target("avx"))) double block_dot_avx(const double* a, const double* b, size_t begin, size_t end) {
    __m256d acc = _mm256_setzero_pd();
    size_t i = begin;
    for (; i + 4 <= end; i += 4) acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    double s[4];  // s0 .. s3
    _mm256_storeu_pd(s, acc);
    for (int k = 0; i + k < end; ++k) s[k] += a[i + k] * b[i + k];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// block_dot of four pairs at once, (a, c), (b, c), (a, e), (b, e), each on
// its own four lanes in block_dot's order: the four chains of additions run
// side by side instead of one after another.
__attribute__((target("avx"))) void block_dot4_avx(const double* a, const double* b, const double* c,
                                                   const double* e, size_t begin, size_t end, double* out) {
    __m256d ac = _mm256_setzero_pd(), bc = _mm256_setzero_pd(), ae = _mm256_setzero_pd(), be = _mm256_setzero_pd();
    size_t i = begin;
    for (; i + 4 <= end; i += 4) {
        const __m256d va = _mm256_loadu_pd(a + i), vb = _mm256_loadu_pd(b + i);
        const __m256d vc = _mm256_loadu_pd(c + i), ve = _mm256_loadu_pd(e + i);
        ac = _mm256_add_pd(ac, _mm256_mul_pd(va, vc));
        bc = _mm256_add_pd(bc, _mm256_mul_pd(vb, vc));
        ae = _mm256_add_pd(ae, _mm256_mul_pd(va, ve));
        be = _mm256_add_pd(be, _mm256_mul_pd(vb, ve));
    }
    double s[4][4];  // [pair][lane]
    _mm256_storeu_pd(s[0], ac);
    _mm256_storeu_pd(s[1], bc);
    _mm256_storeu_pd(s[2], ae);
    _mm256_storeu_pd(s[3], be);
    for (int k = 0; i + k < end; ++k) {
        s[0][k] += a[i + k] * c[i + k];
        s[1][k] += b[i + k] * c[i + k];
        s[2][k] += a[i + k] * e[i + k];
        s[3][k] += b[i + k] * e[i + k];
    }
    for (int p = 0; p < 4; ++p) out[p] = (s[p][0] + s[p][1]) + (s[p][2] + s[p][3]);
}

}  // namespace

namespace parallel {

void block_dot4(const double* a, const double* b, const double* c, const double* e, size_t begin, size_t end,
                double* out) {
    if (vector_math_usable()) return block_dot4_avx(a, b, c, e, begin, end, out);
    out[0] = block_dot(a, c, begin, end);
    out[1] = block_dot(b, c, begin, end);
    out[2] = block_dot(a, e, begin, end);
    out[3] = block_dot(b, e, begin, end);
}

double block_dot(const double* a, const double* b, size_t begin, size_t end) {
    if (vector_math_usable()) return block_dot_avx(a, b, begin, end);
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    size_t i = begin;
    for (; i + 4 <= end; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    // The last block may end within a group of four.
    if (i < end) s0 += a[i] * b[i];
    if (i + 1 < end) s1 += a[i + 1] * b[i + 1];
    if (i + 2 < end) s2 += a[i + 2] * b[i + 2];
    return (s0 + s1) + (s2 + s3);
}

}  // namespace parallel
