/*
 * Gives tests a main window whose output handler is a ScriptedOutputs: start, stop and update
 * requests only append a name to a list, starts return results the test chooses, and the active
 * flags are fields the test writes. OutputControlTest installs that handler in SetUp, listens for
 * frontend events, points simple-mode recordings at a folder under HOME, and reaches the window's
 * private members through small accessors. TakeCalls hands over the recorded names and empties the
 * list, so each check sees only the requests since the previous one.
 */
#pragma once

// A main window whose output handler is scripted by the test: it records what
// the window asks of it and reports the activity the test sets, so the
// window's side of every output can be driven slot by slot.

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QMenu>
#include <QPushButton>

#include <string>
#include <vector>

#include <util/config-file.h>
#include <util/platform.h>
#include <vyn-frontend-api.h>

#include "main-window/tests/main_window_fixture.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "outputs/window_basic_status_bar.hpp"
#include "shell/controls_split_button.hpp"

class ScriptedOutputs : public BasicOutputHandler
{
public:
    using BasicOutputHandler::BasicOutputHandler;

    // Set-up answers with setupResult while every start answers with startResult, so a test can
    // let set-up pass and then fail the start.
    bool SetupStreaming(vyn_service_t *) override { return Call("SetupStreaming", setupResult); }
    bool StartStreaming(vyn_service_t *) override { return Call("StartStreaming", startResult); }
    bool StartRecording() override { return Call("StartRecording", startResult); }
    bool StartReplayBuffer() override { return Call("StartReplayBuffer", startResult); }
    bool StartVirtualCam() override { return Call("StartVirtualCam", startResult); }
    // A forced stop is recorded under its own name, letting tests tell it from a normal stop.
    void StopStreaming(bool force) override { Call(force ? "ForceStopStreaming" : "StopStreaming", true); }
    void StopRecording(bool force) override { Call(force ? "ForceStopRecording" : "StopRecording", true); }
    void StopReplayBuffer(bool force) override { Call(force ? "ForceStopReplayBuffer" : "StopReplayBuffer", true); }
    void StopVirtualCam() override { Call("StopVirtualCam", true); }
    // These return the handler's activity fields as the test left them; nothing here changes them.
    bool StreamingActive() const override { return streamingActive; }
    bool RecordingActive() const override { return recordingActive; }
    bool ReplayBufferActive() const override { return replayBufferActive; }
    bool VirtualCamActive() const override { return virtualCamActive; }
    void Update() override { Call("Update", true); }
    // Does nothing and records nothing, so building or resetting the handler creates no engine
    // outputs.
    void SetupOutputs() override {}

    std::vector<std::string> calls;
    bool setupResult = true;
    bool startResult = true;

private:
    // Appends the request name and passes the scripted result back unchanged.
    bool Call(const char *name, bool result)
    {
        calls.emplace_back(name);
        return result;
    }
};

class OutputControlTest : public vyn_test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        main = MakeWindow();
        ASSERT_TRUE(main->InitBasicConfig());
        main->disableSaving = 0;
        // outputHandler owns the handler after reset; the raw pointer is kept only to script it
        // and is never deleted here.
        outputs = new ScriptedOutputs(main);
        main->outputHandler.reset(outputs);
        // The callback holds a pointer to this fixture, so TearDown removes it before the fixture
        // goes away.
        vyn_frontend_add_event_callback(RecordEvent, this);

        recordingFolder = std::string(getenv("HOME")) + "/recordings";
        os_mkdirs(recordingFolder.c_str());
        config_set_string(main->Config(), "SimpleOutput", "FilePath", recordingFolder.c_str());
    }

    void TearDown() override
    {
        vyn_frontend_remove_event_callback(RecordEvent, this);
        // The global config outlives each test, so every BasicWindow key SetGlobal may have
        // written is removed, keeping later tests on defaults.
        for (const char *key : {"RecordWhenStreaming", "KeepRecordingWhenStreamStops", "ReplayBufferWhileStreaming",
                                "KeepReplayBufferStreamStops", "WarnBeforeStartingStream", "WarnBeforeStoppingStream",
                                "WarnBeforeStoppingRecord"})
            config_remove_value(App()->GlobalConfigFile(), "BasicWindow", key);
        // These flags are globals rather than window state, so a test that set them would leak
        // into the next one.
        recording_paused = false;
        replaybuf_active = false;
        MainWindowTest::TearDown();
    }

    // data is the fixture registered in SetUp; events are kept in arrival order.
    static void RecordEvent(enum vyn_frontend_event event, void *data)
    {
        static_cast<OutputControlTest *>(data)->events.push_back(event);
    }

    Ui::VYNBasic *Form() { return main->ui.get(); }
    ControlsSplitButton *ReplayButton() { return main->replayBufferButton; }
    ControlsSplitButton *VCamButton() { return main->vcamButton; }
    void SetReplayButton(ControlsSplitButton *button) { main->replayBufferButton = button; }
    QMenu *StreamButtonMenu() { return main->streamButtonMenu; }
    QTimer *DiskSpaceTimer() { return main->diskSpaceTimer; }
    bool StreamStopPending() { return main->streamStopPending; }
    bool RecordStopPending() { return main->recordStopPending; }
    bool ReplayStopPending() { return main->replayBufferStopPending; }
    static QString StreamStopMessage(int code, const QString &error, QString *plain)
    {
        return VYNBasic::StreamStopMessage(code, error, plain);
    }
    QString AutoRemuxTarget(const QString &input) { return main->AutoRemuxTarget(input); }
    QAction *TrayStream() { return main->trayStreamAction; }
    QAction *TrayRecord() { return main->trayRecordAction; }
    QAction *TrayReplay() { return main->trayReplayBufferAction; }
    void CreateTrayActions() { main->SystemTrayInit(); }

    // Index of a split button in the controls dock's layout, -1 when absent.
    int ControlsIndex(QLayout *layout) { return layout ? Form()->buttonsVLayout->indexOf(layout) : -1; }

    // Swapping leaves the handler's list empty, so the next TakeCalls returns only later requests.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls;
        calls.swap(outputs->calls);
        return calls;
    }

    // Writes the window settings that TearDown clears again.
    static void SetGlobal(const char *key, bool value)
    {
        config_set_bool(App()->GlobalConfigFile(), "BasicWindow", key, value);
    }

    VYNBasic *main = nullptr;
    ScriptedOutputs *outputs = nullptr;
    std::vector<enum vyn_frontend_event> events;
    std::string recordingFolder;
};
