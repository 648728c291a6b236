/*
 * Tests of the main window's recording controls through the OutputControlTest fixture. Each test
 * writes profile values into main->Config() with config_set_string or config_set_bool, then drives
 * one method of main (StartRecording, RecordingStart, RecordStopping, RecordingStop, UpdatePause
 * and so on). It then checks the output calls drained by TakeCalls, the frontend events gathered
 * in events, the widgets reached through Form() and the captured log lines.
 * outputs->recordingActive and outputs->lastRecordPath are set by hand before the calls, and
 * ModalWatcher records the title and text of each box shown while it lives.
 */
#include "output_control_fixture.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "log_capture.hpp"
#include "modal_watcher.hpp"

using Calls = std::vector<std::string>;

// A start into a folder that does not exist is refused with one bad-path box, an error log line
// and an unchecked record button, and reaches neither the outputs nor the plug-ins. The second
// half shows that the refusal leaves nothing behind, so the next start proceeds once the folder is
// valid.
TEST_F(OutputControlTest, RecordingStartChecksTheFolderFirst)
{
    vyn_test::LogCapture log;
    // A folder below recordingFolder that the test expects not to exist, so the path check before
    // the start fails.
    config_set_string(main->Config(), "SimpleOutput", "FilePath", (recordingFolder + "/missing").c_str());
    // Checked beforehand so that the test can see the refusal uncheck it.
    Form()->recordButton->setChecked(true);
    {
        // Scoped so that the watcher counts only the box from this first StartRecording.
        vyn_test::ModalWatcher watcher;
        main->StartRecording();
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("Output.BadPath.Title")});
    }
    EXPECT_TRUE(log.Contains("Recording stopped because of bad output path", LOG_ERROR));
    EXPECT_FALSE(Form()->recordButton->isChecked());
    // TakeCalls drains the recorded output calls, so an empty list means the outputs were never
    // asked to start.
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(events.empty()) << "nothing reaches plug-ins for a refused start";

    // The folder itself exists, so the same call now reaches the outputs once, and only
    // VYN_FE_RECORDING_STARTING is sent from here.
    config_set_string(main->Config(), "SimpleOutput", "FilePath", recordingFolder.c_str());
    main->StartRecording();
    EXPECT_EQ(TakeCalls(), (Calls{"StartRecording"}));
    EXPECT_EQ(events, (std::vector<vyn_frontend_event>{VYN_FE_RECORDING_STARTING}));
}

// GetCurrentOutputPath picks its key by Output/Mode and AdvOut/RecType. Simple mode always reads
// SimpleOutput/FilePath, whatever RecType holds. Advanced mode reads RecFilePath for Standard and
// FFFilePath for FFmpeg.
TEST_F(OutputControlTest, RecordingFolderFollowsTheOutputMode)
{
    config_t *profile = main->Config();
    config_set_string(profile, "SimpleOutput", "FilePath", "/simple");
    config_set_string(profile, "AdvOut", "RecFilePath", "/standard");
    config_set_string(profile, "AdvOut", "FFFilePath", "/ffmpeg");
    struct Case {
        const char *mode;
        const char *recType;
        const char *folder;
    } cases[] = {
        {"Simple", "Standard", "/simple"}, {"advanced", "Standard", "/standard"}, // the mode is compared ignoring case
                                                                                  // everywhere
        {"simple", "FFmpeg", "/simple"},   {"Advanced", "Standard", "/standard"}, {"Advanced", "FFmpeg", "/ffmpeg"},
    };
    // For example, {"simple", "FFmpeg"} still gives "/simple", because RecType counts only in
    // advanced mode.
    for (const Case &c : cases) {
        config_set_string(profile, "Output", "Mode", c.mode);
        config_set_string(profile, "AdvOut", "RecType", c.recType);
        EXPECT_STREQ(main->GetCurrentOutputPath(), c.folder) << c.mode << " " << c.recType;
    }

    // The custom output that writes no file needs no folder at all.
    config_set_string(profile, "Output", "Mode", "ADVANCED");
    // Mode is written as "ADVANCED" to show again that case does not matter. With FFOutputToFile
    // false the FFmpeg output needs no folder and is valid. With it true, the folder "/ffmpeg" set
    // above is checked, and the test expects it to fail.
    config_set_string(profile, "AdvOut", "RecType", "FFmpeg");
    config_set_bool(profile, "AdvOut", "FFOutputToFile", false);
    EXPECT_TRUE(main->OutputPathValid());
    config_set_bool(profile, "AdvOut", "FFOutputToFile", true);
    EXPECT_FALSE(main->OutputPathValid());
}

