#pragma once

// The scripting library driven as a front-end plug-in drives it: a running
// engine with video on the recording graphics module (frames advanced by the
// test), the library loaded, scripts created from the fixture folder, and
// every line the scripts log collected through the library's log sink.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <vyn.h>
#include <vyn-scripting-internal.h>
#include <vyn-scripting.h>

#include "log_capture.hpp"
#include "test_home.hpp"
#include "frame_wait.hpp"

namespace scripting_test
{

struct ScriptLine {
    std::string file; // the script's file name; "" for lines of no script
    int level = 0;
    std::string text;
};

// A plain input source type for scripts to find, enumerate and watch, with
// a filter and a transition type beside it.
void RegisterTestSourceType();
constexpr const char *kTestInput = "scripting_test_input";
constexpr const char *kTestFilter = "scripting_test_filter";
constexpr const char *kTestTransition = "scripting_test_transition";
// Sources of the test type destroyed so far.
extern std::atomic<int> destroyedTestSources;

// Every line the scripts log, collected through the library's log sink.
class ScriptLines
{
public:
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

    // Waits until a script has logged a line that `match` accepts.
    bool WaitForLine(const std::function<bool(const std::string &)> &match,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] {
            for (const ScriptLine &line : lines)
                if (match(line.text))
                    return true;
            return false;
        });
    }

    void ClearLines()
    {
        std::lock_guard lock(mutex);
        lines.clear();
    }

    // Called with every line a script logs, on the logging thread.
    std::function<void(const std::string &)> OnLine;

    // The library's log sink; param is the ScriptLines.
    static void Sink(void *param, vyn_script_t *script, int level, const char *msg)
    {
        auto *self = static_cast<ScriptLines *>(param);
        ScriptLine line{script ? vyn_script_get_file(script) : "", level, msg};
        if (self->OnLine)
            self->OnLine(line.text);
        std::lock_guard lock(self->mutex);
        self->lines.push_back(line);
        self->cv.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<ScriptLine> lines;
};

// A running engine with video on the recording graphics module (frames
// advanced by the test), the library loaded with its log sink, and the
// scripts created meanwhile.
class ScriptingSession : public ScriptLines
{
public:
    static constexpr uint32_t kFps = 50; // one frame every 20 ms, exactly

    void Start()
    {
        allocsBefore = bnum_allocs();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        RegisterTestSourceType();
        vyn_video_set_manual_frames(true);
        manualFrames = true;
        vyn_video_info info = {};
        info.graphics_module = vyn_test::Location("VYN_GRAPHICS_RECORDER");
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
        vyn_scripting_set_log_callback(&ScriptLines::Sink, static_cast<ScriptLines *>(this));
        ASSERT_TRUE(vyn_scripting_load());
    }

