#include "test_runner.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <linux/limits.h>
#include <string>
#include <string_view>
#include <vector>

namespace vyn_test
{

namespace
{

// As long as ctest gave each test before they shared a process.
constexpr std::chrono::seconds kTestTimeLimit{120};

using Clock = std::chrono::steady_clock;

// Set in a process forked to run one test.
bool forkedForOneTest = false;

// --gtest_filter: "POSITIVE[-NEGATIVE]", each a ':'-separated list of
// patterns with '*' and '?'.
bool MatchesPattern(const char *pattern, const char *end, const char *name)
{
    for (; pattern != end; pattern++, name++) {
        if (*pattern == '*') {
            for (const char *rest = name;; rest++) {
                if (MatchesPattern(pattern + 1, end, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*name || (*pattern != '?' && *pattern != *name))
            return false;
    }
    return !*name;
}

bool MatchesList(const std::string &list, const std::string &name)
{
    size_t start = 0;
    while (true) {
        size_t colon = list.find(':', start);
        size_t stop = colon == std::string::npos ? list.size() : colon;
        if (MatchesPattern(list.data() + start, list.data() + stop, name.c_str()))
            return true;
        if (colon == std::string::npos)
            return false;
        start = colon + 1;
    }
}

bool MatchesFilter(const std::string &filter, const std::string &name)
{
    size_t dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    if (positive.empty())
        positive = "*";
    if (!MatchesList(positive, name))
        return false;
    return dash == std::string::npos || !MatchesList(filter.substr(dash + 1), name);
}

std::vector<std::string> SelectedTests()
{
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool withDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
    std::vector<std::string> tests;
    testing::UnitTest *unit = testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); i++) {
        const testing::TestSuite *suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); j++) {
            const testing::TestInfo *info = suite->GetTestInfo(j);
            std::string name = std::string(suite->name()) + "." + info->name();
            bool disabled = strncmp(suite->name(), "DISABLED_", 9) == 0 || strncmp(info->name(), "DISABLED_", 9) == 0;
            if ((!disabled || withDisabled) && MatchesFilter(filter, name))
                tests.push_back(name);
        }
    }
    return tests;
}

// Whether this process has the GL driver loaded.
bool GraphicsDriverLoaded()
{
    return dl_iterate_phdr(
               [](struct dl_phdr_info *info, size_t, void *) -> int {
                   const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
                   return name.ends_with("/swrast_dri.so") ? 1 : 0;
               },
               nullptr) != 0;
}

// In a child: tells the parent how its test ended ('P'assed, 'S'kipped,
// 'F'ailed), that its test loaded the GL driver ('G') and that the run
// reached its end ('E').
class ResultReporter : public testing::EmptyTestEventListener
{
public:
    explicit ResultReporter(int fd_) : fd(fd_) {}

private:
    void OnTestEnd(const testing::TestInfo &info) override
    {
        const testing::TestResult *result = info.result();
        Send(result->Failed() ? 'F' : result->Skipped() ? 'S' : 'P');
    }
    void OnTestProgramEnd(const testing::UnitTest &) override
    {
        if (GraphicsDriverLoaded())
            Send('G');
        Send('E');
    }
    void Send(char c)
    {
        while (write(fd, &c, 1) < 0 && errno == EINTR) {
        }
    }
    int fd;
};

struct ChildRun {
    std::string results;
    int status = 0;
    bool timedOut = false;
    long long ms = 0;
};

// Reads the child's results until it closes its end (it ended) or the time
// limit passes (it is killed), then reaps it.
ChildRun WaitForChild(pid_t pid, int fd, Clock::time_point start)
{
    ChildRun run;
    const Clock::time_point deadline = start + kTestTimeLimit;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd entry = {fd, POLLIN, 0};
        int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[64];
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        run.results.append(buffer, static_cast<size_t>(got));
    }
    while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    run.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return run;
}

void CopyOutput(FILE *capture)
{
    fflush(capture);
    rewind(capture);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), capture)) > 0)
        fwrite(buffer, 1, got, stdout);
}

enum class Outcome { Passed, Skipped, Failed };

// Prints the test's line (and its output when it did not pass) and tells how
// it ended.
Outcome Report(const std::string &test, const ChildRun &run, FILE *capture)
{
    const bool exited = WIFEXITED(run.status);
    const int code = exited ? WEXITSTATUS(run.status) : 0;
    const bool cleanExit = exited && (code == 0 || code == kAllSkipped);
    const char result = run.results.empty() ? 0 : run.results[0];
    const bool reachedEnd = run.results.find('E') != std::string::npos;

    const char *tag = "  FAILED  ";
    std::string why;
    Outcome outcome = Outcome::Failed;
    if (run.timedOut) {
        tag = "  TIMEOUT ";
        why = "killed after " + std::to_string(kTestTimeLimit.count()) + " s";
    } else if (WIFSIGNALED(run.status)) {
        tag = "  CRASHED ";
        why = std::string("signal ") + std::to_string(WTERMSIG(run.status)) + ", " + strsignal(WTERMSIG(run.status));
        if (result)
            why += ", after the test";
    } else if (result == 'F') {
    } else if (!result) {
        why = "the process ended with exit code " + std::to_string(code) + " before the test did";
    } else if (!cleanExit || !reachedEnd) {
        why = "exit code " + std::to_string(code) + " after the test";
    } else {
        outcome = result == 'S' ? Outcome::Skipped : Outcome::Passed;
        tag = outcome == Outcome::Skipped ? "  SKIPPED " : "       OK ";
    }

    if (outcome == Outcome::Failed)
        CopyOutput(capture);
    printf("[%s] %s (%lld ms%s%s)\n", tag, test.c_str(), run.ms, why.empty() ? "" : ", ", why.c_str());
    fflush(stdout);
    return outcome;
}

