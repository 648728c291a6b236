/*
 * Tests how the main window drives the replay buffer and the virtual camera through the output
 * handler that OutputControlTest supplies. Start and stop requests are read back through
 * TakeCalls, frontend events through events, and dialogs through ModalWatcher. Each test sets
 * flags such as replayBufferActive or virtualCamActive by hand before calling a window callback,
 * so the window's reaction is checked apart from any real output. Tests that change the global
 * config or App's main window put them back at the end, because both outlive a single test.
 */
#include "output_control_fixture.hpp"

#include <QCheckBox>

#include <core/vyn-test.h>

#include "log_capture.hpp"
#include "modal_watcher.hpp"

using Calls = std::vector<std::string>;

// Fixture that gives the handler a replay buffer output and registers a replay split button with
// the window, so replay callbacks have something to update.
class ReplayControlTest : public OutputControlTest
{
protected:
    // The base SetUp must run first because it creates main and outputs, which everything below
    // uses; an ASSERT failure here ends the test before its body runs.
    void SetUp() override
    {
        OutputControlTest::SetUp();
        // Any output object serves as the handler's replay buffer here.
        outputs->replayBuffer = VYNOutput::Adopt(vyn_output_create("test_output", "replay", nullptr, nullptr));
        ASSERT_TRUE(outputs->replayBuffer);
        replayButton = new ControlsSplitButton(QTStr("Basic.Main.StartReplayBuffer"), "replayBufferButton",
                                               &VYNBasic::ReplayBufferClicked);
        replayButton->insert(2);
        SetReplayButton(replayButton);
    }

    // Raw pointer kept so tests can reach both parts of the button. Tests that change how outputs
    // are built may delete it and register a new one.
    ControlsSplitButton *replayButton = nullptr;
};

// An empty recording path must stop the start with a bad-path dialog and uncheck the button. A
// valid path with recording paused must start, then warn once through the event loop.
TEST_F(ReplayControlTest, StartChecksFolderAndWarnsWhileTheRecordingIsPaused)
{
    config_set_string(main->Config(), "SimpleOutput", "FilePath", "");
    replayButton->first()->setChecked(true);
    {
        // Scoped so this watcher stops watching before the second watcher is installed below.
        vyn_test::ModalWatcher watcher;
        main->StartReplayBuffer();
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("Output.BadPath.Title")});
    }
    EXPECT_FALSE(replayButton->first()->isChecked());
    EXPECT_TRUE(TakeCalls().empty());

    config_set_string(main->Config(), "SimpleOutput", "FilePath", recordingFolder.c_str());
    // Cleared so the pause warning is due; the test sets it back to false at the end because the
    // global config is shared.
    config_set_bool(App()->GlobalConfigFile(), "General", "WarnedAboutReplayBufferPausing", false);
    recording_paused = true;
    // The handler ticks the box's checkbox, and the test then expects the global flag to be set,
    // so ticking it is what records that the user was warned.
    vyn_test::ModalWatcher watcher([](QMessageBox *box) {
        box->checkBox()->setChecked(true);
        return nullptr;
    });
    main->StartReplayBuffer();
    EXPECT_EQ(TakeCalls(), (Calls{"StartReplayBuffer"}));
    EXPECT_EQ(events, (std::vector<vyn_frontend_event>{VYN_FE_REPLAY_BUFFER_STARTING}));
    EXPECT_TRUE(watcher.Titles().isEmpty()) << "the warning opens from the event loop, not inside the start";
    ASSERT_TRUE(ProcessUntil([&] { return !watcher.Titles().isEmpty(); }));
    EXPECT_EQ(watcher.Titles(), QStringList{QTStr("Output.ReplayBuffer.PauseWarning.Title")});
    EXPECT_TRUE(config_get_bool(App()->GlobalConfigFile(), "General", "WarnedAboutReplayBufferPausing"));

    // Once ticked, it never opens again.
    outputs->replayBufferActive = false;
    main->StartReplayBuffer();
    // Two passes give any queued warning the chance to open; the count must still be one.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher.Titles().size(), 1);
    config_set_bool(App()->GlobalConfigFile(), "General", "WarnedAboutReplayBufferPausing", false);
}

