#ifndef BRISKO_FUZZ_SUPPORT_H
#define BRISKO_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

// Silences the library's progress messages, which would flood the fuzzer's output.
void quiet_stdout();

// A file name private to this process, under /tmp.
std::string private_path(const char* tag);

// Writes the bytes to the file, replacing it.
void write_bytes(const std::string& path, const uint8_t* data, size_t size);
void write_text(const std::string& path, const std::string& text);

// A small chunking sample used as the fixed side of a target.
extern const char* const sample_templates;
extern const char* const sample_corpus;

// Trains a small model from the sample and returns its path (once per process).
const std::string& sample_model();

#endif
