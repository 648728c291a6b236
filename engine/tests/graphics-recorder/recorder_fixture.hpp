#pragma once

// Test support for the graphics interface, displays and the render loop: the
// recording graphics module (built as VYN_GRAPHICS_RECORDER), a captured log
// and a video reset in manual-frame mode.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <render/vyn-render.h>
#include <util/base.h>

#include "file_text.hpp"
#include "log_capture.hpp"
#include "graphics-recorder.h"
#include "test_home.hpp"
#include "frame_wait.hpp"

namespace vyn_graphics_test
{

// Every log line while alive (thread-safe; the graphics thread logs too).
class CapturedLog
{
public:
    CapturedLog() : captured(&CapturedLog::Handler) {}

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(captured->mutex);
        return captured->lines;
    }

    bool Contains(const std::string &text)
    {
        for (const std::string &line : Lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    struct Captured {
        std::mutex mutex;
        std::vector<std::string> lines;
    };

    static void Handler(int, const char *format, va_list args, void *param)
    {
        char text[4096];
        vsnprintf(text, sizeof(text), format, args);
        auto *self = static_cast<Captured *>(param);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(text);
    }

    vyn_test::ScopedLogHandler<Captured> captured;
};

// The lines recorded by the loaded recording module.
class Recorder
{
public:
    Recorder()
    {
        handle = dlopen(vyn_test::Location("VYN_GRAPHICS_RECORDER"), RTLD_NOW | RTLD_NOLOAD);
        if (handle) {
            count = reinterpret_cast<graphics_recorder_count_t>(dlsym(handle, "graphics_recorder_count"));
            line = reinterpret_cast<graphics_recorder_line_t>(dlsym(handle, "graphics_recorder_line"));
            clear = reinterpret_cast<graphics_recorder_clear_t>(dlsym(handle, "graphics_recorder_clear"));
            hold_fences =
                reinterpret_cast<graphics_recorder_hold_fences_t>(dlsym(handle, "graphics_recorder_hold_fences"));
            fence_waits =
                reinterpret_cast<graphics_recorder_fence_waits_t>(dlsym(handle, "graphics_recorder_fence_waits"));
        }
    }
    ~Recorder()
    {
        if (handle)
            dlclose(handle);
    }

    bool Loaded() const { return handle && count && line && clear && hold_fences && fence_waits; }

    void Clear() { clear(); }

    // While held, no fence passes: the device is as far behind as a test
    // keeps it.
    void HoldFences(bool hold) { hold_fences(hold); }
    size_t FenceWaits() const { return fence_waits(); }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        size_t n = count();
        for (size_t i = 0; i < n; i++) {
            char *text = line(i);
            if (text) {
                lines.emplace_back(text);
                free(text);
            }
        }
        return lines;
    }

    // Lines that start with prefix.
    std::vector<std::string> Find(const std::string &prefix) const
    {
        std::vector<std::string> found;
        for (const std::string &l : Lines()) {
            if (l.rfind(prefix, 0) == 0)
                found.push_back(l);
        }
        return found;
    }

    // Index of the first line at or after from that starts with prefix, or -1.
    long IndexOf(const std::string &prefix, long from = 0) const
    {
        std::vector<std::string> lines = Lines();
        for (size_t i = (size_t)from; i < lines.size(); i++) {
            if (lines[i].rfind(prefix, 0) == 0)
                return (long)i;
        }
        return -1;
    }

private:
    void *handle = nullptr;
    graphics_recorder_count_t count = nullptr;
    graphics_recorder_line_t line = nullptr;
    graphics_recorder_clear_t clear = nullptr;
    graphics_recorder_hold_fences_t hold_fences = nullptr;
    graphics_recorder_fence_waits_t fence_waits = nullptr;
};

inline vyn_video_info RecorderVideoInfo(uint32_t cx = 1280, uint32_t cy = 720)
{
    vyn_video_info info = {};
    info.graphics_module = vyn_test::Location("VYN_GRAPHICS_RECORDER");
    info.fps_num = 30;
    info.fps_den = 1;
    info.base_width = cx;
    info.base_height = cy;
    info.output_width = cx;
    info.output_height = cy;
    info.output_format = VIDEO_FORMAT_NV12;
    info.gpu_conversion = true;
    info.colorspace = VIDEO_CS_709;
    info.range = VIDEO_RANGE_PARTIAL;
    info.scale_type = 2;
    return info;
}

// Video on the recording module, frames advanced by the test.
class RecorderVideo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vyn_video_set_manual_frames(true);
        vyn_video_info info = RecorderVideoInfo();
        ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
        recorder = std::make_unique<Recorder>();
        ASSERT_TRUE(recorder->Loaded());
        recorder->Clear();
    }

    void TearDown() override
    {
        recorder.reset();
        vyn_video_free();
        vyn_video_set_manual_frames(false);
    }

    bool Pump(uint32_t frames = 1) { return vyn_video_pump_frames(frames, vyn_test::kFrameWaitMs); }

    std::unique_ptr<Recorder> recorder;
};

// A draw callback that stays inside until released: removals and destroys
// must wait for such a call in progress.
struct BlockingCall {
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
    std::atomic<bool> finished{false};

    static void Draw(void *param, uint32_t, uint32_t)
    {
        auto *self = static_cast<BlockingCall *>(param);
        std::unique_lock<std::mutex> lock(self->mutex);
        self->inside = true;
        self->cv.notify_all();
        self->cv.wait_for(lock, std::chrono::seconds(10), [self] { return self->release; });
        self->finished = true;
    }

    bool WaitInside()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [this] { return inside; });
    }

    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        cv.notify_all();
    }
};

using vyn_test::ReadFile;

// A shipped file of the engine's data folder in the built bundle.
inline std::string EngineDataFile(const std::string &name)
{
    return std::string(vyn_test::Location("VYN_ENGINE_DATA_DIR")) + "/" + name;
}

// A fixture file of engine/tests/data.
inline std::string TestDataFile(const std::string &name)
{
    return std::string(vyn_test::Location("VYN_ENGINE_TEST_DATA_DIR")) + "/" + name;
}

} // namespace vyn_graphics_test