// Starting adds a second part with the replay icon, a stop after a pending stop is forced, and
// stopping with code 0 removes the icon and logs a separator.
TEST_F(ReplayControlTest, SaveIconLivesWhileTheReplayBufferRuns)
{
    vyn_test::LogCapture log;
    outputs->replayBufferActive = true;
    main->ReplayBufferStart();
    EXPECT_EQ(replayButton->first()->text(), "Stop Replay Buffer");
    EXPECT_TRUE(replayButton->first()->isChecked());
    ASSERT_TRUE(replayButton->second());
    EXPECT_EQ(replayButton->second()->property("themeID").toString(), "replayIconSmall");
    EXPECT_EQ(events.back(), VYN_FE_REPLAY_BUFFER_STARTED);

    main->ReplayBufferStopping();
    // After a stop request is pending, another StopReplayBuffer must call ForceStopReplayBuffer
    // instead of a normal stop.
    EXPECT_TRUE(ReplayStopPending());
    main->StopReplayBuffer();
    EXPECT_EQ(TakeCalls(), (Calls{"ForceStopReplayBuffer"}));

    outputs->replayBufferActive = false;
    main->ReplayBufferStop(0);
    EXPECT_FALSE(replayButton->second());
    EXPECT_FALSE(replayButton->first()->isChecked());
    EXPECT_EQ(replayButton->first()->text(), "Start Replay Buffer");
    EXPECT_TRUE(log.Contains("==== Replay Buffer Stop ============================================"));

    outputs->replayBufferActive = true;
    main->ReplayBufferStart();
    // A new start clears the pending stop, so a later stop is a normal one again.
    EXPECT_FALSE(ReplayStopPending());
}

// Each failing stop code opens its dialog only while the window is visible. The unknown code -99
// falls back to the generic error text. Every code still emits exactly one STOPPED event.
TEST_F(ReplayControlTest, StopCodesShowBoxesOnlyWhileVisible)
{
    struct Case {
        int code;
        QString title;
        QString text;
    } cases[] = {
        {-7, QTStr("Output.RecordNoSpace.Title"), QTStr("Output.RecordNoSpace.Msg")},
        {-6, QTStr("Output.RecordFail.Title"), QTStr("Output.RecordFail.Unsupported")},
        {-4, QTStr("Output.RecordError.Title"), QTStr("Output.RecordError.Msg")},
        {-99, QTStr("Output.RecordError.Title"), QTStr("Output.RecordError.Msg")},
    };
    for (bool visible : {false, true}) {
        main->setVisible(visible);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.code);
            // Cleared per case so each case expects exactly one event.
            events.clear();
            vyn_test::ModalWatcher watcher;
            main->ReplayBufferStop(c.code);
            EXPECT_EQ(watcher.Titles(), visible ? QStringList{c.title} : QStringList{});
            EXPECT_EQ(watcher.Texts(), visible ? QStringList{c.text} : QStringList{});
            EXPECT_EQ(events, (std::vector<vyn_frontend_event>{VYN_FE_REPLAY_BUFFER_STOPPED}));
        }
    }
    vyn_test::ModalWatcher watcher;
    // Code 0 is a normal stop and opens no dialog.
    main->ReplayBufferStop(0);
    EXPECT_TRUE(watcher.Titles().isEmpty());
}

// With the buffer never started, a saved report and a save request emit no event and post no
// status bar message.
TEST_F(ReplayControlTest, SavedReportAfterTheStopIsDropped)
{
    main->ReplayBufferSaved();
    main->ReplayBufferSave();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(Form()->statusbar->currentMessage().isEmpty());
}

