#pragma once

/* Helpers shared by the configuration, settings and fuzz tests. */

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <util/base.h>
#include <util/platform-testing.h>
#include <util/safe-file.h>

#include "file_text.hpp"
#include "log_capture.hpp"

#include <csignal>
#include <functional>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_home.hpp"

namespace data_test
{

/* Collects log lines while alive; sets the handler before it back after. */
class LogCapture
{
public:
    LogCapture() : captured(&LogCapture::Handler) {}

    std::vector<std::string> Lines(int max_level = 400)
    {
        std::lock_guard lock(captured->mutex);
        std::vector<std::string> out;
        for (auto &[level, text] : captured->lines)
            if (level <= max_level)
                out.push_back(text);
        return out;
    }

    bool Contains(const std::string &needle, int max_level = 400)
    {
        for (const std::string &line : Lines(max_level))
            if (line.find(needle) != std::string::npos)
                return true;
        return false;
    }

    size_t Count(int max_level = 400) { return Lines(max_level).size(); }

    void Clear()
    {
        std::lock_guard lock(captured->mutex);
        captured->lines.clear();
    }

private:
    struct Captured {
        std::mutex mutex;
        std::vector<std::pair<int, std::string>> lines;
    };

    static void Handler(int level, const char *format, va_list args, void *param)
    {
        char text[1024];
        vsnprintf(text, sizeof(text), format, args);
        auto *self = static_cast<Captured *>(param);
        std::lock_guard lock(self->mutex);
        self->lines.emplace_back(level, text);
    }

    vyn_test::ScopedLogHandler<Captured> captured;
};

/* Makes the platform's file operations of the given kinds fail while alive
 * (a mask of os_testing_failure). */
class FailingFiles
{
public:
    explicit FailingFiles(unsigned int failures) { os_testing_set_failures(failures); }
    ~FailingFiles() { os_testing_set_failures(0); }
    FailingFiles(const FailingFiles &) = delete;
};

/* Runs work in a forked child under ptrace and holds the child still the
 * moment it enters its first rename system call, so the test sees what a
 * save caught at exactly that point has on disk, and can act beside it.
 * The child ends at once with exit status 0 after work. Stopped() tells
 * whether the child got there; a child still held is killed when the
 * holder goes. */
class StoppedAtFirstRename
{
public:
    explicit StoppedAtFirstRename(const std::function<void()> &work)
    {
        child = fork();
        if (child < 0)
            return;
        if (child == 0) {
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            raise(SIGSTOP);
            work();
            _exit(0);
        }
        stopped = RunToFirstRename();
        if (!stopped && !ended)
            Reap(true);
    }
    ~StoppedAtFirstRename()
    {
        if (stopped)
            Kill();
    }
    StoppedAtFirstRename(const StoppedAtFirstRename &) = delete;

    bool Stopped() const { return stopped; }
    pid_t Pid() const { return child; }

    /* Ends the held child with SIGKILL, as a crash would; true when that is
     * how it ended. */
    bool Kill()
    {
        if (!stopped)
            return false;
        stopped = false;
        kill(child, SIGKILL);
        int status = Reap(false);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    /* Lets the held child rename and finish; true when it then exits with
     * status 0. */
    bool Resume()
    {
        if (!stopped)
            return false;
        stopped = false;
        ptrace(PTRACE_DETACH, child, nullptr, nullptr);
        int status = Reap(false);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t child = -1;
    bool stopped = false;
    bool ended = false; /* reaped already */

    int Reap(bool kill_first)
    {
        int status = 0;
        if (kill_first)
            kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return status;
    }

    /* Waits for the child's next stop; false when it ended instead. */
    bool NextStop(int &status)
    {
        if (waitpid(child, &status, 0) != child)
            return false;
        ended = !WIFSTOPPED(status);
        return !ended;
    }

    bool RunToFirstRename()
    {
        int status = 0;
        if (!NextStop(status) ||
            ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
            return false;
        int deliver = 0;
        for (;;) {
            if (ptrace(PTRACE_SYSCALL, child, nullptr, (void *)(intptr_t)deliver) != 0 || !NextStop(status))
                return false;
            deliver = 0;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                deliver = WSTOPSIG(status); /* an ordinary signal: pass it on */
                continue;
            }
            __ptrace_syscall_info info{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, child, (void *)sizeof(info), &info) <= 0 ||
                info.op != PTRACE_SYSCALL_INFO_ENTRY)
                continue;
            bool rename_call = info.entry.nr == SYS_renameat || info.entry.nr == SYS_renameat2;
#ifdef SYS_rename
            rename_call = rename_call || info.entry.nr == SYS_rename;
#endif
            if (rename_call)
                return true;
        }
    }
};

/* Runs work as StoppedAtFirstRename does and kills the child with SIGKILL
 * the moment it enters its first rename system call, so the test sees what a
 * crash at exactly that point leaves on disk. True when the child was killed
 * there; false when it ended without renaming anything. */
inline bool KillAtFirstRename(const std::function<void()> &work)
{
    StoppedAtFirstRename save(work);
    return save.Kill();
}

/* A fresh folder for one test inside the run's temporary HOME. */
inline std::string TestFolder()
{
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(vyn_test::UseTemporaryHome()) / "data-tests" /
                                (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

using vyn_test::ReadFile;

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool Exists(const std::string &path)
{
    return std::filesystem::exists(path);
}

} // namespace data_test