    void Stop()
    {
        DestroyAll();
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
    // by DestroyAll and Stop.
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

    void DestroyAll()
    {
        for (vyn_script_t *script : scripts)
            vyn_script_destroy(script);
        scripts.clear();
    }

    // Renders frames on the graphics thread and returns once they are done.
    bool Pump(uint32_t frames = 1) { return vyn_video_pump_frames(frames, vyn_test::kFrameWaitMs); }

    // Returns once the deferred-call thread has run everything posted so far.
    void Drain() { defer_call_wait(); }

    // Applies the settings (JSON) to the script and runs its update hook.
    void Update(vyn_script_t *script, const char *json)
    {
        vyn_data_t *settings = vyn_data_create_from_json(json);
        vyn_script_update(script, settings);
        vyn_data_release(settings);
    }

    // Renders frames one at a time; the frames (1-based) on which each line
    // was logged.
    std::map<std::string, std::vector<int>> FramesOfLines(int frames)
    {
        std::map<std::string, std::vector<int>> seen;
        for (int frame = 1; frame <= frames; frame++) {
            ClearLines();
            EXPECT_TRUE(Pump(1));
            for (const std::string &text : Texts())
                seen[text].push_back(frame);
        }
        return seen;
    }

    // A program log line (with its prefix) at the level, 0 for any.
    bool ProgramLogged(const std::string &text, int level = 0) { return log->Contains(text, level); }

    std::unique_ptr<vyn_test::LogCapture> log;

private:
    long allocsBefore = 0;
    bool manualFrames = false;
    std::vector<vyn_script_t *> scripts;
};

// One session per test.
class ScriptingTest : public ::testing::Test, public ScriptingSession
{
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
};

// The hooks fixture's save and properties: script_save marks the settings,
// script_properties offers "enabled".
inline void ExpectHooksFixtureSavesAndOffersProperties(vyn_script_t *script, long long count)
{
    vyn_data_t *saved = vyn_script_save(script);
    EXPECT_TRUE(vyn_data_get_bool(saved, "saved"));
    EXPECT_EQ(vyn_data_get_int(saved, "count"), count);
    vyn_data_release(saved);

    vyn_properties_t *props = vyn_script_get_properties(script);
    ASSERT_NE(props, nullptr);
    EXPECT_NE(vyn_properties_get(props, "enabled"), nullptr);
    vyn_properties_destroy(props);
}

// Releases the scene and the test's references to the sources, which are
// then expected to be destroyed: nothing else holds them.
inline void ReleaseAndExpectDestroyed(vyn_scene_t *scene, std::initializer_list<vyn_source_t *> sources)
{
    int destroyed = destroyedTestSources;
    vyn_scene_release(scene);
    for (vyn_source_t *source : sources)
        vyn_source_release(source);
    vyn_wait_for_destroy_queue();
    EXPECT_EQ(destroyedTestSources - destroyed, (int)sources.size());
}

// The hotkey whose id the script stored in its setting "id", bound to the
// key, pressed and released.
inline void PressHotkeyOfSetting(vyn_script_t *script, vyn_key_t key)
{
    vyn_data_t *settings = vyn_script_get_settings(script);
    auto id = (vyn_hotkey_id)vyn_data_get_int(settings, "id");
    vyn_data_release(settings);
    ASSERT_NE(id, VYN_INVALID_HOTKEY_ID);

    vyn_key_combination_t combo = {0, key};
    vyn_hotkey_load_bindings(id, &combo, 1);
    vyn_hotkey_inject_event(combo, true);
    vyn_hotkey_inject_event(combo, false);
}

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

// Starts a test program with the arguments, with the libraries found first
// in `frameworks` (the build's when empty); its output (and error, with
// errors) stream goes to the file `output`. The process id, or -1.
inline pid_t StartProgram(std::string program, const std::string &frameworks, std::vector<std::string> args,
                          const std::string &output, bool errors = false)
{
    std::vector<std::string> env;
    for (char **entry = environ; *entry; entry++) {
        if (frameworks.empty() || std::string(*entry).rfind("LD_LIBRARY_PATH=", 0) != 0)
            env.emplace_back(*entry);
    }
    if (!frameworks.empty())
        env.push_back("LD_LIBRARY_PATH=" + frameworks);
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<char *> argv{program.data()};
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errors)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// What a program that ended with the status wrote to `output`; "" when it
// did not end well.
inline std::string EndedProgramOutput(int status, const std::string &output)
{
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    std::ifstream in(output, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a test program (see StartProgram) and returns its output, or "" when
// it did not end well.
inline std::string RunProgram(std::string program, const std::string &frameworks, std::vector<std::string> args,
                              const std::string &output)
{
    pid_t pid = StartProgram(std::move(program), frameworks, std::move(args), output);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return "";
    return EndedProgramOutput(status, output);
}

// The same with its error stream in the output too and a time limit: a
// program still running then is killed, and gives "".
inline std::string RunProgramWithin(std::string program, std::vector<std::string> args, const std::string &output,
                                    std::chrono::seconds limit)
{
    pid_t pid = StartProgram(std::move(program), "", std::move(args), output, true);
    if (pid < 0)
        return "";
    auto ended = std::async(std::launch::async, [pid] {
        int status = 0;
        return waitpid(pid, &status, 0) == pid ? status : -1;
    });
    if (ended.wait_for(limit) != std::future_status::ready)
        kill(pid, SIGKILL);
    return EndedProgramOutput(ended.get(), output);
}

// The test host (test_host.c), which links the library.
inline std::string RunTestHost(const std::string &frameworks, std::vector<std::string> args, const std::string &output)
{
    return RunProgram(vyn_test::Location("VYN_SCRIPTING_TEST_HOST"), frameworks, std::move(args), output);
}

inline std::string ReadFixture(const std::string &name)
{
    std::ifstream in(vyn_test::DataPath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace scripting_test