// When the engine will not resume a recording that is not running, UnpauseRecording must leave the
// paused flag, the pause button and the replay save part as they were.
TEST_F(ReplayControlTest, ResumeTheEngineRefusesChangesNothing)
{
    outputs->replayBufferActive = true;
    main->ReplayBufferStart();
    ASSERT_TRUE(replayButton->second());
    // Disabled first, so the test can see that a refused resume does not enable it again.
    replayButton->second()->setEnabled(false);

    // The engine refuses to resume an output that does not run.
    outputs->recordOutput = VYNOutput::Adopt(vyn_output_create("test_output", "rec", nullptr, nullptr));
    // Parented to main so the window owns and deletes it.
    main->pauseButton = new QPushButton(main);
    main->pauseButton->setCheckable(true);
    main->pauseButton->setChecked(true);
    recording_paused = true;
    main->UnpauseRecording();
    EXPECT_TRUE(recording_paused.load());
    EXPECT_TRUE(main->pauseButton->isChecked());
    EXPECT_FALSE(replayButton->second()->isEnabled());
    // No new event follows the refused resume; the last one is still the replay start.
    EXPECT_EQ(events.back(), VYN_FE_REPLAY_BUFFER_STARTED);
}

// The virtual camera button always has its configuration part. A start request emits no event
// until OnVirtualCamStart. A click while the camera is active asks to stop it. Stop codes never
// open a dialog.
TEST_F(OutputControlTest, VirtualCameraFollowsItsOutput)
{
    outputs->virtualCam = VYNOutput::Adopt(vyn_output_create("test_output", "vcam", nullptr, nullptr));
    main->AddVCamButton();
    ASSERT_TRUE(VCamButton());
    ASSERT_TRUE(VCamButton()->second()) << "the configuration icon is always there";
    EXPECT_EQ(VCamButton()->second()->property("themeID").toString(), "configIconSmall");
    EXPECT_EQ(VCamButton()->first()->property("themeID").toString(), "vcamButton");

    vyn_test::LogCapture log;
    main->StartVirtualCam();
    EXPECT_EQ(TakeCalls(), (Calls{"StartVirtualCam"}));
    EXPECT_TRUE(events.empty()) << "no event before the virtual camera starts";

    outputs->virtualCamActive = true;
    main->OnVirtualCamStart();
    EXPECT_EQ(VCamButton()->first()->text(), "Stop Virtual Camera");
    EXPECT_TRUE(VCamButton()->first()->isChecked());
    main->VCamButtonClicked();
    EXPECT_EQ(TakeCalls(), (Calls{"StopVirtualCam"}));

    outputs->virtualCamActive = false;
    vyn_test::ModalWatcher watcher;
    // -4 is a failing code for the replay buffer, which shows that the camera ignores it.
    main->OnVirtualCamStop(-4);
    EXPECT_TRUE(watcher.Titles().isEmpty()) << "no message for any stop code";
    EXPECT_EQ(events, (std::vector<vyn_frontend_event>{VYN_FE_VIRTUALCAM_STARTED, VYN_FE_VIRTUALCAM_STOPPED}));
    EXPECT_TRUE(log.Contains("==== Virtual Camera Stop ==========================================="));

    // Without the handler's output every operation does nothing.
    outputs->virtualCam = nullptr;
    main->StartVirtualCam();
    main->OnVirtualCamStart();
    EXPECT_TRUE(TakeCalls().empty());
}

