#ifndef BRISKO_PLATFORM_JOB_FOLDER_H
#define BRISKO_PLATFORM_JOB_FOLDER_H

#include <string>

// A private folder for the work and scratch files of one training job, so
// that any number of jobs can run in one folder. Made beside the model path
// (so that the finished model moves into place in one rename), or under
// TMPDIR when that folder does not allow it. Removed with everything in it
// when the job ends, however it ends.
class job_folder {
public:
    job_folder() = default;
    ~job_folder() { remove(); }
    job_folder(const job_folder&) = delete;
    job_folder& operator=(const job_folder&) = delete;

    // Makes the folder beside model_path. False, with a message, when no
    // folder can be made there nor under TMPDIR.
    bool make_beside(const char* model_path);
    // The path of the work file `name` inside the folder; without a folder,
    // `name` itself (the working directory).
    std::string file(const std::string& name) const;
    // Removes every file in the folder, then the folder; nothing when none.
    void remove();
    bool made() const { return !path.empty(); }
    // True once a folder has been made, also after it is removed: the job's
    // files were never in the working directory.
    bool ever_made() const { return was_made; }

private:
    std::string path;       // the folder, or empty
    bool was_made = false;
};

#endif
