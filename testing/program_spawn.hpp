#pragma once

// Starts a program for a benchmark as a process of its own with a home
// folder of its own: HOME and XDG_CONFIG_HOME point into it, and the program
// finds the display the environment names (not the tests' offscreen one).

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char **environ;

namespace vyn_test
{

// The child's process id, or -1 when it could not be started. What it
// writes to its output and error streams goes to the file `output`, made
// or emptied first.
inline pid_t SpawnWithHome(const std::vector<std::string> &command, const std::filesystem::path &home,
                           const std::string &output)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string_view entry(*e);
        if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_CONFIG_HOME=") &&
            !entry.starts_with("QT_QPA_PLATFORM="))
            env.emplace_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    std::vector<std::string> args = command;
    std::vector<char *> envp, argv;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

} // namespace vyn_test
