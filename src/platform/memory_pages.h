#ifndef BRISKO_PLATFORM_MEMORY_PAGES_H
#define BRISKO_PLATFORM_MEMORY_PAGES_H

#include <cstddef>

namespace platform {

// Asks the system to back the memory [p, p + bytes) with large pages where
// it can (Linux transparent huge pages, whole 2 MiB pages inside the range).
// Touched at random, as the weight and gradient rows are, a large array
// then needs far fewer address-translation entries. Call it before the
// memory is first written: pages already present keep their size. Only a
// hint: nothing changes where it is not supported or refused.
void advise_huge_pages(const void* p, size_t bytes);

// Has the system back [p, p + bytes) with memory now, as a first write
// would, without changing what it holds (Linux MADV_POPULATE_WRITE, whole
// pages inside the range). Several threads that prefault parts of a large
// new array share the kernel's work of clearing its pages. Only a hint:
// nothing changes where it is not supported.
void prefault(const void* p, size_t bytes);

}  // namespace platform

#endif
