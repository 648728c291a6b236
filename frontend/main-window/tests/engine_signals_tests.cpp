/*
 * Tests that engine events raised by scene and source calls reach the window's scene-list and
 * mixer slots, and that those slots run on the GUI thread. The fixture builds a RecordingBasic
 * window and calls InitVYNCallbacks. After that, each slot invocation appends a Call under a mutex
 * and notes whether it ran on the window's thread. Tests drive engine calls from the GUI thread or
 * from a worker thread. They pump events with Drain or ProcessUntil, then check the recorded calls
 * by slot name and source name.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

#include "log_capture.hpp"
#include "main_window_fixture.hpp"

using vyn_test::MainWindowTest;

namespace
{

// One recorded slot invocation. The source name is read when the slot runs, so a rename records
// the name the source already has at that moment.
struct Call {
    std::string slot;
    std::string source;
    QString newName, prevName;
    bool onGuiThread;
};

// The window with the slots the scene list and the mixer provide, recording
// each call.
class RecordingBasic : public VYNBasic
{
    Q_OBJECT

public:
    // Returns a copy taken under the lock, so callers can iterate over it while slots on other
    // threads keep appending.
    std::vector<Call> Calls() const
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool Has(const std::string &slot, const std::string &source) const
    {
        // Scans the copy linearly, so several matching calls still give true.
        for (const Call &call : Calls())
            if (call.slot == slot && call.source == source)
                return true;
        return false;
    }
    // Atomic because the worker thread in the first test reads it while AddScene increments it on
    // the GUI thread.
    std::atomic<int> scenesAdded{0};

public slots:
    void AddScene(VYNSource source)
    {
        Record("AddScene", source);
        scenesAdded++;
    }
    void RemoveScene(VYNSource source) { Record("RemoveScene", source); }
    void ActivateAudioSource(VYNSource source) { Record("ActivateAudioSource", source); }
    void DeactivateAudioSource(VYNSource source) { Record("DeactivateAudioSource", source); }
    void RenameSources(VYNSource source, QString newName, QString prevName)
    {
        Record("RenameSources", source, newName, prevName);
    }

private:
    // The VYNSource arguments of the slots arrive here as the raw source pointer.
    void Record(const char *slot, vyn_source_t *source, QString newName = {}, QString prevName = {})
    {
        std::lock_guard lock(mutex);
        // onGuiThread compares the thread running the slot with the thread the window belongs to.
        calls.push_back({slot, vyn_source_get_name(source), newName, prevName, QThread::currentThread() == thread()});
    }

    mutable std::mutex mutex;
    std::vector<Call> calls;
};

class EngineSignals : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        main = MakeWindow<RecordingBasic>();
        // Registers the engine callbacks on this window, so the engine calls in each test reach
        // the recording slots.
        main->InitVYNCallbacks();
    }

    // Lets posted calls run.
    void Drain() { QCoreApplication::processEvents(); }

    RecordingBasic *main = nullptr;
};

} // namespace

TEST_F(EngineSignals, SceneMadeOnAnotherThreadIsListedBeforeTheCallReturns)
{
    std::atomic<bool> done{false};
    std::atomic<int> addedWhenReturned{-1};
    std::thread worker([&] {
        VYNSceneAutoRelease scene = vyn_scene_create("Worker Scene");
        // Read on the worker right after vyn_scene_create returns. The test expects 1, which shows
        // the GUI thread ran AddScene before the create call came back.
        addedWhenReturned = main->scenesAdded.load();
        VYNSourceAutoRelease input = vyn_source_create("test_video_input", "Worker Input", nullptr, nullptr);
        done = true;
    });
    // The engine thread waits on the GUI thread, which keeps running events.
    EXPECT_TRUE(ProcessUntil([&] { return done.load(); }));
    worker.join();

    EXPECT_EQ(addedWhenReturned.load(), 1);
    std::vector<Call> calls = main->Calls();
    // Exactly one call is allowed: the scene's AddScene.
    ASSERT_EQ(calls.size(), 1u); // the input source posted nothing
    EXPECT_EQ(calls[0].slot, "AddScene");
    EXPECT_EQ(calls[0].source, "Worker Scene");
    EXPECT_TRUE(calls[0].onGuiThread);
}

TEST_F(EngineSignals, SceneMadeOnTheGuiThreadIsAddedDirectly)
{
    VYNSceneAutoRelease scene = vyn_scene_create("Gui Scene");
    EXPECT_TRUE(main->Has("AddScene", "Gui Scene"));
    vyn_source_remove(vyn_scene_get_source(scene));
    // Runs any queued removal before the check.
    Drain();
    EXPECT_TRUE(main->Has("RemoveScene", "Gui Scene"));
}

TEST_F(EngineSignals, RenameOnAnotherThreadIsLoggedAndReachesTheWindow)
{
    VYNSourceAutoRelease source = vyn_source_create("test_video_input", "Camera A", nullptr, nullptr);
    vyn_test::LogCapture log;
    // The rename runs on a short-lived thread joined at once, so the window slot must be delivered
    // across threads.
    std::thread([&] { vyn_source_set_name(source, "Camera B"); }).join();

    // The log line is checked before any events are pumped.
    EXPECT_TRUE(log.Contains("Source 'Camera A' renamed to 'Camera B'", LOG_INFO));
    // ProcessUntil pumps events until the queued rename has arrived.
    ASSERT_TRUE(ProcessUntil([&] { return main->Has("RenameSources", "Camera B"); }));
    // Checks every RenameSources call, not only the first.
    for (const Call &call : main->Calls()) {
        if (call.slot != "RenameSources")
            continue;
        EXPECT_EQ(call.newName, "Camera B");
        EXPECT_EQ(call.prevName, "Camera A");
        EXPECT_TRUE(call.onGuiThread);
    }
}

TEST_F(EngineSignals, OnlySourcesWithAudioReachTheMixer)
{
    VYNSourceAutoRelease video = vyn_source_create("test_video_input", "Video", nullptr, nullptr);
    VYNSourceAutoRelease audio = vyn_source_create("test_audio_input", "Audio", nullptr, nullptr);

    vyn_source_inc_active(video);
    vyn_source_inc_active(audio);
    Drain();
    // The video source is active but has no audio, so the mixer is not told about it.
    EXPECT_FALSE(main->Has("ActivateAudioSource", "Video"));
    EXPECT_TRUE(main->Has("ActivateAudioSource", "Audio"));

    // Audio arriving while active brings the source into the mixer.
    vyn_source_set_audio_active(video, true);
    Drain();
    EXPECT_TRUE(main->Has("ActivateAudioSource", "Video"));

    vyn_source_dec_active(audio);
    Drain();
    EXPECT_TRUE(main->Has("DeactivateAudioSource", "Audio"));

    // Losing audio always removes the strip, shown or not.
    VYNSourceAutoRelease idle = vyn_source_create("test_audio_input", "Idle", nullptr, nullptr);
    // Idle was never activated, yet turning its audio off still posts a deactivate and never an
    // activate.
    vyn_source_set_audio_active(idle, false);
    Drain();
    EXPECT_TRUE(main->Has("DeactivateAudioSource", "Idle"));
    EXPECT_FALSE(main->Has("ActivateAudioSource", "Idle"));

    // Balances the earlier vyn_source_inc_active on the video source before it is released.
    vyn_source_dec_active(video);
}

TEST_F(EngineSignals, PostedSourcesStayAliveUntilTheSlotRuns)
{
    // The source is created, toggled and removed, and its handle is released, all before join. The
    // slots read its name only afterwards, which requires the posted calls to hold their own
    // reference.
    std::thread([&] {
        VYNSourceAutoRelease source = vyn_source_create("test_audio_input", "Brief", nullptr, nullptr);
        vyn_source_inc_active(source);
        vyn_source_dec_active(source);
        vyn_source_remove(source);
    }).join();
    ASSERT_TRUE(ProcessUntil([&] { return main->Has("DeactivateAudioSource", "Brief"); }));
    EXPECT_TRUE(main->Has("ActivateAudioSource", "Brief"));
}

#include "engine_signals_tests.moc"
