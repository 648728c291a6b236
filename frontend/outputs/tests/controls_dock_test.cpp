// The split buttons of the replay buffer and the virtual camera in the
// program's own main window: where they sit in the controls dock and that
// their clicks reach the outputs. The window is the application's, so this
// runs in a child process that starts the engine and the window.

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QStatusBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>

#include <util/config-file.h>
#include <util/platform.h>

#include "frame_wait.hpp"
#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "process_until.hpp"
#include <vyn-frontend-api.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>

#include "outputs/window_basic_main_outputs.hpp"
#include "shell/controls_split_button.hpp"
#include "shell/tests/child_process.hpp"
#include "shell/vyn_app.hpp"

namespace
{
bool ProcessUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return vyn_test::ProcessUntil(done, timeoutMs);
}

// The split button whose main button carries this theme id, and its place in
// the controls dock; -1 when there is none.
int ControlsIndex(QBoxLayout *buttons, const char *themeID, ControlsSplitButton **found = nullptr)
{
    for (int i = 0; i < buttons->count(); i++) {
        auto *split = qobject_cast<ControlsSplitButton *>(buttons->itemAt(i)->layout());
        if (split && split->first() && split->first()->property("themeID").toString() == themeID) {
            if (found)
                *found = split;
            return i;
        }
    }
    return -1;
}
// Answers every question with its Yes button (going on past the question
// about a scene without sources, confirming the exit).
QAbstractButton *YesButton(QMessageBox *box)
{
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::YesRole)
            return button;
    return nullptr;
}

// Starts the program's main window with a recording folder of its own.
VYNBasic *StartProgram()
{
    App()->AppInit();
    if (!App()->VYNInit())
        return nullptr;
    auto *main = qobject_cast<VYNBasic *>(App()->GetMainWindow());
    char folder[512];
    if (!main || os_get_config_path(folder, sizeof(folder), "Kelbo/recordings") <= 0)
        return nullptr;
    os_mkdirs(folder);
    config_set_string(main->Config(), "SimpleOutput", "FilePath", folder);
    return main;
}
} // namespace

TEST(ControlsDock, ReplayBufferButtonSitsAboveTheVirtualCameraAndDrivesItsOutput)
{
    if (!vyn_test::InChildProcess("VYN_CONTROLS_DOCK_CHILD")) {
        vyn_test::RunInChildProcess("ControlsDock.ReplayBufferButtonSitsAboveTheVirtualCameraAndDrivesItsOutput",
                                    "VYN_CONTROLS_DOCK_CHILD");
        return;
    }

    vyn_test::ModalWatcher watcher(YesButton);
    VYNBasic *main = StartProgram();
    ASSERT_NE(main, nullptr);
    auto *buttons = main->findChild<QBoxLayout *>("buttonsVLayout");
    ASSERT_NE(buttons, nullptr);

    // The virtual camera's button comes first at start-up, then every rebuild
    // of the handler puts the replay buffer's above it.
    main->AddVCamButton();
    config_set_bool(main->Config(), "SimpleOutput", "RecRB", true);
    main->ResetOutputs();
    ASSERT_TRUE(main->OutputHandler()->replayBuffer);
    ControlsSplitButton *replay = nullptr;
    EXPECT_EQ(ControlsIndex(buttons, "replayBufferButton", &replay), 2);
    EXPECT_EQ(ControlsIndex(buttons, "vcamButton"), 3);
    ASSERT_NE(replay, nullptr);
    EXPECT_EQ(replay->second(), nullptr) << "no save icon while the replay buffer is idle";

    replay->first()->click();
    ASSERT_TRUE(ProcessUntil([&] { return replaybuf_active.load() && replay->second(); }))
        << watcher.Titles().join(", ").toStdString() << " / " << watcher.Texts().join(", ").toStdString();
    EXPECT_TRUE(replay->first()->isChecked());
    EXPECT_EQ(replay->first()->text(), QTStr("Basic.Main.StopReplayBuffer"));

    // The save icon writes the buffer and the status bar names the file.
    auto *statusBar = main->findChild<QStatusBar *>("statusbar");
    ASSERT_NE(statusBar, nullptr);
    replay->second()->click();
    ASSERT_TRUE(ProcessUntil([&] { return statusBar->currentMessage().startsWith("Replay buffer saved to '"); }));
    QString saved = statusBar->currentMessage().section('\'', 1, 1);
    EXPECT_TRUE(QFileInfo::exists(saved)) << saved.toStdString();
    EXPECT_TRUE(saved.startsWith(QString::fromUtf8(config_get_string(main->Config(), "SimpleOutput", "FilePath"))))
        << saved.toStdString();

    // A rebuild while the replay buffer runs keeps handler and button.
    BasicOutputHandler *running = main->OutputHandler();
    main->ResetOutputs();
    EXPECT_EQ(main->OutputHandler(), running);
    EXPECT_EQ(ControlsIndex(buttons, "replayBufferButton"), 2);

    replay->first()->click();
    ASSERT_TRUE(ProcessUntil([&] { return !replaybuf_active.load() && !replay->second(); }));
    EXPECT_EQ(replay->first()->text(), QTStr("Basic.Main.StartReplayBuffer"));

    // A mode without a replay buffer leaves no button.
    config_set_bool(main->Config(), "SimpleOutput", "RecRB", false);
    main->ResetOutputs();
    EXPECT_EQ(ControlsIndex(buttons, "replayBufferButton"), -1);
    EXPECT_EQ(ControlsIndex(buttons, "vcamButton"), 2);

    main->close();
    ProcessUntil([] { return App()->GetMainWindow() == nullptr; });
}