// A pause button is wanted in simple mode unless RecQuality is "Stream". In advanced mode it is
// wanted for Standard recordings unless RecEncoder is "None", and for FFmpeg recordings only when
// they write no file. "ffmpeg" in lower case counts as FFmpeg, as the cases show.
TEST_F(OutputControlTest, PauseButtonOnlyForRecordingsThatCanPause)
{
    struct Case {
        const char *mode;
        const char *recQuality;
        const char *recType;
        bool toFile;
        const char *recEncoder;
        bool wanted;
    } cases[] = {
        {"Simple", "Stream", "Standard", true, "x264", false},   {"Simple", "Small", "Standard", true, "x264", true},
        {"Advanced", "Stream", "ffmpeg", false, "x264", true},   {"Advanced", "Stream", "FFmpeg", true, "x264", false},
        {"Advanced", "Stream", "Standard", true, "None", false}, {"advanced", "Stream", "Standard", true, "x264", true},
    };
    // Set once, so that every case runs with the outputs reporting an active recording.
    outputs->recordingActive = true;
    config_t *profile = main->Config();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.recQuality + " " + c.recType + " " + c.recEncoder);
        config_set_string(profile, "Output", "Mode", c.mode);
        config_set_string(profile, "SimpleOutput", "RecQuality", c.recQuality);
        config_set_string(profile, "AdvOut", "RecType", c.recType);
        config_set_bool(profile, "AdvOut", "FFOutputToFile", c.toFile);
        config_set_string(profile, "AdvOut", "RecEncoder", c.recEncoder);

        // UpdatePause(true) runs for each case with no false call between, so it must also remove
        // a button left by an earlier case. For example, case three adds one and case four,
        // writing to a file, must take it away.
        main->UpdatePause(true);
        ASSERT_EQ(!main->pauseButton.isNull(), c.wanted);
        if (c.wanted) {
            // A wanted button is appended as the last widget of recordingLayout, carries the
            // "pauseIconSmall" theme and is checkable.
            EXPECT_EQ(Form()->recordingLayout->indexOf(main->pauseButton), Form()->recordingLayout->count() - 1);
            EXPECT_EQ(main->pauseButton->property("themeID").toString(), "pauseIconSmall");
            EXPECT_TRUE(main->pauseButton->isCheckable());
        }
    }
    // The last case left a button, and UpdatePause(false) removes it whatever the profile says.
    main->UpdatePause(false);
    EXPECT_TRUE(main->pauseButton.isNull());
}

// Each stop code maps to its own box. -6 gives the unsupported text and -7 the no-space text. -8
// gives the encode-error text, filled in with the last error when there is one. -4 appends the
// error after a blank line to the generic message, and -1 shows the generic message alone. In
// every case the STOPPED event is sent only after the box has closed.
TEST_F(OutputControlTest, RecordingStopReportsByCodeAndTellsPluginsAfterTheBox)
{
    struct Case {
        int code;
        const char *error;
        QString title;
        QString text;
    } cases[] = {
        {-6, "", QTStr("Output.RecordFail.Title"), QTStr("Output.RecordFail.Unsupported")},
        {-7, "", QTStr("Output.RecordNoSpace.Title"), QTStr("Output.RecordNoSpace.Msg")},
        {-8, "", QTStr("Output.RecordError.Title"), QTStr("Output.RecordError.EncodeErrorMsg")},
        {-8, "gpu lost", QTStr("Output.RecordError.Title"),
         QTStr("Output.RecordError.EncodeErrorMsg.LastError").arg("gpu lost")},
        {-4, "disk gone", QTStr("Output.RecordError.Title"), QTStr("Output.RecordError.Msg") + "\n\ndisk gone"},
        {-1, "", QTStr("Output.RecordError.Title"), QTStr("Output.RecordError.Msg")},
    };
    main->show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // Cleared for each case, so that each case checks exactly one STOPPED event.
        events.clear();
        bool stoppedBeforeBoxClosed = false;
        // The callback runs while the box is up. Any event already in events at that moment would
        // mean the plug-ins heard of the stop before the box closed.
        vyn_test::ModalWatcher watcher([&](QMessageBox *) {
            stoppedBeforeBoxClosed = !events.empty();
            return nullptr;
        });
        main->RecordingStop(c.code, c.error);
        EXPECT_EQ(watcher.Titles(), QStringList{c.title});
        EXPECT_EQ(watcher.Texts(), QStringList{c.text});
        EXPECT_FALSE(stoppedBeforeBoxClosed);
        EXPECT_EQ(events, (std::vector<vyn_frontend_event>{VYN_FE_RECORDING_STOPPED}));
    }

    // Success names the file in the status bar, also with the window hidden.
    main->hide();
    // Code 0 is success: no box appears, and the status bar names lastRecordPath even though the
    // window is hidden.
    outputs->lastRecordPath = "/videos/clip.mkv";
    vyn_test::ModalWatcher watcher;
    main->RecordingStop(0, QString());
    EXPECT_TRUE(watcher.Titles().isEmpty());
    EXPECT_EQ(Form()->statusbar->currentMessage(), QTStr("Basic.StatusBar.RecordingSavedTo").arg("/videos/clip.mkv"));
}

