#pragma once

// A whole file's bytes as text, for checks of what was written, and the
// temporary files a safe write leaves beside its target.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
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

} // namespace vyn_test
