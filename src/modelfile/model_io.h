#ifndef BRISKO_MODELFILE_MODEL_IO_H
#define BRISKO_MODELFILE_MODEL_IO_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/trie.h"

// Binary fields of the model file: 32-bit integers and 64-bit IEEE doubles,
// little-endian, whatever the host's byte order; strings as an int32 byte
// count followed by the bytes.

// Longest string a model file may hold (the bytes, without a terminator).
const int32_t max_model_string = 131071;

// Buffered output to a file opened for binary writing. Any failed write
// makes `ok` false for good; `finish` flushes and closes and tells whether
// every byte reached the file.
class model_output {
public:
    explicit model_output(FILE* fp);
    ~model_output();
    model_output(const model_output&) = delete;
    model_output& operator=(const model_output&) = delete;

    void put_int(int32_t v);
    void put_double(double v);
    void put_doubles(const double* v, size_t n);  // v[0 .. n-1] in order
    void put_string(const char* s, size_t n);
    void put_units(const trie_unit* units, uint32_t n);
    bool finish();  // flush and close; true when everything was written

    bool ok;

private:
    void put_raw(const unsigned char* bytes, size_t n);
    void flush();

    FILE* fp;
    unsigned char buffer[65536];  // [used] bytes waiting to be written
    size_t used;
};

// Input from a file opened for binary reading, with its size known up front
// so that every count can be checked against the bytes that are left before
// anything is allocated for it. A read past the end fails.
class model_input {
public:
    model_input() : error(""), fp(nullptr), size(0), pos(0) {}
    ~model_input();
    model_input(const model_input&) = delete;
    model_input& operator=(const model_input&) = delete;

    bool open(const char* path);  // false when the file cannot be opened
    // Reads `n` bytes held in memory (not copied: they must outlive the reads).
    bool open_bytes(const void* bytes, size_t n);
    uint64_t remaining() const { return size - pos; }
    uint64_t position() const { return pos; }
    bool seek(uint64_t offset);

    bool get_int(int32_t& v);
    bool get_ints(int32_t* out, size_t n);
    bool get_doubles(double* out, size_t n);
    bool get_units(trie_unit* out, uint32_t n);
    // A string of at most max_model_string bytes without a zero byte.
    bool get_string(std::string& s);

    const char* error;  // why the last failed read failed

private:
    bool get_raw(unsigned char* out, size_t n);
    // Reads the next bytes of the file into `buffer`; false on a read error.
    bool refill();

    FILE* fp;
    uint64_t size;  // bytes in the file
    uint64_t pos;   // bytes consumed
    // The bytes of open_bytes, or null when reading a file through fp.
    const unsigned char* mem = nullptr;  // [size]
    // A file is read in blocks of buffer_size; the small fields are served
    // from the block, large arrays are read straight into place.
    static const size_t buffer_size = 1 << 20;
    std::vector<unsigned char> buffer;  // [buffer_size] once a file is open
    size_t buffered = 0;                // bytes of buffer read from the file
    size_t taken = 0;                   // bytes of buffer already served
};

// Reads a whole model file into `bytes`. False when it cannot be opened or read.
bool read_model_file(const char* path, std::string& bytes);

#endif
