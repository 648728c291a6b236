/*
 * Test main for tests that use Qt widgets: each test process gets a temporary home and, unless one
 * is set, the offscreen platform.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "test_home.hpp"
#include "test_runner.hpp"

int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);
    if (int status; vyn_test::RunEachTestInItsOwnProcess(status))
        return status;
    vyn_test::UseTemporaryHome();
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int status;
    {
        // Scoped so the application is destroyed before EndTestProcess ends the process.
        QApplication app(argc, argv);
        status = vyn_test::RunTests();
    }
    return vyn_test::EndTestProcess(status);
}
