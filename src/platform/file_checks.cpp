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

// What a file of this mode is, for a message; "" for a regular file.
const char* kind_of(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// The first name along the symlink chain from `path` that is not a
// symlink (it need not exist). False with errno set on a loop or a link
// that can not be read.
bool end_of_links(const char* path, std::string& end) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            end = at;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), link, sizeof(link) - 1);
        if (n < 0) return false;
        link[n] = '\0';
        at = link[0] == '/' ? std::string(link) : folder_of(at.c_str()) + "/" + link;
    }
    errno = ELOOP;
    return false;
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

bool is_standard_input(const char* path) {
    struct stat in, file;
    if (fstat(STDIN_FILENO, &in) != 0 || !S_ISREG(in.st_mode) || stat(path, &file) != 0) return false;
    return in.st_dev == file.st_dev && in.st_ino == file.st_ino;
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

std::string special_output(const char* path) {
    struct stat link, end;
    if (lstat(path, &link) != 0) return "";
    const bool symlink = S_ISLNK(link.st_mode);
    if (symlink && stat(path, &end) != 0) return "";  // dangling: the file is made at its target
    const mode_t mode = symlink ? end.st_mode : link.st_mode;
    if (S_ISREG(mode) || S_ISDIR(mode)) return "";
    return std::string(symlink ? "a symlink to " : "") + kind_of(mode) + ", not a regular file";
}

std::string output_target(const char* path, std::string& target) {
    if (is_folder(path)) return strerror(EISDIR);
    std::string special = special_output(path);
    if (!special.empty()) return special;
    struct stat link;
    if (lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) {
        target = path;
    } else if (access(path, F_OK) == 0) {
        // An existing regular file behind the chain: its own name, so that
        // the new file is made in its folder.
        char real[PATH_MAX];
        if (!realpath(path, real)) return strerror(errno);
        target = real;
    } else if (!end_of_links(path, target)) {
        return strerror(errno);
    }
    // The output replaces the target by a rename, so only the folder counts.
    if (access(folder_of(target.c_str()).c_str(), W_OK | X_OK) != 0) return strerror(errno);
    return "";
}

}  // namespace platform
