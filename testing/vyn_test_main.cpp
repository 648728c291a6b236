#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_home.hpp"

int main(int argc, char **argv)
{
    vyn_test::UseTemporaryHome();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
