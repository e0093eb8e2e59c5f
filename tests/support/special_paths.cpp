/*
 * Creates and inspects FIFOs and symlinks for tests; the names must not exist yet, since mkfifo
 * and symlink fail on existing ones.
 */
#include "support/special_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const tiny_corpus =
    "He\tPRP\tB-NP\nreckons\tVBZ\tB-VP\nthe\tDT\tB-NP\ndeficit\tNN\tI-NP\n.\t.\tO\n\n"
    "The\tDT\tB-NP\npound\tNN\tI-NP\nfell\tVBD\tB-VP\n.\t.\tO\n";

bool is_fifo(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISFIFO(st.st_mode);
}

std::string link_target(const char* path) {
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink(path, buf, sizeof(buf) - 1);
    return n < 0 ? "" : std::string(buf, (size_t)n);
}

void make_special_paths() {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    ASSERT_EQ(symlink("fifo", "to-fifo"), 0);
    ASSERT_EQ(symlink("old.model", "to-old"), 0);
    ASSERT_EQ(symlink("made.model", "dangling"), 0);
}
