#pragma once

// Runs each selected test in a process of its own, forked from the test
// program once it has loaded (so no test pays for starting the program and
// loading its libraries again), with its own temporary HOME and
// XDG_CONFIG_HOME. A test that crashes, ends the process or runs past its time
// limit is reported by name, and the tests after it still run.
//
// A test main calls RunEachTestInItsOwnProcess right after InitGoogleTest,
// before it starts anything (threads, QApplication):
//
//     int status;
//     if (vyn_test::RunEachTestInItsOwnProcess(status))
//         return status;               // the tests ran in child processes
//     ... set up and return vyn_test::RunTests();
//
// It returns false in each child process, which then sets up and runs its one
// test, and when the run is better done in this process: a single test (for
// instance under a debugger), --gtest_list_tests or --gtest_repeat.
//
// The output of a test that passes or is skipped is left out; a test that
// fails or crashes shows all of its own output. Exit status: 0 when every test
// passed, kAllSkipped when every test was skipped, 1 otherwise.

namespace vyn_test
{

constexpr int kAllSkipped = 77;

bool RunEachTestInItsOwnProcess(int &status);

// RUN_ALL_TESTS, giving kAllSkipped when every test that ran was skipped.
int RunTests();

// The last call of a test main, once it has torn down what it set up:
//
//     return vyn_test::EndTestProcess(status);
//
// In a process forked for one test it ends the process with that status
// right away: the libraries' teardown (static destructors, every library's
// finaliser) would only write over pages the process shares with the test
// program, each write copying a page, and takes longer than a short test.
// Under AddressSanitizer the leak check of a normal exit is made first, when
// it is on. The test program itself, a run in one process and a run under
// ThreadSanitizer (whose race and thread leak checks end the process) end
// normally.
int EndTestProcess(int status);

} // namespace vyn_test
