// Page advice for big arrays (see memory_pages.h).
#include "platform/memory_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {

namespace {

#if defined(__linux__) && (defined(MADV_HUGEPAGE) || defined(MADV_POPULATE_WRITE))
// madvise over the whole pages of `page` bytes inside [p, p + bytes).
void advise_inside(const void* p, size_t bytes, uintptr_t page, int advice) {
    const uintptr_t first = ((uintptr_t)p + page - 1) & ~(page - 1);
    const uintptr_t end = ((uintptr_t)p + bytes) & ~(page - 1);
    if (end > first) madvise((void*)first, end - first, advice);
}
#endif

}  // namespace

void advise_huge_pages(const void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    advise_inside(p, bytes, (uintptr_t)2 << 20, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void prefault(const void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    advise_inside(p, bytes, 4096, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace platform
