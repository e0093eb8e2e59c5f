// Little-endian field I/O of the model file.
#include "modelfile/model_io.h"

#include "platform/platform.h"

#include <cstring>

namespace {

// Shifting instead of copying memory makes the output the same on any host: 258 gives the bytes 2,
// 1, 0, 0.
void encode32(uint32_t v, unsigned char* out) {
    for (int i = 0; i < 4; ++i) out[i] = (unsigned char)(v >> (8 * i));
}

void encode64(uint64_t v, unsigned char* out) {
    for (int i = 0; i < 8; ++i) out[i] = (unsigned char)(v >> (8 * i));
}

// Starts at in[3] so that the byte stored last ends up highest. The whole value is built before it
// is returned, so a caller may overwrite the source bytes with the result, as get_ints and
// get_units do.
uint32_t decode32(const unsigned char* in) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

uint64_t decode64(const unsigned char* in) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

bool host_little_endian() {
    const uint32_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// Uses the 64-bit seek of each platform, since a plain long is 32 bits wide on Windows.
bool seek_to(FILE* fp, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(fp, (long long)offset, SEEK_SET) == 0;
#else
    return fseeko(fp, (off_t)offset, SEEK_SET) == 0;
#endif
}

}  // namespace

model_output::model_output(FILE* f) : ok(f != nullptr), fp(f), used(0) {}

// Closes the file only if finish has not done so. Bytes still waiting in `buffer` are dropped
// here, so a complete file needs a call to finish.
model_output::~model_output() {
    if (fp) fclose(fp);
}

// Empties the buffer even after a failure, so that put_raw always finds room again and its loop
// ends. With `ok` false, which includes a null file, fwrite is not reached.
void model_output::flush() {
    if (used && ok && fwrite(buffer, 1, used, fp) != used) ok = false;
    used = 0;
}

// Flushes only when the buffer is full and more bytes are waiting. 100,000 bytes put into an empty
// buffer go in as 65,536, then a flush, then 34,464 that stay until the next flush.
void model_output::put_raw(const unsigned char* bytes, size_t n) {
    while (n) {
        if (used == sizeof(buffer)) flush();
        size_t take = sizeof(buffer) - used < n ? sizeof(buffer) - used : n;
        memcpy(buffer + used, bytes, take);
        used += take;
        bytes += take;
        n -= take;
    }
}

void model_output::put_int(int32_t v) {
    unsigned char b[4];
    encode32((uint32_t)v, b);
    put_raw(b, 4);
}

void model_output::put_double(double v) {
    uint64_t bits;
    memcpy(&bits, &v, 8);
    unsigned char b[8];
    encode64(bits, b);
    put_raw(b, 8);
}

void model_output::put_doubles(const double* v, size_t n) {
    if (!host_little_endian()) {
        for (size_t i = 0; i < n; ++i) put_double(v[i]);
        return;
    }
    put_raw((const unsigned char*)v, n * 8);
}

// The length is not checked here, but get_string refuses anything above max_model_string;
// structure_fits tests templates and labels against that limit.
void model_output::put_string(const char* s, size_t n) {
    put_int((int32_t)n);
    put_raw((const unsigned char*)s, n);
}

void model_output::put_units(const trie_unit* units, uint32_t n) {
    if (host_little_endian()) {
        put_raw((const unsigned char*)units, (size_t)n * sizeof(trie_unit));
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char b[8];
        encode32((uint32_t)units[i].base, b);
        encode32((uint32_t)units[i].check, b + 4);
        put_raw(b, 8);
    }
}

// fflush and fclose are both checked because stdio can hold bytes back and report a full disk only
// then. Clearing `fp` keeps the destructor from closing the file twice.
bool model_output::finish() {
    flush();
    if (fp) {
        if (fflush(fp) != 0) ok = false;
        if (fclose(fp) != 0) ok = false;
        fp = nullptr;
    }
    return ok;
}

model_input::~model_input() {
    if (fp) fclose(fp);
}

bool model_input::open(const char* path) {
    fp = fopen(path, "rb");
    if (!fp) return false;
    long long end = -1;
#ifdef _WIN32
    if (_fseeki64(fp, 0, SEEK_END) == 0) end = _ftelli64(fp);
#else
    if (fseeko(fp, 0, SEEK_END) == 0) end = (long long)ftello(fp);
#endif
    if (end < 0 || !seek_to(fp, 0)) {
        fclose(fp);
        fp = nullptr;
        return false;
    }
    // Read through fp, not mapped: a file that shrinks while it is read
    // then ends the read with an error instead of a bus error. The reads
    // go through `buffer` only.
    setvbuf(fp, nullptr, _IONBF, 0);
    buffer.resize(buffer_size);
    size = (uint64_t)end;
    pos = 0;
    return true;
}

// A non-null `mem` makes get_raw and seek work on memory; `fp` stays null, so the destructor has
// nothing to close.
bool model_input::open_bytes(const void* bytes, size_t n) {
    mem = (const unsigned char*)bytes;
    size = n;
    pos = 0;
    return true;
}

// An offset equal to `size` is allowed and leaves nothing to read. The block must be dropped,
// since its bytes belong to the old position.
bool model_input::seek(uint64_t offset) {
    if (offset > size || (!mem && !seek_to(fp, offset))) return false;
    pos = offset;
    buffered = taken = 0;
    return true;
}

bool model_input::refill() {
    // Asking for no more than what remains means that a short fread is a real failure, not the
    // normal end of the file.
    const size_t want = remaining() < buffer_size ? (size_t)remaining() : buffer_size;
    buffered = fread(buffer.data(), 1, want, fp);
    taken = 0;
    return buffered == want;
}

bool model_input::get_raw(unsigned char* out, size_t n) {
    if (n > remaining()) {
        error = "file ends early";
        return false;
    }
    if (mem) {
        if (n) memcpy(out, mem + pos, n);
        pos += n;
        return true;
    }
    // The bytes already in the block, then a large rest straight from the
    // file, or a small one from the next block. pos counts the bytes
    // served; the file position is pos plus the unserved part of the block.
    size_t from_block = buffered - taken < n ? buffered - taken : n;
    if (from_block) memcpy(out, buffer.data() + taken, from_block);
    taken += from_block;
    pos += from_block;
    size_t rest = n - from_block;
    bool ok = true;
    // The block is used up at this point, so the file position equals `pos` and the read can
    // bypass the block. With 10 bytes left in the block and n = 14, rest is 4 and the other branch
    // refills, leaving `taken` at 4.
    if (rest >= buffer_size) {
        ok = fread(out + from_block, 1, rest, fp) == rest;
    } else if (rest) {
        ok = refill() && buffered >= rest;
        if (ok) {
            memcpy(out + from_block, buffer.data(), rest);
            taken = rest;
        }
    }
    if (!ok) {
        error = "read error";
        size = pos;  // nothing more can be read
        buffered = taken = 0;
        return false;
    }
    pos += rest;
    return true;
}

bool model_input::get_int(int32_t& v) {
    unsigned char b[4];
    if (!get_raw(b, 4)) return false;
    v = (int32_t)decode32(b);
    return true;
}

// On a little-endian host the file's bytes are the values' bytes, and an
// array is read straight into place; otherwise each value is decoded.
bool model_input::get_ints(int32_t* out, size_t n) {
    // The raw bytes land in the caller's array first and are then decoded in place, so `out` must
    // have room for n values.
    if (!get_raw((unsigned char*)out, n * 4)) return false;
    if (!host_little_endian())
        for (size_t i = 0; i < n; ++i) out[i] = (int32_t)decode32((const unsigned char*)&out[i]);
    return true;
}

bool model_input::get_doubles(double* out, size_t n) {
    if (!get_raw((unsigned char*)out, n * 8)) return false;
    if (!host_little_endian())
        for (size_t i = 0; i < n; ++i) {
            uint64_t bits = decode64((const unsigned char*)&out[i]);
            memcpy(&out[i], &bits, 8);
        }
    return true;
}

bool model_input::get_units(trie_unit* out, uint32_t n) {
    static_assert(sizeof(trie_unit) == 8, "a trie unit is two int32 fields without padding");
    if (!get_raw((unsigned char*)out, (size_t)n * 8)) return false;
    if (!host_little_endian())
        for (uint32_t i = 0; i < n; ++i) {
            out[i].base = (int32_t)decode32((const unsigned char*)&out[i].base);
            out[i].check = (int32_t)decode32((const unsigned char*)&out[i].check);
        }
    return true;
}

bool model_input::get_string(std::string& s) {
    int32_t n;
    if (!get_int(n)) return false;
    // Checked before the resize, so a damaged length cannot cause a huge allocation.
    if (n < 0 || n > max_model_string) {
        error = "string length out of range";
        return false;
    }
    s.resize((size_t)n);
    if (n && !get_raw((unsigned char*)&s[0], (size_t)n)) return false;
    // Readers of these strings compare them with strcmp, which would stop at an inner zero byte
    // and ignore the rest.
    if (memchr(s.data(), 0, s.size())) {
        error = "zero byte inside a string";
        return false;
    }
    return true;
}
