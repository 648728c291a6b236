// The runner's report of a program's tests, each run in a process of its own:
// what it says of each test and the status the program ends with.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_home.hpp"
#include "test_runner.hpp"

namespace
{

// What a run of the sample program left: all it wrote, and its exit code, which stays -1 when the
// command could not start or did not exit normally.
struct SampleRun {
    std::string output;
    int status = -1;
};

SampleRun RunSample(const std::string &filter)
{
    SampleRun run;
    // The filter goes in single quotes for the shell, and 2>&1 sends standard error into the pipe
    // so the output holds what the sample writes there too.
    const std::string command = std::string(vyn_test::Location("VYN_TEST_RUNNER_SAMPLE")) + " --gtest_filter='" + filter + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t got;
    // Reads to end of file, so this waits until the sample has closed its end of the pipe.
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, got);
    int status = pclose(pipe);
    // A sample killed by a signal gives -1, which matches no case's expected status.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(TestRunner, ReportsEachTestAndEndsWithTheRunsStatus)
{
    struct Case {
        const char *filter;
        int status;
        // Pieces of text each expected somewhere in the output, not whole lines.
        std::vector<const char *> lines;
    } cases[] = {
        {"Sample.Passes:Sample.AlsoPasses", 0, {"[       OK ] Sample.Passes (", "[  PASSED  ] 2 tests."}},
        {"Sample.Passes:Sample.Fails", 1, {"this test fails", "[  FAILED  ] Sample.Fails (", "[  PASSED  ] 1 test."}},
        {"Sample.Skips:Sample.AlsoSkips", vyn_test::kAllSkipped, {"[  SKIPPED ] Sample.Skips ("}},
        {"Sample.Passes:Sample.Skips", 0, {"[  SKIPPED ] Sample.Skips (", "[  PASSED  ] 1 test."}},
        {"Sample.Passes:Sample.EndsItsProcessMidTest",
         1,
         {"[  FAILED  ] Sample.EndsItsProcessMidTest (", "ended with exit code 0 before the test did"}},
        {"Sample.Passes:Sample.Crashes", 1, {"[  CRASHED ] Sample.Crashes (", "signal 6"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        SampleRun run = RunSample(c.filter);
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const char *line : c.lines)
            EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
}