// No start button may be left checked, or open a dialog, while outputs are blocked by
// disableOutputsCount or while there is no output handler.
TEST_F(ReplayControlTest, AStartButtonClickedWhileTheOutputsAreOffIsNotLeftChecked)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "server", "rtmp://127.0.0.1/live");
    vyn_data_set_string(settings, "key", "test-key");
    VYNServiceAutoRelease service = vyn_service_create("rtmp_custom", "test_service", settings, nullptr);
    ASSERT_NE(service.Get(), nullptr);
    // A service is set so that the stream button's only obstacle is the blocked or missing output.
    main->SetService(service);
    // The split buttons reach the program's main window when clicked.
    App()->SetMainWindow(main);
    // The fixture's button was built before the main window was set, so a fresh one is built and
    // registered in its place.
    delete replayButton;
    replayButton = new ControlsSplitButton(QTStr("Basic.Main.StartReplayBuffer"), "replayBufferButton",
                                           &VYNBasic::ReplayBufferClicked);
    replayButton->insert(2);
    SetReplayButton(replayButton);
    outputs->virtualCam = VYNOutput::Adopt(vyn_output_create("test_output", "vcam", nullptr, nullptr));
    main->AddVCamButton();
    ASSERT_TRUE(VCamButton());

    const std::pair<const char *, QAbstractButton *> buttons[] = {
        {"stream", Form()->streamButton},
        {"record", Form()->recordButton},
        {"replay buffer", replayButton->first()},
        {"virtual camera", VCamButton()->first()},
    };
    // ASSERT inside the lambda only returns from the lambda, so later buttons are still clicked
    // only if each earlier one started unchecked.
    auto clickEach = [&] {
        for (const auto &[name, button] : buttons) {
            SCOPED_TRACE(name);
            ASSERT_FALSE(button->isChecked());
            vyn_test::ModalWatcher watcher;
            button->click();
            EXPECT_FALSE(button->isChecked()) << "nothing started";
            EXPECT_TRUE(watcher.Titles().isEmpty());
        }
    };

    {
        SCOPED_TRACE("outputs blocked");
        main->disableOutputsCount = 1;
        clickEach();
        EXPECT_TRUE(TakeCalls().empty());
        // Reset so the next scope tests only the missing handler.
        main->disableOutputsCount = 0;
    }
    {
        SCOPED_TRACE("no output handler");
        main->outputHandler.reset();
        // Cleared along with the handler so the fixture does not use the one just reset.
        outputs = nullptr;
        clickEach();
    }
    EXPECT_TRUE(events.empty()) << "plug-ins hear of no start";
    App()->SetMainWindow(nullptr);
}

// With outputs that could not be built, a start click in view says why, with
// the reason the build gave, and leaves its button unchecked.
TEST_F(ReplayControlTest, AStartClickWithoutOutputsSaysWhyTheyCouldNotBeBuilt)
{
    // In Advanced mode with encoder creation forced to fail, BuildOutputs must fail. Each start
    // click in a visible window then shows the build-failed dialog with the logged reason and
    // leaves its button unchecked.
    App()->SetMainWindow(main);
    config_set_string(main->Config(), "Output", "Mode", "Advanced");
    const std::string logged = "Failed to build the outputs: ";
    std::string reason;
    {
        vyn_test::LogCapture log;
        vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, true);
        EXPECT_FALSE(main->BuildOutputs());
        // Turned off at once so no later code in this test hits the forced failure.
        vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, false);
        // rfind with position 0 is a prefix test; the reason is the text of the last error line
        // after the prefix.
        for (const auto &[level, line] : log.Lines())
            if (level == LOG_ERROR && line.rfind(logged, 0) == 0)
                reason = line.substr(logged.size());
    }
    ASSERT_FALSE(reason.empty());
    ASSERT_EQ(main->outputHandler, nullptr);
    // The handler no longer exists, so the fixture's pointer is cleared.
    outputs = nullptr;

    // The failed build removed the replay buffer's button; this one stands
    // in for the tray's entry, which makes the same call.
    replayButton = new ControlsSplitButton(QTStr("Basic.Main.StartReplayBuffer"), "replayBufferButton",
                                           &VYNBasic::ReplayBufferClicked);
    replayButton->insert(2);
    SetReplayButton(replayButton);
    main->AddVCamButton();
    ASSERT_TRUE(VCamButton());
    // Shown because dialogs open only while the window is visible, as the stop-code test checks.
    main->show();

    const QString text = QTStr("Output.BuildFailed.Text").arg(QString::fromStdString(reason));
    QAbstractButton *buttons[] = {Form()->streamButton, Form()->recordButton, replayButton->first(),
                                  VCamButton()->first()};
    for (QAbstractButton *button : buttons) {
        SCOPED_TRACE(button->text().toStdString());
        vyn_test::ModalWatcher watcher;
        button->click();
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("Output.BuildFailed.Title")});
        EXPECT_EQ(watcher.Texts(), QStringList{text});
        EXPECT_FALSE(button->isChecked());
    }
    EXPECT_TRUE(events.empty()) << "plug-ins hear of no start";
    App()->SetMainWindow(nullptr);
}
