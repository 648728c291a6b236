/*
 * Supplies the fixture for output-handler tests. SlotRecordingWindow replaces the window's output
 * slots with ones that log the slot name, its argument and whether it ran on the window's thread,
 * all under one mutex. StreamServer gives stream outputs a loopback endpoint and counts what
 * arrives. OutputHandlerTest sets a 320x180 canvas, resets the engine's audio and video from it,
 * and sends simple, advanced and FFmpeg recordings to one folder; tests then wait with
 * WaitForSlot, which processes events until the named slot has run. TearDown force-stops every
 * active output and waits for all of them to end before dropping the handler and deleting the
 * folder.
 */
#pragma once

// A main window whose output slots record what the output handlers post,
// with the engine's audio and video reset from its profile, a loopback
// stream server and a recording folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <util/config-file.h>
#include <util/platform.h>

#include "main-window/tests/main_window_fixture.hpp"

namespace output_handler_test
{

// code and text hold the slot's int and QString arguments, zero and empty when it takes none;
// onGuiThread says whether the slot ran on the thread the window belongs to.
struct PostedSlot {
    std::string name;
    int code = 0;
    QString text;
    bool onGuiThread = false;
};

// The window with every slot the output handlers post, recording each call.
class SlotRecordingWindow : public VYNBasic
{
    Q_OBJECT

public:
    // Returns a copy taken under the lock, so callers can iterate while slots keep arriving.
    std::vector<PostedSlot> Calls() const
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const PostedSlot &call : Calls())
            names.push_back(call.name);
        return names;
    }
    // Compares names because Find returns a default PostedSlot, with an empty name, when nothing
    // matches.
    bool Has(const std::string &name) const { return Find(name).name == name; }
    // The last call of that slot; an empty name when there was none.
    PostedSlot Find(const std::string &name) const
    {
        std::vector<PostedSlot> all = Calls();
        // Searches from the end so a slot that ran several times yields its latest arguments.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->name == name)
                return *it;
        return {};
    }
    void Clear()
    {
        std::lock_guard lock(mutex);
        calls.clear();
    }

public slots:
    void StreamDelayStarting(int sec) { Record("StreamDelayStarting", sec); }
    void StreamingStart() { Record("StreamingStart"); }
    void StreamDelayStopping(int sec) { Record("StreamDelayStopping", sec); }
    void StreamStopping() { Record("StreamStopping"); }
    void StreamingStop(int errorcode, QString last_error) { Record("StreamingStop", errorcode, last_error); }
    void RecordingStart() { Record("RecordingStart"); }
    void RecordStopping() { Record("RecordStopping"); }
    void RecordingStop(int code, QString last_error) { Record("RecordingStop", code, last_error); }
    // The path goes in text, with code left at zero.
    void RecordingFileChanged(QString lastRecordingPath) { Record("RecordingFileChanged", 0, lastRecordingPath); }
    void ReplayBufferStart() { Record("ReplayBufferStart"); }
    void ReplayBufferStopping() { Record("ReplayBufferStopping"); }
    void ReplayBufferStop(int code) { Record("ReplayBufferStop", code); }
    void ReplayBufferSaved() { Record("ReplayBufferSaved"); }
    void OnVirtualCamStart() { Record("OnVirtualCamStart"); }
    void OnVirtualCamStop(int code) { Record("OnVirtualCamStop", code); }

private:
    void Record(const char *name, int code = 0, QString text = {})
    {
        std::lock_guard lock(mutex);
        // thread() is the window's own thread, so this is false when the slot runs directly on a
        // caller's thread.
        calls.push_back({name, code, text, QThread::currentThread() == thread()});
    }

    mutable std::mutex mutex;
    std::vector<PostedSlot> calls;
};

// A TCP server on 127.0.0.1 that counts what it receives.
class StreamServer
{
public:
    // Binds port 0 on the loopback address so the system picks a free port, read back with
    // getsockname; the accept thread starts only after listenFd holds the socket.
    StreamServer()
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        listenFd = fd;
        thread = std::thread([this] { Run(); });
    }
    // stop is set first so a connection accepted meanwhile is closed at once; shutting and closing
    // the listening socket makes the blocked accept fail, which ends Run, and the exchange leaves
    // -1 for any later accept.
    ~StreamServer()
    {
        stop = true;
        int fd = listenFd.exchange(-1);
        shutdown(fd, SHUT_RDWR);
        close(fd);
        thread.join();
    }

    std::string Url(const char *scheme = "rtmp") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/live";
    }
    uint64_t Bytes() const { return bytes.load(); }

