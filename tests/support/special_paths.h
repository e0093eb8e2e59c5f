#ifndef BRISKO_TESTS_SUPPORT_SPECIAL_PATHS_H
#define BRISKO_TESTS_SUPPORT_SPECIAL_PATHS_H

#include <string>

// Paths that are not plain files, made in a test's own folder, for the
// tests of where outputs go.

// Two sentences of three columns (word, tag, chunk).
extern const char* const tiny_corpus;

// True when `path` itself (not what a symlink names) is a FIFO.
bool is_fifo(const char* path);

// The target of a symlink, or "" when the path is not one.
std::string link_target(const char* path);

// Makes, in the current directory, the FIFO "fifo" and the symlinks
// "to-fifo" (to it), "to-old" (to old.model) and "dangling" (to made.model,
// which is not there). Fails the test (fatally) when one cannot be made.
void make_special_paths();

#endif
