/*
 * Makes a uniquely named scratch folder, first next to the model and otherwise through
 * platform::make_private_dir, and deletes it with its contents. The stored path marks whether a
 * folder exists now.
 */
#include "platform/job_folder.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/file_checks.h"
#include "platform/messages.h"
#include "platform/platform.h"

bool job_folder::make_beside(const char* model_path) {
    // One object tracks one folder, so an earlier one goes before its path is overwritten.
    remove();
    std::string pattern = platform::folder_of(model_path) + "/.brisko-job-XXXXXX";
    if (mkdtemp(&pattern[0])) {
        path = pattern;
        was_made = true;
        return true;
    }
    // Saved at once, since the calls of the fallback may change errno before the message is built.
    const int beside_error = errno;
    if (platform::make_private_dir(pattern)) {
        path = pattern;
        was_made = true;
        return true;
    }
    say("can not make a work folder beside %s (%s)\n", model_path, strerror(beside_error));
    return false;
}

std::string job_folder::file(const std::string& name) const { return path.empty() ? name : path + "/" + name; }

void job_folder::remove() {
    if (path.empty()) return;
    if (DIR* d = opendir(path.c_str())) {
        while (struct dirent* e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            const std::string name = file(e->d_name);
            if (unlink(name.c_str()) != 0) rmdir(name.c_str());  // an empty folder left in it
        }
        closedir(d);
    }
    rmdir(path.c_str());
    // Makes a second call, such as the destructor's after an explicit remove, return at once.
    path.clear();
}