namespace
{
void CollectLayoutWidgets(QLayout *layout, QSet<QWidget *> &widgets)
{
    for (int i = 0; i < layout->count(); i++) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget())
            widgets.insert(item->widget());
        else if (item->layout())
            CollectLayoutWidgets(item->layout(), widgets);
    }
}

// What the dock shows against what its layout holds: every button on show
// is one of the layout's and the topmost widget at its centre, and there are
// as many replay-buffer buttons as the handler has replay buffers.
void ExpectDockShowsItsLayout(VYNBasic *main, QBoxLayout *buttons)
{
    QWidget *dock = buttons->parentWidget();
    ASSERT_NE(dock, nullptr);
    // A widget put into a shown layout shows from the event loop.
    QCoreApplication::processEvents();
    buttons->activate();
    QSet<QWidget *> managed;
    CollectLayoutWidgets(buttons, managed);

    int replayButtons = 0;
    for (QPushButton *button : dock->findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(dock))
            continue;
        SCOPED_TRACE(button->text().toStdString());
        if (button->property("themeID").toString() == "replayBufferButton")
            replayButtons++;
        EXPECT_TRUE(managed.contains(button)) << "a button outside the dock's layout";
        QWidget *top = dock->childAt(button->geometry().center());
        EXPECT_TRUE(top == button || button->isAncestorOf(top)) << "covered by another widget";
    }
    EXPECT_EQ(replayButtons, main->OutputHandler()->replayBuffer ? 1 : 0);

    auto *studioMode = main->findChild<QPushButton *>("modeSwitch");
    ASSERT_NE(studioMode, nullptr);
    EXPECT_TRUE(studioMode->isVisibleTo(dock));
    EXPECT_EQ(dock->childAt(studioMode->geometry().center()), studioMode) << "studio mode can be clicked";
}
} // namespace

// Turning the replay buffer off, in either output mode, takes its button off
// the dock: nothing stays behind over the buttons that moved up, and the
// virtual camera's button stays with its side button.
TEST(ControlsDock, EveryRebuildShowsExactlyTheButtonsOfItsOutputs)
{
    if (!vyn_test::InChildProcess("VYN_CONTROLS_DOCK_CHILD")) {
        vyn_test::RunInChildProcess("ControlsDock.EveryRebuildShowsExactlyTheButtonsOfItsOutputs",
                                    "VYN_CONTROLS_DOCK_CHILD");
        return;
    }

    vyn_test::ModalWatcher watcher(YesButton);
    VYNBasic *main = StartProgram();
    ASSERT_NE(main, nullptr);
    main->show();
    main->AddVCamButton();
    auto *buttons = main->findChild<QBoxLayout *>("buttonsVLayout");
    ASSERT_NE(buttons, nullptr);

    const struct {
        const char *mode;
        const char *section;
        bool replayBuffer;
    } steps[] = {
        {"Simple", "SimpleOutput", true}, {"Simple", "SimpleOutput", false}, {"Advanced", "AdvOut", true},
        {"Advanced", "AdvOut", true},     {"Advanced", "AdvOut", false},     {"Simple", "SimpleOutput", true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(step.mode) + (step.replayBuffer ? " with" : " without") + " replay buffer");
        config_set_string(main->Config(), "Output", "Mode", step.mode);
        config_set_bool(main->Config(), step.section, "RecRB", step.replayBuffer);
        main->ResetOutputs();
        ASSERT_EQ(main->OutputHandler()->replayBuffer != nullptr, step.replayBuffer);
        EXPECT_EQ(ControlsIndex(buttons, "replayBufferButton") >= 0, step.replayBuffer);
        EXPECT_GE(ControlsIndex(buttons, "vcamButton"), 0);
        ExpectDockShowsItsLayout(main, buttons);
    }

    main->close();
    ProcessUntil([] { return App()->GetMainWindow() == nullptr; });
}

