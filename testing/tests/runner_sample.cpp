// A test program for the runner's own tests: tests that pass, fail, are
// skipped or end their process in the middle.

#include <gtest/gtest.h>

#include <cstdlib>

#include "test_runner.hpp"

// It is not a test of the build: no environment, no paths.
extern const char *const vyn_test_environment[] = {nullptr};
extern const char *const vyn_test_paths[] = {nullptr};

TEST(Sample, Passes) {}
TEST(Sample, AlsoPasses) {}
TEST(Sample, Fails)
{
    ADD_FAILURE() << "this test fails";
}
TEST(Sample, Skips)
{
    GTEST_SKIP();
}
TEST(Sample, AlsoSkips)
{
    GTEST_SKIP();
}
TEST(Sample, EndsItsProcessMidTest)
{
    exit(0);
}
TEST(Sample, Crashes)
{
    abort();
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (int status; vyn_test::RunEachTestInItsOwnProcess(status))
        return status;
    return vyn_test::EndTestProcess(vyn_test::RunTests());
}
