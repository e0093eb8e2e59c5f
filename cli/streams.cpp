// Standard input and output as files of the command line.
#include "streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "brisko_crf.h"

namespace {

void write_stderr(void*, const char* text) { fputs(text, stderr); }

// The piece said last, not yet written anywhere.
std::string held_piece;

// Writes the previous piece and keeps the new one, so standard error runs one piece behind.
void hold_last_piece(void*, const char* text) {
    fputs(held_piece.c_str(), stderr);
    held_piece = text;
}

}  // namespace

bool names_stdout(const std::string& path) {
    if (path == "-") return true;
    struct stat file, out;
    if (stat(path.c_str(), &file) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
    // Equal device and inode numbers mean the same file, so the target of a shell redirection
    // given by name counts too. A path that does not exist yet gives false.
    return file.st_dev == out.st_dev && file.st_ino == out.st_ino;
}

bool names_stream(const std::string& path) {
    if (path == "-") return true;
    struct stat file;
    if (stat(path.c_str(), &file) != 0) return false;
    return S_ISFIFO(file.st_mode) || S_ISCHR(file.st_mode) || S_ISSOCK(file.st_mode);
}

void messages_to_stderr() { brisko_set_message_sink(write_stderr, nullptr); }

void messages_to_stderr_but_report() {
    held_piece.clear();
    brisko_set_message_sink(hold_last_piece, nullptr);
}

// The sink is switched back first, so later messages are written at once instead of being held.
void release_report(bool ok) {
    messages_to_stderr();
    fputs(held_piece.c_str(), ok ? stdout : stderr);
    held_piece.clear();
}

int finish_stdout(int status) {
    // ferror catches an earlier write that failed even when nothing is left to flush.
    if (fflush(stdout) == 0 && !ferror(stdout)) return status;
    fprintf(stderr, "brisko-crf: can not write standard output\n");
    return 1;
}
