#pragma once

// The wizard over a main window whose profile is open and whose video runs
// at 1600x900, 60 frames per second.

#include "auth_fixture.hpp"

#include "autoconfig/window_autoconfig.hpp"
#include "autoconfig/window_autoconfig_start_page.hpp"
#include "autoconfig/window_autoconfig_video_page.hpp"

#include <fstream>
#include <sstream>

namespace vyn_test
{

class AutoConfigTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        if (HasFatalFailure())
            return;
        // As at the program's start: the audio, then the video.
        ASSERT_TRUE(window->ResetAudio());
        ASSERT_TRUE(InitVideo(1600, 900, 60, 1));
    }

    void TearDown() override
    {
        window->vcamEnabled = false;
        AccountTest::TearDown();
    }

    bool InitVideo(uint32_t cx, uint32_t cy, uint32_t num, uint32_t den)
    {
        config_t *config = window->Config();
        config_set_uint(config, "Video", "BaseCX", cx);
        config_set_uint(config, "Video", "BaseCY", cy);
        config_set_uint(config, "Video", "OutputCX", cx);
        config_set_uint(config, "Video", "OutputCY", cy);
        config_set_uint(config, "Video", "FPSType", 2);
        config_set_uint(config, "Video", "FPSNum", num);
        config_set_uint(config, "Video", "FPSDen", den);
        return window->ResetVideo() == VYN_VIDEO_SUCCESS;
    }

    std::string ServiceJson() const { return ProfilesPath() + "Untitled/service.json"; }

    void WriteServiceJson(const std::string &text) const { std::ofstream(ServiceJson()) << text; }

    static std::string ReadFile(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string Value(const char *section, const char *key) const
    {
        const char *value = config_get_string(window->Config(), section, key);
        return value ? value : "<none>";
    }

    // What tests that found 1280x720 at 30 frames per second on a canvas of
    // that size leave in the wizard.
    static void Found720p30(AutoConfig &wizard)
    {
        wizard.baseWidth = 1280;
        wizard.baseHeight = 720;
        wizard.outputWidth = 1280;
        wizard.outputHeight = 720;
        wizard.fpsNum = 30;
        wizard.fpsDen = 1;
    }

    static AutoConfigStartPage *StartPage(AutoConfig &wizard)
    {
        return static_cast<AutoConfigStartPage *>(wizard.page(AutoConfig::StartPage));
    }
    static AutoConfigVideoPage *VideoPage(AutoConfig &wizard)
    {
        return static_cast<AutoConfigVideoPage *>(wizard.page(AutoConfig::VideoPage));
    }
};

} // namespace vyn_test
