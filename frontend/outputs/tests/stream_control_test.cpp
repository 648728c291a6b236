/*
 * Tests how the main window starts and stops a stream, using the fixture's fake output handler.
 * The handler records each call it gets (read back and cleared with TakeCalls), and its results
 * and activity flags are set by hand. Tests call the main window's output callbacks, such as
 * StreamingStart and StreamingStop, directly in place of a real output. They check the button, the
 * profile menu, the front-end events in `events`, and any message boxes caught by a ModalWatcher.
 * Because the flags never change on their own, each test sets them before the callback that a real
 * output would follow.
 */
#include "output_control_fixture.hpp"

#include <QAction>

#include "autoconfig/auth_base.hpp"
#include "log_capture.hpp"
#include "modal_watcher.hpp"

using Calls = std::vector<std::string>;

TEST_F(OutputControlTest, StreamStartsThroughTheHandlerAndTellsPluginsOnlyOnceSetUp)
{
    // A start runs set-up then start on the handler. Only STARTING is sent to plug-ins, and the
    // button stays disabled until the output reports.
    main->StartStreaming();
    EXPECT_EQ(TakeCalls(), (Calls{"SetupStreaming", "StartStreaming"}));
    EXPECT_EQ(events, (std::vector<vyn_frontend_event>{VYN_FE_STREAMING_STARTING}));
    EXPECT_FALSE(Form()->streamButton->isEnabled());
    EXPECT_EQ(Form()->streamButton->text(), "Connecting...");

    // The output reports; only now is the stream live.
    outputs->streamingActive = true;
    main->StreamingStart();
    EXPECT_EQ(Form()->streamButton->text(), "Stop Streaming");
    EXPECT_TRUE(Form()->streamButton->isChecked());
    EXPECT_EQ(events.back(), VYN_FE_STREAMING_STARTED);
    EXPECT_FALSE(Form()->profileMenu->isEnabled());

    // A second request while the stream runs is ignored.
    main->StartStreaming();
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(OutputControlTest, StreamStartIsIgnoredWhileOutputsAreBlocked)
{
    // Any nonzero count blocks streaming, recording and the virtual camera alike, with no handler
    // call and no event.
    main->disableOutputsCount = 1;
    main->StartStreaming();
    main->StartRecording();
    main->StartVirtualCam();
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(OutputControlTest, FailedStreamStartShowsTheHandlersErrorAndResetsTheButton)
{
    for (bool setupFails : {true, false}) {
        SCOPED_TRACE(setupFails ? "set-up fails" : "start fails");
        // The first pass fails at set-up; the second passes set-up and fails at start. lastError
        // is a locale key that the box shows translated.
        outputs->setupResult = !setupFails;
        outputs->startResult = setupFails;
        outputs->lastError = "Output.ConnectFail.BadPath";
        events.clear();

        vyn_test::ModalWatcher watcher;
        main->StartStreaming();
        ASSERT_EQ(watcher.Titles(), QStringList{"Failed to start streaming"});
        EXPECT_EQ(watcher.Texts().value(0), QTStr("Output.ConnectFail.BadPath")) << "the error is a locale key";
        EXPECT_EQ(Form()->streamButton->text(), "Start Streaming");
        EXPECT_TRUE(Form()->streamButton->isEnabled());
        EXPECT_FALSE(Form()->streamButton->isChecked());
        // Plug-ins get STARTING only after a successful set-up, so events stay empty only when
        // set-up failed.
        EXPECT_EQ(events.empty(), setupFails) << "plug-ins hear of a start only after a set-up";
    }

    // With no handler error, the box falls back to the generic message.
    outputs->setupResult = false;
    outputs->lastError.clear();
    vyn_test::ModalWatcher watcher;
    main->StartStreaming();
    EXPECT_EQ(watcher.Texts().value(0), QTStr("Output.StartFailedGeneric"));
}

TEST_F(OutputControlTest, StopAskedAgainWhileStoppingIsForced)
{
    outputs->streamingActive = true;
    main->StreamingStart();

    main->StopStreaming();
    // The output's stopping report marks the stop as pending and keeps the button enabled, so a
    // second click reaches the handler as a forced stop.
    main->StreamStopping();
    EXPECT_TRUE(StreamStopPending());
    EXPECT_EQ(Form()->streamButton->text(), "Stopping Stream...");
    EXPECT_TRUE(Form()->streamButton->isEnabled()) << "the button stays usable while stopping";
    main->StopStreaming();
    EXPECT_EQ(TakeCalls(), (Calls{"StopStreaming", "ForceStopStreaming"}));

    outputs->streamingActive = false;
    // Code 0 is a normal stop: the pending flag is cleared, the button is reset, and the profile
    // menu comes back because nothing else is active.
    main->StreamingStop(0, QString());
    EXPECT_FALSE(StreamStopPending());
    EXPECT_EQ(Form()->streamButton->text(), "Start Streaming");
    EXPECT_FALSE(Form()->streamButton->isChecked());
    EXPECT_TRUE(Form()->profileMenu->isEnabled());
    EXPECT_EQ(events.back(), VYN_FE_STREAMING_STOPPED);

    // The force-stop slot forces at once.
    outputs->streamingActive = true;
    main->ForceStopStreaming();
    EXPECT_EQ(TakeCalls(), (Calls{"ForceStopStreaming"}));
}

TEST_F(OutputControlTest, StreamStopCodesGiveTheirMessages)
{
    struct Case {
        int code;
        const char *key;
        bool appendsError;
    } cases[] = {
        {-1, "Output.ConnectFail.BadPath", false},       {-2, "Output.ConnectFail.ConnectFailed", true},
        {-3, "Output.ConnectFail.InvalidStream", false}, {-4, "Output.ConnectFail.Error", true},
        {-5, "Output.ConnectFail.Disconnected", true},   {-6, "Output.ConnectFail.Error", true},
        {-7, "Output.ConnectFail.Error", true},          {-99, "Output.ConnectFail.Error", true},
    };
    // For every code, the plain text is the key's message alone. Only codes marked appendsError
    // add a blank line and the error text, and only when that text is non-empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        QString plain;
        QString description = StreamStopMessage(c.code, "socket closed", &plain);
        EXPECT_EQ(plain, QTStr(c.key)) << "the tray gets the message alone";
        EXPECT_EQ(description, c.appendsError ? QTStr(c.key) + "\n\nsocket closed" : QTStr(c.key));
        EXPECT_EQ(StreamStopMessage(c.code, QString(), nullptr), QTStr(c.key));
    }
}

TEST_F(OutputControlTest, StreamStopShowsABoxOnlyWhileVisibleExceptForEncodeErrors)
{
    vyn_test::LogCapture log;
    // Connect failures (-2) show a box only while the window is visible, code 0 shows none, and
    // encode errors (-8) always show one. The -8 message depends on whether an error text came
    // with it.
    for (bool visible : {false, true}) {
        main->setVisible(visible);
        vyn_test::ModalWatcher watcher;
        main->StreamingStop(-2, "refused");
        main->StreamingStop(0, QString());
        main->StreamingStop(-8, QString());
        main->StreamingStop(-8, "no encoder");
        QStringList expected;
        if (visible)
            expected << QTStr("Output.ConnectFail.ConnectFailed") + "\n\nrefused";
        expected << QTStr("Output.StreamEncodeError.Msg")
                 << QTStr("Output.StreamEncodeError.Msg.LastError").arg("no encoder");
        EXPECT_EQ(watcher.Texts(), expected) << (visible ? "visible" : "hidden");
    }
    EXPECT_TRUE(log.Contains("==== Streaming Stop ================================================"));
}

TEST_F(OutputControlTest, StreamDelayMenusOfferStopAndForceStop)
{
    outputs->streamingActive = true;
    outputs->delayActive = true;
    // With a delay active, the button gets a menu offering both a normal and a forced stop;
    // triggering the second reaches the handler as a force stop alone.
    main->StreamDelayStarting(20);
    ASSERT_TRUE(StreamButtonMenu());
    QList<QAction *> actions = StreamButtonMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Stop Streaming");
    EXPECT_EQ(actions[1]->text(), QTStr("Basic.Main.ForceStopStreaming"));
    EXPECT_EQ(Form()->streamButton->text(), "Stop Streaming");
    actions[1]->trigger();
    EXPECT_EQ(TakeCalls(), (Calls{"ForceStopStreaming"}));

    // During a delayed stop, the menu's first action offers to start again, and plug-ins are told
    // the stream is stopping.
    main->StreamDelayStopping(20);
    ASSERT_TRUE(StreamButtonMenu());
    EXPECT_EQ(StreamButtonMenu()->actions().value(0)->text(), "Start Streaming");
    EXPECT_EQ(events.back(), VYN_FE_STREAMING_STOPPING);

    outputs->streamingActive = false;
    outputs->delayActive = false;
    main->StreamingStop(0, QString());
    // Once the stream has fully stopped, the menu is removed both from the window's record and
    // from the button.
    EXPECT_FALSE(StreamButtonMenu());
    EXPECT_EQ(Form()->streamButton->menu(), nullptr);
}

TEST_F(OutputControlTest, RecordingAndReplayFollowTheStreamAsConfigured)
{
    struct Case {
        bool follow;
        bool keep;
        Calls onStop;
    } cases[] = {
        {false, false, {"StopStreaming"}},
        {true, false, {"StopStreaming", "StopRecording"}},
        {true, true, {"StopStreaming"}},
    };
    // Recording starts with the stream when RecordWhenStreaming is set. It stops with the stream
    // only when KeepRecordingWhenStreamStops is also unset.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.follow) + std::to_string(c.keep));
        SetGlobal("RecordWhenStreaming", c.follow);
        SetGlobal("KeepRecordingWhenStreamStops", c.keep);
        outputs->streamingActive = false;
        outputs->recordingActive = false;

        main->StartStreaming();
        Calls expectedStart{"SetupStreaming", "StartStreaming"};
        if (c.follow)
            expectedStart.push_back("StartRecording");
        EXPECT_EQ(TakeCalls(), expectedStart);

        outputs->streamingActive = true;
        outputs->recordingActive = c.follow;
        main->StopStreaming();
        EXPECT_EQ(TakeCalls(), c.onStop) << "the recording stop follows in the same call";
    }
}

