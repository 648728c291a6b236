/*
 * Test main without Qt: each test process gets a temporary home before its test runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_home.hpp"
#include "test_runner.hpp"

int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);
    if (int status; vyn_test::RunEachTestInItsOwnProcess(status))
        return status;
    vyn_test::UseTemporaryHome();
    return vyn_test::EndTestProcess(vyn_test::RunTests());
}
