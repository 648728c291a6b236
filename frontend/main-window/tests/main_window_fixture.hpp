#pragma once

// A running engine and the program's global configuration around each test,
// with the main window built by the test (or a subclass that records the
// slots the window posts).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <string>

#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"
#include "process_until.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace vyn_test
{

// Source types of the tests: an audio input, a video-only input, a video
// filter and an audio filter. Their private data is the source itself.
inline void RegisterTestSourceTypes()
{
    static auto create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    static auto destroy = [](void *) {};
    static auto name = [](void *) -> const char * { return "Test"; };

    struct vyn_source_info info = {};
    info.get_name = name;
    info.create = create;
    info.destroy = destroy;

    info.id = "test_audio_input";
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.output_flags = VYN_SOURCE_AUDIO;
    vyn_register_source(&info);

    info.id = "test_video_input";
    info.output_flags = VYN_SOURCE_VIDEO;
    vyn_register_source(&info);

    info.id = "test_filter";
    info.type = VYN_SOURCE_TYPE_FILTER;
    info.output_flags = VYN_SOURCE_VIDEO;
    vyn_register_source(&info);

    info.id = "test_audio_filter";
    info.output_flags = VYN_SOURCE_AUDIO;
    vyn_register_source(&info);
}

// Output activity set by the test.
class FakeOutputs : public BasicOutputHandler
{
public:
    using BasicOutputHandler::BasicOutputHandler;
    bool StreamingActive() const override { return streamingActive; }
    bool RecordingActive() const override { return recordingActive; }
    bool ReplayBufferActive() const override { return replayBufferActive; }
    bool VirtualCamActive() const override { return virtualCamActive; }

    // Starting and stopping belong to the real handlers; this one only
    // reports what the test sets.
    bool SetupStreaming(vyn_service_t *) { return false; }
    bool StartStreaming(vyn_service_t *) { return false; }
    bool StartRecording() { return false; }
    void StopStreaming(bool = false) {}
    void StopRecording(bool = false) {}
    void Update() {}
    void SetupOutputs() {}
};

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        RegisterTestSourceTypes();
    }

    void TearDown() override
    {
        window.reset();
        vyn_shutdown();
    }

    template <typename Window = VYNBasic> Window *MakeWindow()
    {
        auto *created = new Window();
        window.reset(created);
        return created;
    }

    // The current profile's folder, as the window forms it.
    std::string ProfileDir() const
    {
        char path[512];
        EXPECT_GT(window->GetProfilePath(path, sizeof(path), ""), 0);
        return path;
    }

    // Writes a basic.ini into the current profile before the window opens it.
    void WriteProfileFile(const std::string &name, const std::string &text) const
    {
        std::string dir = ProfileDir();
        os_mkdirs(dir.c_str());
        ASSERT_TRUE(os_quick_write_utf8_file((dir + "/" + name).c_str(), text.c_str(), text.size(), false));
    }

    // Runs the GUI thread's events until done() holds or a few seconds pass.
    static bool ProcessUntil(const std::function<bool()> &done, int timeoutMs = 5000)
    {
        return vyn_test::ProcessUntil(done, timeoutMs);
    }

    std::unique_ptr<VYNBasic> window;
};

} // namespace vyn_test