TEST_F(OutputControlTest, ActivityStaysOnUntilTheLastOutputStops)
{
    outputs->streamingActive = true;
    main->StreamingStart();
    outputs->recordingActive = true;
    main->RecordingStart();
    // The profile menu is locked while any output runs and unlocked only after the last stop.
    EXPECT_FALSE(Form()->profileMenu->isEnabled());

    outputs->streamingActive = false;
    main->StreamingStop(0, QString());
    EXPECT_FALSE(Form()->profileMenu->isEnabled()) << "the recording still runs";

    outputs->recordingActive = false;
    main->RecordingStop(0, QString());
    EXPECT_TRUE(Form()->profileMenu->isEnabled());

    // A stop that finds nothing active leaves the menu alone.
    main->OnDeactivate();
    EXPECT_TRUE(Form()->profileMenu->isEnabled());
}

TEST_F(OutputControlTest, ResetOutputsWhileAnOutputRunsOnlyUpdatesTheHandler)
{
    outputs->virtualCamActive = true;
    // An active virtual camera counts as a running output, so the handler is kept and only asked
    // to update.
    main->ResetOutputs();
    EXPECT_EQ(main->outputHandler.get(), outputs);
    EXPECT_EQ(TakeCalls(), (Calls{"Update"}));
}

TEST_F(OutputControlTest, TrayEntriesReachTheButtonsHandlers)
{
    // The tray actions are created on demand. Each one goes through the same path as its button,
    // so the handler sees the same calls.
    CreateTrayActions();
    ASSERT_TRUE(TrayRecord());
    TrayRecord()->trigger();
    EXPECT_EQ(TakeCalls(), (Calls{"StartRecording"}));

    outputs->streamingActive = true;
    main->StreamingStart();
    EXPECT_EQ(TrayStream()->text(), "Stop Streaming");
    TrayStream()->trigger();
    EXPECT_EQ(TakeCalls(), (Calls{"StopStreaming"}));
}

