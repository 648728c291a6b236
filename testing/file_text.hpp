#pragma once

// A whole file's bytes as text, for checks of what was written, and the
// temporary files a safe write leaves beside its target.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace vyn_test
{

inline std::string ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The files named path + "." + ext + "." + anything: the temporary files of
// safe writes of path that were not renamed over it.
inline std::vector<std::string> TempFilesBeside(const std::string &path, const std::string &ext = "tmp")
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    fs::path target(path);
    std::string prefix = target.filename().string() + "." + ext + ".";
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(target.parent_path(), error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            found.push_back(entry.path().string());
    }
    return found;
}

// The id of a process that has ended, as the writer that a temporary file
// left by a killed save names.
inline pid_t EndedProcess()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Sets the file's modification time to seconds ago (a negative number: in
// the future), as a file left that long ago has it; a link is not followed.
inline bool SetFileAge(const std::string &path, long seconds)
{
    struct timespec times[2];
    if (clock_gettime(CLOCK_REALTIME, &times[1]) != 0)
        return false;
    times[1].tv_sec -= seconds;
    times[0] = times[1];
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Older than the hour after which a temporary file of an ended process
// counts as left behind.
constexpr long kLeftBehindAge = 2 * 60 * 60;

} // namespace vyn_test
