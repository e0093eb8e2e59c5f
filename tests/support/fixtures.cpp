/*
 * Gives tests their files, captured output, command runs and model setup. Command runs leave
 * cli.out and cli.err in the current directory, so tests create a scratch_dir first to keep those
 * files out of other folders. Failures while entering or leaving that directory abort the whole
 * test program, since later relative paths would land in the wrong place.
 */
#include "support/fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string source_path(const std::string& relative) {
    return std::string(BRISKO_SOURCE_DIR) + "/" + relative;
}

std::string binary_path(const std::string& relative) {
    return std::string(BRISKO_BINARY_DIR) + "/" + relative;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string capture_stdout(void (*fn)(void*), void* arg) {
    // Text already buffered must go to the real output before descriptor 1 is redirected, or it
    // would show up in the capture.
    fflush(stdout);
    char name[] = "/tmp/brisko_stdout_XXXXXX";
    int fd = mkstemp(name);
    int saved = dup(1);
    dup2(fd, 1);
    fn(arg);
    // Flushed again while descriptor 1 still points at the temporary file; after the restore,
    // buffered text would miss the capture.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    std::string text = read_file(name);
    unlink(name);
    return text;
}

std::string result_text(const std::vector<std::pair<std::string, std::string> >& sentences) {
    std::string text;
    for (const auto& s : sentences) {
        std::istringstream gold(s.first), predicted(s.second);
        std::string g, p;
        while (gold >> g && predicted >> p) text += "w\tNN\t" + g + "\t" + p + "\n";
        text += "\n";
    }
    return text;
}

outcome run_cli(const std::string& args) { return run_shell("\"$BRISKO\" " + args); }

outcome run_shell(const std::string& script) {
    setenv("BRISKO", binary_path("brisko-crf").c_str(), 1);
    // The parentheses make the redirections cover the whole script, not just its last command.
    std::string cmd = "(" + script + ") >cli.out 2>cli.err";
    int raw = system(cmd.c_str());
    outcome o;
    // A shell ended by a signal has no exit status and is reported as -1.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = read_file("cli.out");
    o.err = read_file("cli.err");
    return o;
}

std::vector<double> logged_objectives(const std::string& log) {
    std::vector<double> out;
    // The offset 6 used below is the length of " obj: ", so the number parse starts at the first
    // digit or sign.
    for (size_t at = log.find(" obj: "); at != std::string::npos; at = log.find(" obj: ", at + 1))
        out.push_back(std::stod(log.substr(at + 6)));
    return out;
}

scratch_dir::scratch_dir(const std::string& name) {
    char cwd[4096];
    previous = getcwd(cwd, sizeof(cwd)) ? cwd : ".";
    path = binary_path("scratch/" + name);
    std::string cmd = "rm -rf '" + path + "' && mkdir -p '" + path + "'";
    if (system(cmd.c_str()) != 0) abort();
    if (chdir(path.c_str()) != 0) abort();
}

scratch_dir::~scratch_dir() {
    // Moves out before deleting, so the process is not left in a removed directory.
    if (chdir(previous.c_str()) != 0) abort();
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) abort();
}

void setup_templates(CRF& model, const std::vector<std::string>& lines,
                     const std::vector<std::string>& labels) {
    for (const std::string& line : lines) {
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        model.add_templet(buf.data());
    }
    // The steps run in this order: templates first, then the order derived from them, then the
    // labels with a matching tag_num, and set_group last, once both are in place.
    model.set_order();
    model.tags.clear();
    for (const std::string& l : labels) model.tags.push_back(model.tag_pool.push_back(l.c_str(), 0));
    model.tag_num = (int)model.tags.size();
    model.set_group();
}
