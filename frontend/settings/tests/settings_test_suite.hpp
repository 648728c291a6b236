#pragma once

// What every settings test suite runs in: the program's images, its global
// configuration with the locale and theme, and a running engine.

#include <gtest/gtest.h>

#include <vyn.h>

#include "shell/vyn_app.hpp"

inline void InitSettingsTestImages()
{
    // The test program links the program's objects through a library, which
    // leaves out the resource objects nothing refers to.
    Q_INIT_RESOURCE(images);
}

class SettingsTestSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        InitSettingsTestImages();
        if (!App()->GlobalConfigFile())
            App()->AppInit();
        if (!vyn_initialized())
            ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
    }
    static void TearDownTestSuite() { vyn_shutdown(); }
};
