/*
 * Runs the program as a child process that the test can signal while it works, and inspects the
 * folder it works in. A process id from start_cli goes to wait_cli once, which reaps the child and
 * turns its end into one number.
 */
#include "support/jobs.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "support/fixtures.h"

pid_t start_cli(const std::vector<std::string>& args, const std::string& out_path) {
    const std::string binary = binary_path("brisko-crf");
    // The pointers borrow from binary and args, which must stay alive until execv.
    std::vector<char*> argv;  // [args + 2] program, arguments, null
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    // The parent leaves here, also with -1 when fork failed; what follows runs in the child, which
    // ends through _exit so that it does not run the test program's exit handlers.
    if (pid != 0) return pid;
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(127);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    execv(binary.c_str(), argv.data());
    _exit(127);
}

int wait_cli(pid_t pid) {
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return -1;
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // SIGTERM is 15, so a job it ended gives 143.
    return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string job_folder_here() {
    for (const std::string& name : entries_of("."))
        if (name.rfind(".brisko-job-", 0) == 0) return name;
    return "";
}

int run_bash(const std::string& command) {
    const std::string line = "bash -c '" + command + "' >bash.out 2>&1";
    int raw = system(line.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
