// brisko-crf: trains and applies CRF models from the command line.
#include <signal.h>

#include <cstdio>
#include <new>
#include <string>

#include "commands.h"
#include "mpi_ranks.h"
#include "options.h"

namespace {

int run_command(int argc, char** argv) {
    std::string command = argv[1];
    if (command == "learn") {
        const brisko_ranks* ranks = join_ranks(&argc, &argv);
        return leave_ranks(run_learn(argc, argv, ranks));
    }
    if (command == "test") return run_test(argc, argv);
    if (command == "eval") return run_eval(argc, argv);
    if (command == "dump") return run_dump(argc, argv);
    if (command == "compact") return run_compact(argc, argv);
    if (command == "-h" || command == "--help") {
        print_help(0, stdout);
        return 0;
    }
    if (command == "--version") {
        print_version(stdout);
        return 0;
    }
    return usage_error(0, "unknown command: " + command);
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) would kill the process at the write
    // that crosses it, leaving the job's folder behind; ignored, the write
    // fails with EFBIG and the job ends as after any failed write.
    signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) return usage_error(0, "no command given");
    // The library reports its own shortages; this catches the command's own
    // (a dump's tables, say), after whatever it had written.
    try {
        return run_command(argc, argv);
    } catch (const std::bad_alloc&) {
        fflush(stdout);
        fprintf(stderr, "can not allocate memory while running %s: out of memory\n", argv[1]);
        return 1;
    }
}
