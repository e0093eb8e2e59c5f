#ifndef BRISKO_PLATFORM_STAGED_FILE_H
#define BRISKO_PLATFORM_STAGED_FILE_H

#include <cstdio>
#include <string>

namespace platform {

// Moves the finished file `from` over `to` in one rename, only when `to` is
// missing or a regular file (a rename over a FIFO or a device would replace
// it with a regular file). "" when done, else why not.
std::string install_file(const char* from, const char* to);

// An output file written beside its destination and moved over it in one
// rename once it is complete, so that a run that fails, is stopped or runs
// out of room leaves whatever was there before. The destination is the
// output target of the path (platform/file_checks.h): a symlink is written
// through to its target; a FIFO, device or socket is refused.
class staged_file {
public:
    staged_file() = default;
    ~staged_file() { discard(); }
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    // Opens a new temporary file beside the destination of `path` with
    // fopen's `mode` ("w" or "wb"). False with the reason in `why`.
    bool open(const char* path, const char* mode, std::string& why);
    FILE* stream() const { return fp; }
    // Closes the stream and moves the file over the destination. "" when
    // done, else why not; the temporary file is gone either way.
    std::string install();
    // Closes and removes the temporary file, if any.
    void discard();

private:
    std::string target;  // the destination
    std::string temp;    // the temporary file beside it, or empty
    FILE* fp = nullptr;
};

}  // namespace platform

#endif