// A profile switch, here through the front-end API, rebuilds the outputs and
// takes the replay buffer's split button down with its buttons. Its main
// button sends its last events (its destroyed signal, its destruction event)
// when it is no push button any more: the split button must not filter it
// then. A resize sent to it at that moment shows whether it still does: the
// split button would square a side button added at that moment to the main
// button's height.
TEST(ControlsDock, AProfileSwitchTakesTheSplitButtonDownWithoutFilteringItsLastEvents)
{
    if (!vyn_test::InChildProcess("VYN_CONTROLS_DOCK_CHILD")) {
        vyn_test::RunInChildProcess("ControlsDock.AProfileSwitchTakesTheSplitButtonDownWithoutFilteringItsLastEvents",
                                    "VYN_CONTROLS_DOCK_CHILD");
        return;
    }

    vyn_test::ModalWatcher watcher(YesButton);
    VYNBasic *main = StartProgram();
    ASSERT_NE(main, nullptr);
    main->show();
    auto *buttons = main->findChild<QBoxLayout *>("buttonsVLayout");
    ASSERT_NE(buttons, nullptr);
    config_set_bool(main->Config(), "SimpleOutput", "RecRB", true);
    main->ResetOutputs();
    ControlsSplitButton *replay = nullptr;
    ASSERT_GE(ControlsIndex(buttons, "replayBufferButton", &replay), 0);
    ASSERT_EQ(replay->second(), nullptr) << "no save icon while the replay buffer is idle";
    QPointer<QPushButton> primary = replay->first();
    buttons->activate();
    ASSERT_GT(primary->height(), 0);
    // The main button takes no focus, so that a side button added while it
    // goes joins no tab order with it.
    primary->setFocusPolicy(Qt::NoFocus);

    // Another profile with a replay buffer of its own.
    char profiles[512];
    ASSERT_GT(os_get_config_path(profiles, sizeof(profiles), "Kelbo/basic/profiles/Other"), 0);
    os_mkdirs(profiles);
    std::string ini = "[General]\nName=Other\n[SimpleOutput]\nRecRB=true\n";
    ASSERT_TRUE(
        os_quick_write_utf8_file((std::string(profiles) + "/basic.ini").c_str(), ini.c_str(), ini.size(), false));
    main->RefreshProfiles();

    QPointer<QPushButton> probe;
    int height = 0;
    QObject::connect(primary, &QObject::destroyed, [&](QObject *going) {
        replay->addIcon("Probe", "probe", nullptr);
        probe = replay->second();
        auto *widget = static_cast<QWidget *>(going);
        height = widget->height();
        QResizeEvent resize(widget->size(), widget->size());
        QCoreApplication::sendEvent(going, &resize);
    });
    vyn_frontend_set_current_profile("Other");
    ASSERT_STREQ(config_get_string(App()->GlobalConfigFile(), "Basic", "Profile"), "Other");
    ASSERT_TRUE(primary.isNull()) << "the switch kept the split button";
    ASSERT_FALSE(probe.isNull());
    EXPECT_NE(probe->minimumSize(), QSize(height, height)) << "the split button filtered its main button as it went";
    delete probe;
    EXPECT_GE(ControlsIndex(buttons, "replayBufferButton"), 0) << "the new profile's replay buffer has its button";

    main->close();
    ProcessUntil([] { return App()->GetMainWindow() == nullptr; });
}

