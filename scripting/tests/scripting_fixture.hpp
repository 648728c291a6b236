#pragma once

// The scripting library driven as a front-end plug-in drives it: a running
// engine with video on the recording graphics module (frames advanced by the
// test), the library loaded, scripts created from the fixture folder, and
// every line the scripts log collected through the library's log sink.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <vyn.h>
#include <vyn-scripting-internal.h>
#include <vyn-scripting.h>

#include "log_capture.hpp"
#include "test_home.hpp"

namespace scripting_test
{

struct ScriptLine {
    std::string file; // the script's file name; "" for lines of no script
    int level = 0;
    std::string text;
};

// A plain input source type for scripts to find, enumerate and watch.
void RegisterTestSourceType();
constexpr const char *kTestInput = "scripting_test_input";
// Sources of the test type destroyed so far.
extern std::atomic<int> destroyedTestSources;

class ScriptingTest : public ::testing::Test
{
protected:
    static constexpr uint32_t kFps = 50; // one frame every 20 ms, exactly

    void SetUp() override
    {
        allocsBefore = bnum_allocs();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        RegisterTestSourceType();
        vyn_video_set_manual_frames(true);
        manualFrames = true;
        vyn_video_info info = {};
        info.graphics_module = VYN_GRAPHICS_RECORDER;
        info.fps_num = kFps;
        info.fps_den = 1;
        info.base_width = info.output_width = 640;
        info.base_height = info.output_height = 360;
        info.output_format = VIDEO_FORMAT_NV12;
        info.colorspace = VIDEO_CS_709;
        info.range = VIDEO_RANGE_PARTIAL;
        info.scale_type = 2;
        ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
        log = std::make_unique<vyn_test::LogCapture>();
        vyn_scripting_set_log_callback(&ScriptingTest::Sink, this);
        ASSERT_TRUE(vyn_scripting_load());
    }

    void TearDown() override
    {
        for (vyn_script_t *script : scripts)
            vyn_script_destroy(script);
        scripts.clear();
        vyn_scripting_unload();
        vyn_scripting_set_log_callback(nullptr, nullptr);
        log.reset();
        vyn_video_free();
        if (manualFrames)
            vyn_video_set_manual_frames(false);
        vyn_shutdown();
        EXPECT_EQ(bnum_allocs(), allocsBefore) << "engine allocations left after shutdown";
    }

    // Creates a script from the fixture folder (or a full path); destroyed
    // by TearDown.
    vyn_script_t *Create(const std::string &name, vyn_data_t *settings = nullptr)
    {
        std::string path = name.find('/') == std::string::npos ? vyn_test::DataPath(name) : name;
        vyn_script_t *script = vyn_script_create(path.c_str(), settings);
        if (script)
            scripts.push_back(script);
        return script;
    }

    void Destroy(vyn_script_t *script)
    {
        std::erase(scripts, script);
        vyn_script_destroy(script);
    }

    // Renders frames on the graphics thread and returns once they are done.
    bool Pump(uint32_t frames = 1) { return vyn_video_pump_frames(frames, 5000); }

    // Returns once the deferred-call thread has run everything posted so far.
    void Drain() { defer_call_wait(); }

    std::vector<ScriptLine> Lines()
    {
        std::lock_guard lock(mutex);
        return lines;
    }

    // The texts of one script's lines (all lines with file "").
    std::vector<std::string> Texts(const std::string &file = "")
    {
        std::vector<std::string> texts;
        for (const ScriptLine &line : Lines()) {
            if (file.empty() || line.file == file)
                texts.push_back(line.text);
        }
        return texts;
    }

    size_t Count(const std::string &text)
    {
        size_t n = 0;
        for (const ScriptLine &line : Lines())
            n += line.text == text;
        return n;
    }

    bool Logged(const std::string &text) { return Count(text) > 0; }

    // Waits until a script has logged the text `count` times.
    bool WaitFor(const std::string &text, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] {
            size_t n = 0;
            for (const ScriptLine &line : lines)
                n += line.text == text;
            return n >= count;
        });
    }

    void ClearLines()
    {
        std::lock_guard lock(mutex);
        lines.clear();
    }

    // A program log line (with its prefix) at the level, 0 for any.
    bool ProgramLogged(const std::string &text, int level = 0) { return log->Contains(text, level); }

    std::unique_ptr<vyn_test::LogCapture> log;
    // Called with every line a script logs, on the logging thread.
    std::function<void(const std::string &)> OnLine;

private:
    static void Sink(void *param, vyn_script_t *script, int level, const char *msg)
    {
        auto *self = static_cast<ScriptingTest *>(param);
        ScriptLine line{script ? vyn_script_get_file(script) : "", level, msg};
        if (self->OnLine)
            self->OnLine(line.text);
        std::lock_guard lock(self->mutex);
        self->lines.push_back(line);
        self->cv.notify_all();
    }

    long allocsBefore = 0;
    bool manualFrames = false;
    std::vector<vyn_script_t *> scripts;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<ScriptLine> lines;
};

// A folder of its own under the temporary HOME, removed with the object.
struct TempFolder {
    std::filesystem::path path;

    explicit TempFolder(const std::string &name) : path(std::filesystem::path(vyn_test::UseTemporaryHome()) / name)
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }

    std::string Write(const std::string &file, const std::string &text) const
    {
        std::ofstream out(path / file, std::ios::binary);
        out << text;
        return (path / file).string();
    }
};

inline std::string ReadFixture(const std::string &name)
{
    std::ifstream in(vyn_test::DataPath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace scripting_test
