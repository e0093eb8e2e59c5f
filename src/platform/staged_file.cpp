#include "platform/staged_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/file_checks.h"

namespace platform {

namespace {

// Tells apart the temporary files of the threads of one process.
std::atomic<unsigned> next_temp{0};

const char* reason() { return strerror(errno ? errno : EIO); }

}  // namespace

std::string install_file(const char* from, const char* to) {
    struct stat st;
    if (lstat(to, &st) == 0 && !S_ISREG(st.st_mode)) {
        std::string special = special_output(to);
        return special.empty() ? std::string("not a regular file") : special;
    }
    errno = 0;
    if (rename(from, to) != 0) return reason();
    return "";
}

bool staged_file::open(const char* path, const char* mode, std::string& why) {
    discard();
    why = output_target(path, target);
    if (!why.empty()) return false;
    // A name of its own (made with O_EXCL): the file is new, and made with
    // the permissions fopen would give the destination.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            target + ".tmp-" + std::to_string((long)getpid()) + "-" + std::to_string(next_temp++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        fp = fdopen(fd, mode);
        if (!fp) {
            why = reason();
            ::close(fd);
            unlink(name.c_str());
            return false;
        }
        temp = name;
        return true;
    }
    why = reason();
    return false;
}

std::string staged_file::install() {
    if (!fp) return strerror(EBADF);
    // errno is not cleared: after a write that failed earlier, it still
    // holds that write's reason.
    const bool written = fflush(fp) == 0 && !ferror(fp);
    const char* write_error = reason();
    const bool closed = fclose(fp) == 0;
    fp = nullptr;
    std::string why;
    if (!written) why = write_error;
    else if (!closed) why = reason();
    else why = install_file(temp.c_str(), target.c_str());
    if (!why.empty()) unlink(temp.c_str());
    temp.clear();
    return why;
}

void staged_file::discard() {
    if (fp) fclose(fp);
    fp = nullptr;
    if (!temp.empty()) unlink(temp.c_str());
    temp.clear();
}

}  // namespace platform