TEST(ControlsDock, RecordButtonRecordsPausesAndClosingFinishesTheFile)
{
    if (!vyn_test::InChildProcess("VYN_CONTROLS_DOCK_CHILD")) {
        vyn_test::RunInChildProcess("ControlsDock.RecordButtonRecordsPausesAndClosingFinishesTheFile",
                                    "VYN_CONTROLS_DOCK_CHILD");
        return;
    }

    vyn_test::ModalWatcher watcher(YesButton);
    QPointer<VYNBasic> main = StartProgram();
    ASSERT_NE(main, nullptr);
    config_set_string(main->Config(), "SimpleOutput", "RecQuality", "Small");
    config_set_bool(main->Config(), "Video", "AutoRemux", false);
    main->ResetOutputs();

    auto *record = main->findChild<QPushButton *>("recordButton");
    ASSERT_NE(record, nullptr);
    record->click();
    ASSERT_TRUE(ProcessUntil([&] { return recording_active.load() && main->pauseButton; }))
        << watcher.Titles().join(", ").toStdString();
    EXPECT_EQ(record->text(), QTStr("Basic.Main.StopRecording"));
    std::string file = main->OutputHandler()->lastRecordPath;
    EXPECT_FALSE(file.empty());

    main->pauseButton->click();
    EXPECT_TRUE(recording_paused.load());
    EXPECT_TRUE(main->pauseButton->isChecked());
    EXPECT_TRUE(vyn_frontend_recording_paused());
    EXPECT_FALSE(vyn_frontend_recording_split_file()) << "a paused recording is not split";
    main->pauseButton->click();
    EXPECT_FALSE(recording_paused.load());
    EXPECT_FALSE(main->pauseButton->isChecked());
    // A file of one frame has no length to read back (Matroska times a
    // track from its first block to its last): the recording takes in a
    // second frame first, which a busy machine may not have rendered yet.
    vyn_output_t *output = main->OutputHandler()->recordOutput;
    ASSERT_TRUE(ProcessUntil([&] { return vyn_output_get_total_frames(output) >= 2; }, vyn_test::kFrameWaitMs));

    // Closing asks first while the recording runs; the file is finished.
    config_set_bool(App()->GlobalConfigFile(), "General", "ConfirmOnExit", true);
    int questions = watcher.Titles().size();
    main->close();
    EXPECT_EQ(watcher.Titles().value(questions), QTStr("ConfirmExit.Title"));
    ASSERT_TRUE(ProcessUntil([&] { return main.isNull(); }));

    // Releasing the handler stopped the output, which wrote the file's end:
    // it opens with its length known.
    AVFormatContext *format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, file.c_str(), nullptr, nullptr), 0) << file;
    EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
    EXPECT_GT(format->duration, 0);
    avformat_close_input(&format);
}

TEST(ControlsDock, FinishedRecordingIsRemuxedToMp4BesideIt)
{
    if (!vyn_test::InChildProcess("VYN_CONTROLS_DOCK_CHILD")) {
        vyn_test::RunInChildProcess("ControlsDock.FinishedRecordingIsRemuxedToMp4BesideIt", "VYN_CONTROLS_DOCK_CHILD");
        return;
    }

    vyn_test::ModalWatcher watcher(YesButton);
    QPointer<VYNBasic> main = StartProgram();
    ASSERT_NE(main, nullptr);
    config_set_string(main->Config(), "SimpleOutput", "RecFormat", "mp4");
    config_set_bool(main->Config(), "Video", "AutoRemux", true);
    main->ResetOutputs();

    main->StartRecording();
    ASSERT_TRUE(ProcessUntil([] { return recording_active.load(); }));
    std::string file = main->OutputHandler()->lastRecordPath;
    ASSERT_EQ(QFileInfo(QString::fromStdString(file)).suffix(), "mkv") << "an MP4 recording is written as Matroska";

    ASSERT_TRUE(ProcessUntil([&] { return os_get_file_size(file.c_str()) > 4096; }));
    main->StopRecording();
    QString mp4 = QString::fromStdString(file).chopped(3) + "mp4";
    auto *statusBar = main->findChild<QStatusBar *>("statusbar");
    ASSERT_TRUE(ProcessUntil(
        [&] { return statusBar->currentMessage() == QTStr("Basic.StatusBar.AutoRemuxedTo").arg(mp4); }, 20000))
        << statusBar->currentMessage().toStdString();
    EXPECT_TRUE(QFileInfo::exists(mp4));

    main->close();
    ProcessUntil([&] { return main.isNull(); });
}
