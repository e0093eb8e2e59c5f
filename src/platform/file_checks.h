#ifndef BRISKO_PLATFORM_FILE_CHECKS_H
#define BRISKO_PLATFORM_FILE_CHECKS_H

#include <string>

// What a job checks about its paths before it reads anything.
namespace platform {

// The folder part of a path ("." when it has none).
std::string folder_of(const char* path);

// True when both paths name one file: the same device and inode when both
// exist, else the same path once the folder part is resolved.
bool same_file(const char* a, const char* b);

// True when standard input is a regular file and `path` names it (the same
// device and inode): a job that reads "-" reads that file.
bool is_standard_input(const char* path);

// True when the path names a folder.
bool is_folder(const char* path);

// Why the file can not be opened for reading: "" when it can (a folder
// counts as unreadable: "Is a directory").
std::string read_failure(const char* path);

// Why an output at `path` may not be put there by a rename, for a path that
// exists as something other than a regular file, a folder or a symlink to
// one of them ("a FIFO, not a regular file", "a symlink to a character
// device, not a regular file"): a rename would replace it with a regular
// file. "" otherwise.
std::string special_output(const char* path);

// Where an output written to `path` is put by a rename, and whether it can
// be: the path itself when it is missing or a regular file; for a symlink,
// the end of its chain under the same rule (a dangling symlink names the
// file to make). "" with `target` set when the folder of the target allows
// a new file there, else why not (a folder, a special file, a folder that
// is missing or not writable).
std::string output_target(const char* path, std::string& target);

}  // namespace platform

#endif
