#ifndef BRISKO_TESTS_SUPPORT_JOBS_H
#define BRISKO_TESTS_SUPPORT_JOBS_H

#include <sys/types.h>

#include <string>
#include <vector>

// brisko-crf jobs run beside the test: started, watched and signalled.

// Starts build/brisko-crf with `args` in the current directory, standard
// output and error going to out_path. The process id, or -1.
pid_t start_cli(const std::vector<std::string>& args, const std::string& out_path);

// Waits for the process: its exit status, or 128 + the signal that ended it.
int wait_cli(pid_t pid);

// Every name in the folder but "." and "..", sorted.
std::vector<std::string> entries_of(const std::string& folder);

// The job folder (".brisko-job-...") in the current directory, or "".
std::string job_folder_here();

// Runs `command` under bash in the current directory; its exit status.
int run_bash(const std::string& command);

#endif