void PrintList(const char *tag, const std::vector<std::string> &tests, const char *what)
{
    if (tests.empty())
        return;
    printf("[%s] %zu test%s, %s:\n", tag, tests.size(), tests.size() == 1 ? "" : "s", what);
    for (const std::string &test : tests)
        printf("[%s] %s\n", tag, test.c_str());
}

// Every test that draws opens the GL driver in its own process, and loading
// and relocating the driver (with the compiler it links) costs about as much
// as a short test. Loaded here once a test has drawn, before the next fork,
// the driver's libraries come mapped and relocated into every later test
// process; a program whose tests do not draw never loads them (forking and
// ending each process costs more with them mapped). Only the libraries are
// loaded: no display is opened and no thread starts. Where the driver is
// elsewhere or absent, the tests load it themselves as before. Under a
// sanitizer the copied driver costs each test more than loading it does:
// there the tests that draw load it themselves.
void LoadGraphicsDriver()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return;
#endif
    if (getenv("LIBGL_DRIVERS_PATH"))
        return;
    void *vendor = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_GLOBAL);
    char folder[PATH_MAX];
    if (!vendor || dlinfo(vendor, RTLD_DI_ORIGIN, folder) != 0)
        return;
    const std::string driver = std::string(folder) + "/dri/swrast_dri.so";
    dlopen(driver.c_str(), RTLD_NOW | RTLD_GLOBAL);
}

} // namespace

bool RunEachTestInItsOwnProcess(int &status)
{
    if (GTEST_FLAG_GET(list_tests) || GTEST_FLAG_GET(repeat) != 1 || getenv("GTEST_TOTAL_SHARDS"))
        return false;
    const std::vector<std::string> tests = SelectedTests();
    if (tests.size() <= 1)
        return false;

    bool driverLoaded = false;
    printf("[==========] Running %zu tests, each in a process of its own.\n", tests.size());
    fflush(stdout);
    std::vector<std::string> failed, skipped;
    const Clock::time_point runStart = Clock::now();
    for (const std::string &test : tests) {
        std::string home = (std::filesystem::temp_directory_path() / "vyn-test-XXXXXX").string();
        int fds[2];
        FILE *capture = tmpfile();
        if (!mkdtemp(home.data()) || !capture || pipe2(fds, O_CLOEXEC) != 0) {
            perror("cannot set up the test's process");
            status = 1;
            return true;
        }
        fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        const Clock::time_point start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            // The child runs this one test in the test main.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            forkedForOneTest = true;
            close(fds[0]);
            dup2(fileno(capture), STDOUT_FILENO);
            dup2(fileno(capture), STDERR_FILENO);
            fclose(capture);
            setvbuf(stdout, nullptr, _IOLBF, 0);
            setenv("VYN_TEST_HOME", home.c_str(), 1);
            GTEST_FLAG_SET(filter, test);
            testing::UnitTest::GetInstance()->listeners().Append(new ResultReporter(fds[1]));
            return false;
        }
        close(fds[1]);
        if (pid < 0) {
            perror("fork");
            close(fds[0]);
            status = 1;
            return true;
        }
        ChildRun run = WaitForChild(pid, fds[0], start);
        close(fds[0]);
        if (!driverLoaded && run.results.find('G') != std::string::npos) {
            LoadGraphicsDriver();
            driverLoaded = true;
        }
        Outcome outcome = Report(test, run, capture);
        fclose(capture);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        if (outcome == Outcome::Failed)
            failed.push_back(test);
        else if (outcome == Outcome::Skipped)
            skipped.push_back(test);
    }

    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - runStart).count();
    const size_t passed = tests.size() - failed.size() - skipped.size();
    printf("[==========] %zu tests ran. (%lld ms total)\n", tests.size(), ms);
    printf("[  PASSED  ] %zu test%s.\n", passed, passed == 1 ? "" : "s");
    PrintList("  SKIPPED ", skipped, "listed below");
    PrintList("  FAILED  ", failed, "listed below");
    fflush(stdout);
    status = !failed.empty() ? 1 : skipped.size() == tests.size() ? kAllSkipped : 0;
    return true;
}

int RunTests()
{
    int result = RUN_ALL_TESTS();
    testing::UnitTest *unit = testing::UnitTest::GetInstance();
    if (result == 0 && unit->test_to_run_count() > 0 && unit->skipped_test_count() == unit->test_to_run_count())
        return kAllSkipped;
    return result;
}

int EndTestProcess(int status)
{
#if !defined(__SANITIZE_THREAD__)
    if (forkedForOneTest) {
#if defined(__SANITIZE_ADDRESS__)
        // The leak check a normal exit would make, when it is on.
        if (__lsan_do_recoverable_leak_check() != 0 && status == 0)
            status = 1;
#endif
        std::cout.flush();
        std::cerr.flush();
        fflush(nullptr);
        _exit(status);
    }
#endif
    return status;
}

} // namespace vyn_test
