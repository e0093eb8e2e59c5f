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

// True when the path names a folder.
bool is_folder(const char* path);

// Why the file can not be opened for reading: "" when it can (a folder
// counts as unreadable: "Is a directory").
std::string read_failure(const char* path);

// Why a new file can not be made at path: "" when its folder allows it and
// the path is not a folder.
std::string write_failure(const char* path);

}  // namespace platform

#endif