// Every slot the hotkeys, the tray, the start-up and the front-end API reach
// by name exists, so none of those calls is lost.
TEST_F(OutputControlTest, SlotsCalledByNameExist)
{
    // indexOfMethod matches normalized signatures only, so each entry is written without spaces,
    // such as "StreamingStop(int,QString)"; -1 means no such method.
    for (const char *slot : {"StartStreaming()",
                             "StopStreaming()",
                             "ForceStopStreaming()",
                             "StartRecording()",
                             "StopRecording()",
                             "PauseRecording()",
                             "UnpauseRecording()",
                             "StartReplayBuffer()",
                             "StopReplayBuffer()",
                             "ReplayBufferSave()",
                             "ReplayBufferSaved()",
                             "StartVirtualCam()",
                             "StopVirtualCam()",
                             "SetupBroadcast()",
                             "StreamDelayStarting(int)",
                             "StreamDelayStopping(int)",
                             "StreamingStart()",
                             "StreamStopping()",
                             "StreamingStop(int,QString)",
                             "RecordingStart()",
                             "RecordStopping()",
                             "RecordingStop(int,QString)",
                             "RecordingFileChanged(QString)",
                             "ReplayBufferStart()",
                             "ReplayBufferStopping()",
                             "ReplayBufferStop(int)",
                             "OnVirtualCamStart()",
                             "OnVirtualCamStop(int)",
                             "on_streamButton_clicked()",
                             "on_recordButton_clicked()",
                             "ReplayBufferClicked()",
                             "VCamButtonClicked()",
                             "StreamingActive()",
                             "RecordingActive()",
                             "ReplayBufferActive()",
                             "VirtualCamActive()"})
        EXPECT_GE(main->metaObject()->indexOfMethod(slot), 0) << slot;
}

