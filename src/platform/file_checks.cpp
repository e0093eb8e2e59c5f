#include "platform/file_checks.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The path with its folder part resolved, or the path as given.
std::string resolved(const char* path) {
    std::string folder = folder_of(path);
    const char* slash = strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real)) return path;
    return std::string(real) + "/" + base;
}

}  // namespace

std::string folder_of(const char* path) {
    const char* slash = strrchr(path, '/');
    if (!slash) return ".";
    if (slash == path) return "/";
    return std::string(path, (size_t)(slash - path));
}

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) == 0 && stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved(a) == resolved(b);
}

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string read_failure(const char* path) {
    if (is_folder(path)) return strerror(EISDIR);
    if (access(path, R_OK) != 0) return strerror(errno);
    return "";
}

std::string write_failure(const char* path) {
    if (is_folder(path)) return strerror(EISDIR);
    // The model replaces the path by a rename, so only the folder counts.
    if (access(folder_of(path).c_str(), W_OK | X_OK) != 0) return strerror(errno);
    return "";
}

}  // namespace platform