// The state follows the outputs' reports. RecordingStart checks the record button, starts a 1000
// ms disk-space timer and adds a pause button. RecordStopping marks a stop as pending, and a stop
// asked for while one is pending becomes ForceStopRecording. RecordingStop undoes the start's
// state, and the next RecordingStart clears the pending mark.
TEST_F(OutputControlTest, RecordingStateFollowsTheOutputsReports)
{
    vyn_test::LogCapture log;
    // "Small" quality in simple mode is one that can pause, so the pause button check below
    // applies.
    config_set_string(main->Config(), "SimpleOutput", "RecQuality", "Small");
    outputs->recordingActive = true;
    main->RecordingStart();
    EXPECT_EQ(Form()->recordButton->text(), "Stop Recording");
    EXPECT_TRUE(Form()->recordButton->isChecked());
    ASSERT_TRUE(DiskSpaceTimer());
    EXPECT_TRUE(DiskSpaceTimer()->isActive());
    EXPECT_EQ(DiskSpaceTimer()->interval(), 1000);
    EXPECT_TRUE(main->pauseButton) << "a simple-mode recording of a quality other than Stream pauses";

    main->RecordStopping();
    EXPECT_TRUE(RecordStopPending());
    // A stop is already pending, so this request goes to the outputs as a forced stop instead of a
    // normal one.
    main->StopRecording();
    EXPECT_EQ(TakeCalls(), (Calls{"ForceStopRecording"}));

    // Cleared first, so that RecordingStop sees the outputs as already stopped.
    outputs->recordingActive = false;
    main->RecordingStop(0, QString());
    EXPECT_FALSE(DiskSpaceTimer()->isActive());
    EXPECT_FALSE(main->pauseButton);
    EXPECT_EQ(Form()->recordButton->text(), "Start Recording");
    EXPECT_TRUE(log.Contains("==== Recording Start ==============================================="));
    EXPECT_TRUE(log.Contains("==== Recording Stop ================================================"));

    outputs->recordingActive = true;
    main->RecordingStart();
    EXPECT_FALSE(RecordStopPending()) << "cleared by the next start";
}

// With no recording, neither call sends an event or sets the global recording_paused flag.
TEST_F(OutputControlTest, PauseWithoutAPausableRecordingDoesNothing)
{
    main->PauseRecording();
    main->UnpauseRecording();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(recording_paused.load());
}

// AutoRemuxTarget replaces only the last suffix with .mp4 ("a.b.mov" gives "a.b.mp4"), and appends
// .mp4 when there is none. A dot in a folder name is not taken as a suffix ("/r.d/clip" gives
// "/r.d/clip.mp4"). The result is empty for advanced-mode FFmpeg recordings in any case of
// spelling, for an .AVI file, for an empty input and when Video/AutoRemux is off. Simple mode
// ignores RecType.
TEST_F(OutputControlTest, AutoRemuxTargets)
{
    config_t *profile = main->Config();
    struct Case {
        bool autoRemux;
        const char *mode;
        const char *recType;
        const char *input;
        const char *output;
    } cases[] = {
        {true, "Simple", "Standard", "/r/clip.mkv", "/r/clip.mp4"},
        {true, "Simple", "FFmpeg", "/r/clip.flv", "/r/clip.mp4"},
        {true, "Advanced", "Standard", "/r/a.b.mov", "/r/a.b.mp4"},
        {true, "Advanced", "ffmpeg", "/r/clip.mkv", ""},
        {true, "advanced", "FFmpeg", "/r/clip.mkv", ""},
        {true, "simple", "FFmpeg", "/r/clip.mkv", "/r/clip.mp4"},
        {true, "Simple", "Standard", "/r/clip.AVI", ""},
        {true, "Simple", "Standard", "/r/clip", "/r/clip.mp4"},
        {true, "Simple", "Standard", "/r.d/clip", "/r.d/clip.mp4"},
        {true, "Simple", "Standard", "", ""},
        {false, "Simple", "Standard", "/r/clip.mkv", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        config_set_bool(profile, "Video", "AutoRemux", c.autoRemux);
        config_set_string(profile, "Output", "Mode", c.mode);
        config_set_string(profile, "AdvOut", "RecType", c.recType);
        EXPECT_EQ(AutoRemuxTarget(c.input), QString(c.output));
    }
}

// The target never equals the input or an existing file. When "split.mp4" is already named as the
// target, the result becomes "split (2).mp4". When clip.mp4 and clip (2).mp4 both exist, the
// number counts up to "clip (3).mp4".
TEST_F(OutputControlTest, AutoRemuxNeverTargetsTheRecordingOrAnExistingFile)
{
    config_t *profile = main->Config();
    config_set_bool(profile, "Video", "AutoRemux", true);
    config_set_string(profile, "Output", "Mode", "Simple");

    QTemporaryDir dir;
    // Creates an empty file, closed when the QFile leaves scope, and returns its path.
    auto touch = [&](const QString &name) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    };
    // A split MP4 recording: the file read is already named as the target.
    QString split = touch("split.mp4");
    EXPECT_EQ(AutoRemuxTarget(split), dir.filePath("split (2).mp4"));

    QString clip = touch("clip.mkv");
    touch("clip.mp4");
    touch("clip (2).mp4");
    EXPECT_EQ(AutoRemuxTarget(clip), dir.filePath("clip (3).mp4"));
}