TEST_F(OutputControlTest, FrontEndQueriesReadTheOutputFlags)
{
    // With the handler removed, each query must follow its global flag both ways.
    main->outputHandler.reset();
    struct Flag {
        std::atomic<bool> *flag;
        bool (*query)();
    } flags[] = {
        {&streaming_active, vyn_frontend_streaming_active},   {&recording_active, vyn_frontend_recording_active},
        {&recording_paused, vyn_frontend_recording_paused},   {&replaybuf_active, vyn_frontend_replay_buffer_active},
        {&virtualcam_active, vyn_frontend_virtualcam_active},
    };
    for (const Flag &f : flags) {
        *f.flag = true;
        EXPECT_TRUE(f.query());
        *f.flag = false;
        EXPECT_FALSE(f.query());
    }
}

namespace
{

// A stub account that saves nothing and reports every load as successful. The test expects its
// definition to make a stream start ask for a broadcast.
class BroadcastAccount : public Auth
{
public:
    BroadcastAccount() : Auth(Def{"Broadcast Service", AccountKind::OAuthKey, true, true}) {}

private:
    void SaveInternal() override {}
    bool LoadInternal() override { return true; }
};

} // namespace

TEST_F(OutputControlTest, AnAccountThatManagesBroadcastsStopsAStreamWithoutABroadcast)
{
    main->auth = std::make_shared<BroadcastAccount>();

    // Each box is answered with its button of NoRole, or left unanswered if it has none. With that
    // answer, no handler call is made and the button stays unchecked.
    vyn_test::ModalWatcher watcher([](QMessageBox *box) -> QAbstractButton * {
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::NoRole)
                return button;
        }
        return nullptr;
    });
    main->StartStreaming();

    EXPECT_EQ(watcher.Texts(), QStringList{QTStr("Output.NoBroadcast.Text")});
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_FALSE(Form()->streamButton->isChecked());

    // Without the account, the same request goes straight to set-up and start.
    main->auth.reset();
    main->StartStreaming();
    EXPECT_EQ(TakeCalls(), (Calls{"SetupStreaming", "StartStreaming"}));
}
