#ifndef BRISKO_PLATFORM_CACHE_HINT_H
#define BRISKO_PLATFORM_CACHE_HINT_H

// Asks the processor to bring the cache line of p in ahead of its use.
//
// The compiler's own prefetch builtin has no side effect in its eyes, so a
// small function that does nothing but prefetch counts as pure: when such
// a function is not inlined early, its calls are deleted as useless and no
// prefetch is left. A volatile instruction is always kept.
inline void cache_hint(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// The same for a line that is about to be written: where the processor has
// a prefetch for writing, the line comes in already owned.
inline void cache_hint_write(const void* p) {
#if defined(__PRFCHW__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    cache_hint(p);
#endif
}

#endif
