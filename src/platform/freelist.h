#ifndef BRISKO_PLATFORM_FREELIST_H
#define BRISKO_PLATFORM_FREELIST_H

#include <cstddef>
#include <cstring>
#include <vector>

// Length policies: turn a requested element count into the count to place.

// Any element type: the count itself, at least 1.
template <class T>
struct length {
    size_t operator()(const T*, size_t n) const { return n ? n : 1; }
};

// Character strings: a count of 0 means the whole zero-terminated string
// with its terminating zero.
struct str_length {
    size_t operator()(const char* s, size_t n) const {
        if (n) return n;
        return s ? strlen(s) + 1 : 1;
    }
};

// Block pool of plain (trivially copyable) elements. Hands out runs of
// consecutive elements from blocks of `block_size` elements and frees
// everything at once. Returned pointers stay valid until `clear`; blocks
// never move. A run never ends at the last element of a block. A request of
// `block_size` elements or more is served from a dedicated block of its own
// size, so no request is ever refused.
template <class T, class LengthFunc = length<T> >
class freelist {
public:
    std::vector<T*> blocks;  // regular blocks of block_size elements, in allocation order
    size_t used;             // elements handed out from blocks[current]
    size_t current;          // index of the block being filled
    size_t block_size;       // elements per regular block
    bool released;           // true when the pool holds no blocks

    // Dedicated blocks for oversize requests, reused in order after `reset`.
    std::vector<T*> big_blocks;      // [big_blocks.size()] each of big_sizes[i] elements
    std::vector<size_t> big_sizes;
    size_t big_used;                 // dedicated blocks handed out since the last reset

    explicit freelist(size_t size = 1)
        : used(0), current(0), block_size(size), released(true), big_used(0) {}

    virtual ~freelist() {
        if (!released) clear();
        free_big();
    }

    freelist(const freelist&) = delete;
    freelist& operator=(const freelist&) = delete;

    // Places a run of n elements without filling it.
    T* allocate(size_t n) {
        if (n >= block_size) return allocate_big(n);
        if (used + n >= block_size) {
            used = 0;
            ++current;
        }
        if (current == blocks.size()) {
            blocks.push_back(new T[block_size]);
            released = false;  // even for an empty request: the block must be freed
        }
        T* run = blocks[current] + used;
        used += n;
        if (n) released = false;
        return run;
    }

    // Places a run (count after the length policy) and fills it with a copy
    // of `data`, or with zero bytes when `data` is null.
    T* push_back(const T* data, size_t count) {
        size_t n = LengthFunc()(data, count);
        T* run = allocate(n);
        if (data)
            memcpy(static_cast<void*>(run), static_cast<const void*>(data), n * sizeof(T));
        else
            memset(static_cast<void*>(run), 0, n * sizeof(T));
        return run;
    }

    // Rewinds to the first block; blocks are kept and reused in order.
    void reset() {
        used = 0;
        current = 0;
        big_used = 0;
    }

    // Frees every block.
    void clear() {
        for (T* b : blocks) delete[] b;
        blocks.clear();
        blocks.shrink_to_fit();
        free_big();
        used = 0;
        current = 0;
        released = true;
    }

private:
    // Reuses the next dedicated block when it is large enough. Otherwise a
    // new block is inserted in front of it; the smaller one is kept (runs
    // handed out before a reset stay readable until `clear`) and is offered
    // to the next oversize request.
    T* allocate_big(size_t n) {
        released = false;
        if (big_used == big_blocks.size() || big_sizes[big_used] < n) {
            big_blocks.insert(big_blocks.begin() + big_used, new T[n]);
            big_sizes.insert(big_sizes.begin() + big_used, n);
        }
        return big_blocks[big_used++];
    }

    void free_big() {
        for (T* b : big_blocks) delete[] b;
        big_blocks.clear();
        big_sizes.clear();
        big_used = 0;
    }
};

#endif