private:
    void Run();

    int port = 0;
    std::atomic<int> listenFd{-1};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> bytes{0};
    std::thread thread;
};

class OutputHandlerTest : public vyn_test::MainWindowTest
{
protected:
    // Base and output size are equal, so the canvas is not scaled, and ResetAudio and ResetVideo
    // must succeed before any handler is built on them.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        main = MakeWindow<SlotRecordingWindow>();
        ASSERT_TRUE(main->InitBasicConfig());
        config = main->Config();
        config_set_uint(config, "Video", "BaseCX", 320);
        config_set_uint(config, "Video", "BaseCY", 180);
        config_set_uint(config, "Video", "OutputCX", 320);
        config_set_uint(config, "Video", "OutputCY", 180);
        ASSERT_TRUE(main->ResetAudio());
        ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);

        folder = std::string(getenv("HOME")) + "/recordings";
        std::filesystem::create_directories(folder);
        config_set_string(config, "SimpleOutput", "FilePath", folder.c_str());
        config_set_string(config, "AdvOut", "RecFilePath", folder.c_str());
        config_set_string(config, "AdvOut", "FFFilePath", folder.c_str());
    }

    void TearDown() override
    {
        // Outputs are force-stopped so none keeps writing into the folder or streaming to a server
        // that is being destroyed; the wait allows 10 s for them to report the end.
        if (main && main->outputHandler) {
            BasicOutputHandler *h = main->outputHandler.get();
            for (vyn_output_t *output :
                 {h->streamOutput.Get(), h->recordOutput.Get(), h->replayBuffer.Get(), h->virtualCam.Get()})
                if (output && vyn_output_active(output))
                    vyn_output_force_stop(output);
            ProcessUntil([&] { return !h->AnyOutputActive(); }, 10000);
        }
        // The handler goes before the folder and the window, after all its outputs have stopped.
        if (main)
            main->outputHandler.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        MainWindowTest::TearDown();
    }

    // A service that streams to the loopback server.
    void UseService(const char *type, const std::string &url, const char *serviceName = nullptr)
    {
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_string(settings, "server", url.c_str());
        vyn_data_set_string(settings, "key", "test-key");
        if (serviceName)
            vyn_data_set_string(settings, "service", serviceName);
        // In this void helper a failed ASSERT only returns from the helper, so the calling test
        // continues unless it checks for the failure.
        VYNServiceAutoRelease created = vyn_service_create(type, "test_service", settings, nullptr);
        ASSERT_NE(created.Get(), nullptr);
        main->SetService(created);
    }

    // Processes events while waiting, which queued slots need in order to run.
    bool WaitForSlot(const std::string &name, int timeoutMs = 10000)
    {
        return ProcessUntil([&] { return main->Has(name); }, timeoutMs);
    }

    // Walks subfolders too, so a recording written below the folder still counts.
    std::vector<std::string> RecordingFiles() const
    {
        std::vector<std::string> files;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path().string());
        return files;
    }

    SlotRecordingWindow *main = nullptr;
    config_t *config = nullptr;
    std::string folder;
};

// An engine setting of an output or encoder.
inline long long IntSetting(vyn_data_t *settings, const char *name)
{
    // held takes the reference the caller's get-settings call returned and releases it on return,
    // so a get-settings result can be passed straight in.
    VYNDataAutoRelease held = settings;
    return vyn_data_get_int(held, name);
}

inline std::string StringSetting(vyn_data_t *settings, const char *name)
{
    VYNDataAutoRelease held = settings;
    // The text is copied into the returned string before held releases the data.
    return vyn_data_get_string(held, name);
}

// The name of the encoder on an output's audio track, empty when none.
inline std::string AudioEncoderName(vyn_output_t *output, size_t track)
{
    // The encoder reference is released on return, after its name has been copied.
    VYNEncoderAutoRelease encoder = vyn_output_get_audio_encoder(output, track);
    return encoder ? vyn_encoder_get_name(encoder) : "";
}

} // namespace output_handler_test
