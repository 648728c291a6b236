// The settings dialog around its pages: opened from the main window with all
// its pages and the theme's page icons, what it holds back while it exists,
// change tracking per page, OK, Apply, Cancel and Escape with the question
// before changes are lost, and what happens when a save fails or the outputs
// cannot be built from what it saved.

#include "settings_window_fixture.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <core/vyn-test.h>
#include <util/platform-testing.h>
#include <util/safe-file.h>

#include "log_capture.hpp"
#include "modal_watcher.hpp"
#include "test_home.hpp"
#include "outputs/tests/output_control_fixture.hpp"
#include "shell/hotkey_edit.hpp"

namespace
{

QImage PageIconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Answers every question box with the given button and records the boxes.
vyn_test::ModalWatcher AnswerEvery(QMessageBox::StandardButton button)
{
    return vyn_test::ModalWatcher([button](QMessageBox *box) { return box->button(button); });
}

// What a screen reader does to a control: it goes through the control's
// accessibility interface, never through a click or a keystroke.
QAccessibleInterface *Accessible(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

void ToggleAccessibly(QWidget *widget)
{
    Accessible(widget)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

void SetValueAccessibly(QWidget *widget, const QVariant &value)
{
    Accessible(widget)->valueInterface()->setCurrentValue(value);
}

void SetTextAccessibly(QWidget *widget, const QString &text)
{
    Accessible(widget)->setText(QAccessible::Value, text);
}

// An editable combo box takes text in the edit it holds.
void SetComboTextAccessibly(QWidget *box, const QString &text)
{
    QAccessibleInterface *combo = Accessible(box);
    for (int i = 0; i < combo->childCount(); i++) {
        if (combo->child(i)->role() == QAccessible::EditableText) {
            combo->child(i)->setText(QAccessible::Value, text);
            return;
        }
    }
    ADD_FAILURE() << "the combo box has no edit";
}

int CountLogLines(const vyn_test::LogCapture &log, const std::string &prefix)
{
    int count = 0;
    for (const auto &[level, line] : log.Lines())
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

} // namespace

using SettingsDialog = SettingsWindowTest;

TEST_F(SettingsDialog, SettingsActionOpensEveryPageWithTheThemesIcons)
{
    StartWindow();
    // The system theme draws its own page icons, unlike the form's defaults.
    ASSERT_TRUE(App()->SetTheme("System"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    const QStringList pages = {"General", "Stream", "Output", "Audio", "Video", "Hotkeys", "Accessibility", "Advanced"};
    const char *icons[] = {"general", "stream", "output", "audio", "video", "hotkeys", "accessibility", "advanced"};
    int opened = 0;
    vyn_test::ModalWatcher watcher(nullptr, [&](QDialog *dialog) {
        auto *settings = qobject_cast<VYNBasicSettings *>(dialog);
        if (!settings)
            return false;
        opened++;
        auto *list = settings->findChild<QListWidget *>("listWidget");
        auto *stack = settings->findChild<QStackedWidget *>("settingsPages");
        if (!list || !stack) {
            ADD_FAILURE() << "the dialog has no page list";
            return false;
        }
        QStringList texts;
        for (int row = 0; row < list->count(); row++) {
            texts << list->item(row)->text();
            const QString themed = QString(":/res/images/themes/system/settings/%1.svg").arg(icons[row]);
            const QString plain = QString(":/settings/images/settings/%1.svg").arg(icons[row]);
            const QImage shown = PageIconImage(list->item(row)->icon());
            EXPECT_EQ(shown, PageIconImage(QIcon(themed))) << icons[row];
            EXPECT_NE(shown, PageIconImage(QIcon(plain))) << icons[row];

            // Every page carries its widgets.
            QWidget *page = stack->widget(row);
            EXPECT_GE(page->findChildren<QWidget *>().size(), 5) << pages[row].toStdString();
        }
        EXPECT_EQ(texts, pages);
        EXPECT_EQ(stack->currentIndex(), 0);
        return false;
    });

    window->findChild<QAction *>("action_Settings")->trigger();
    EXPECT_EQ(opened, 1);
}

// Whether the dialog goes by its Cancel button or is destroyed while open,
// outputs and hotkeys come back only once it is gone.
TEST_F(SettingsDialog, WhileItExistsNoOutputStartsAndHotkeysAreOff)
{
    StartWindow();
    config_set_string(window->Config(), "SimpleOutput", "FilePath", getenv("HOME"));
    const uint64_t freeSpace = uint64_t(1) << 40;
    os_testing_set_free_disk_space(&freeSpace);
    auto *outputs = new ScriptedOutputs(window.get());
    window->outputHandler.reset(outputs);
    ASSERT_TRUE(App()->HotkeysEnabledInFocus());

    for (bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "closed, then destroyed" : "destroyed while open");
        outputs->calls.clear();
        auto settings = std::make_unique<VYNBasicSettings>(window.get());
        settings->show();
        EXPECT_FALSE(App()->HotkeysEnabledInFocus());

        window->StartStreaming();
        window->StartRecording();
        EXPECT_TRUE(outputs->calls.empty());

        if (closeFirst) {
            Button(settings.get(), QDialogButtonBox::Cancel)->click();
            EXPECT_FALSE(settings->isVisible());
            window->StartRecording();
            EXPECT_TRUE(outputs->calls.empty()) << "the dialog still exists";
        }
        settings.reset();

        EXPECT_TRUE(App()->HotkeysEnabledInFocus());
        window->StartRecording();
        EXPECT_EQ(outputs->calls, std::vector<std::string>{"StartRecording"});
    }
    os_testing_set_free_disk_space(nullptr);
}

TEST_F(SettingsDialog, AnEditMarksItsPageAndSettingItBackLeavesApplyAsBefore)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    auto *sampleRate = Widget<QComboBox>(&settings, "sampleRate");
    auto *audioMsg = Widget<QLabel>(&settings, "audioMsg");
    auto *snapping = Widget<QCheckBox>(&settings, "snappingEnabled");

    EXPECT_FALSE(ApplyEnabled(&settings));
    EXPECT_EQ(snapping->property("changed"), QVariant(false)) << "hooked, untouched";

    // A restart setting there and back: the page is clean again.
    const int opened = sampleRate->currentIndex();
    sampleRate->setCurrentIndex(1 - opened);
    EXPECT_TRUE(ApplyEnabled(&settings));
    EXPECT_EQ(audioMsg->text(), QTStr("Basic.Settings.ProgramRestart"));
    sampleRate->setCurrentIndex(opened);
    EXPECT_FALSE(ApplyEnabled(&settings));
    EXPECT_EQ(audioMsg->text(), "");

    // A user click marks the box and its page.
    snapping->click();
    EXPECT_EQ(snapping->property("changed"), QVariant(true));
    EXPECT_TRUE(ApplyEnabled(&settings));

    // Another page dirty: the restart setting there and back leaves Apply on.
    sampleRate->setCurrentIndex(1 - opened);
    sampleRate->setCurrentIndex(opened);
    EXPECT_TRUE(ApplyEnabled(&settings));

    vyn_test::LogCapture log;
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_TRUE(log.Contains("Settings changed (general)"));
    EXPECT_FALSE(ApplyEnabled(&settings));
}

// The audio page's other changes survive its restart settings going back to
// where they were: the page stays dirty and OK saves it.
TEST_F(SettingsDialog, RestartSettingsSetBackKeepTheAudioPagesOtherChanges)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    settings.show();
    auto *sampleRate = Widget<QComboBox>(&settings, "sampleRate");
    auto *channels = Widget<QComboBox>(&settings, "channelSetup");
    const int rate = sampleRate->currentIndex();
    const int layout = channels->currentIndex();

    Widget<QComboBox>(&settings, "meterDecayRate")->setCurrentIndex(2);
    channels->setCurrentIndex(layout == 0 ? 1 : 0);
    sampleRate->setCurrentIndex(1 - rate);
    channels->setCurrentIndex(layout);
    sampleRate->setCurrentIndex(rate);
    EXPECT_TRUE(ApplyEnabled(&settings));
    EXPECT_EQ(Widget<QLabel>(&settings, "audioMsg")->text(), "");

    vyn_test::LogCapture log;
    Button(&settings, QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(log.Contains("Settings changed (audio)"));
    EXPECT_FALSE(settings.isVisible());
    EXPECT_FALSE(restart);
}

TEST_F(SettingsDialog, SettingsChangedLineNamesTheDirtyPagesInListOrder)
{
    StartWindow();
    struct Case {
        std::vector<const char *> checks; // boxes clicked by the user
        std::vector<const char *> combos; // combo boxes moved to their next item
        const char *line;
    } cases[] = {
        {{}, {"meterDecayRate", "multiviewLayout"}, "Settings changed (general, audio)"},
        {{"dynBitrate", "useAuth", "simpleNoSpace", "snappingEnabled"},
         {"peakMeterType", "fpsCommon", "colorPreset"},
         "Settings changed (general, stream 1, outputs, audio, video, a11y, advanced)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        VYNBasicSettings settings(window.get());
        for (const char *name : c.checks)
            Widget<QAbstractButton>(&settings, name)->click();
        for (const char *name : c.combos) {
            auto *box = Widget<QComboBox>(&settings, name);
            box->insertItem(box->count(), "another");
            box->setCurrentIndex((box->currentIndex() + 1) % box->count());
        }

        vyn_test::LogCapture log;
        Button(&settings, QDialogButtonBox::Apply)->click();
        EXPECT_TRUE(log.Contains(c.line, LOG_INFO));
        EXPECT_TRUE(log.Contains(std::string(48, '-'), LOG_INFO));
        EXPECT_EQ(CountLogLines(log, "Settings changed"), 1);
    }

    // Nothing changed: OK writes the files but logs no change.
    VYNBasicSettings settings(window.get());
    settings.show();
    vyn_test::LogCapture log;
    Button(&settings, QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(settings.isVisible());
    EXPECT_EQ(CountLogLines(log, "Settings changed"), 0);
    EXPECT_EQ(StoredProfile("Video", "BaseCX"), "1920");
}

TEST_F(SettingsDialog, EscapeAsksBeforeChangesAreLost)
{
    StartWindow();
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SnappingEnabled", true);

    // Cancel keeps the dialog open with the change pending.
    {
        VYNBasicSettings settings(window.get());
        settings.show();
        auto *snapping = Widget<QCheckBox>(&settings, "snappingEnabled");
        snapping->click();
        {
            auto cancel = AnswerEvery(QMessageBox::Cancel);
            QTest::keyClick(&settings, Qt::Key_Escape);
            EXPECT_EQ(cancel.Titles(), QStringList{QTStr("Basic.Settings.ConfirmTitle")});
        }
        EXPECT_TRUE(settings.isVisible());
        EXPECT_FALSE(snapping->isChecked());
        EXPECT_TRUE(ApplyEnabled(&settings));

        // No brings back what is stored and the theme in use, then closes.
        auto *theme = Widget<QComboBox>(&settings, "theme");
        int system = theme->findData("System");
        ASSERT_NE(system, -1);
        theme->setCurrentIndex(system);
        emit theme->activated(system);
        EXPECT_STREQ(App()->GetThemeName(), "System");
        {
            auto no = AnswerEvery(QMessageBox::No);
            QTest::keyClick(&settings, Qt::Key_Escape);
            EXPECT_EQ(no.Titles().size(), 1);
        }
        EXPECT_FALSE(settings.isVisible());
        EXPECT_TRUE(snapping->isChecked());
        EXPECT_STREQ(App()->GetThemeName(), "Ostrel");
        EXPECT_EQ(theme->currentData(), QVariant("Ostrel"));
        EXPECT_EQ(Widget<QComboBox>(&settings, "multiviewLayout")->count(), 10);
    }
    EXPECT_TRUE(config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "SnappingEnabled"));

    // Yes saves before closing; a clean dialog closes without a question.
    for (bool dirty : {true, false}) {
        SCOPED_TRACE(dirty ? "dirty" : "clean");
        VYNBasicSettings settings(window.get());
        settings.show();
        if (dirty)
            Widget<QCheckBox>(&settings, "snappingEnabled")->click();
        auto yes = AnswerEvery(QMessageBox::Yes);
        settings.close();
        EXPECT_FALSE(settings.isVisible());
        EXPECT_EQ(yes.Titles().size(), dirty ? 1 : 0);
    }
    EXPECT_FALSE(config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "SnappingEnabled"));
}

// A restart that an Apply made necessary is not dropped when later changes
// are discarded; Cancel keeps it too.
TEST_F(SettingsDialog, DiscardingLaterChangesKeepsARestartAnEarlierApplyNeeds)
{
    StartWindow();
    for (bool discard : {true, false}) {
        SCOPED_TRACE(discard ? "No to the question" : "Cancel button");
        restart = false;
        VYNBasicSettings settings(window.get());
        settings.show();
        auto *sampleRate = Widget<QComboBox>(&settings, "sampleRate");
        sampleRate->setCurrentIndex(1 - sampleRate->currentIndex());
        Button(&settings, QDialogButtonBox::Apply)->click();
        EXPECT_TRUE(restart);

        Widget<QCheckBox>(&settings, "snappingEnabled")->click();
        auto no = AnswerEvery(QMessageBox::No);
        if (discard)
            QTest::keyClick(&settings, Qt::Key_Escape);
        else
            Button(&settings, QDialogButtonBox::Cancel)->click();
        EXPECT_FALSE(settings.isVisible());
        EXPECT_TRUE(restart);
    }
}

// A failed video reset or configuration write is shown and logged, and its
// page stays dirty so that the next Apply tries again.
TEST_F(SettingsDialog, AFailedSaveIsReportedAndItsPagesStayDirty)
{
    StartWindow();
    struct FailingFile {
        std::string path;
        static bool Hook(safe_file_op op, const char *path, void *param)
        {
            auto *self = static_cast<FailingFile *>(param);
            return op == SAFE_FILE_WRITE && path && std::string(path).rfind(self->path, 0) == 0;
        }
    } failing{ProfileFile("basic.ini")};

    struct Case {
        const char *name;
        std::function<void()> fail;
        std::function<void()> recover;
        QString message;
        const char *logLine;
    } cases[] = {
        {"video reset", [] { vyn_test_set_fail(VYN_TEST_FAIL_RESET_VIDEO, true); },
         [] { vyn_test_set_fail(VYN_TEST_FAIL_RESET_VIDEO, false); },
         QTStr("Basic.Settings.SaveFailed.Video").arg(VYN_VIDEO_FAIL),
         "Settings: the video could not be reset (error -1)"},
        {"profile write", [&] { safe_file_set_fault_hook(FailingFile::Hook, &failing); },
         [] { safe_file_set_fault_hook(nullptr, nullptr); }, QTStr("Basic.Settings.SaveFailed.Profile"),
         "Settings: The profile settings could not be written to disk."},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VYNBasicSettings settings(window.get());
        settings.show();
        auto *base = Widget<QComboBox>(&settings, "baseResolution");
        TypeText(base, "1280x720");
        ASSERT_TRUE(ApplyEnabled(&settings));

        c.fail();
        vyn_test::LogCapture log;
        auto watcher = AnswerEvery(QMessageBox::Ok);
        Button(&settings, QDialogButtonBox::Ok)->click();
        c.recover();

        ASSERT_EQ(watcher.Titles(), QStringList{QTStr("Basic.Settings.SaveFailed.Title")});
        EXPECT_TRUE(watcher.Texts()[0].contains(c.message)) << watcher.Texts()[0].toStdString();
        EXPECT_TRUE(log.Contains(c.logLine, LOG_ERROR));
        EXPECT_TRUE(settings.isVisible()) << "OK keeps the dialog open while a page is unsaved";
        EXPECT_TRUE(ApplyEnabled(&settings));

        // The page is still dirty: the next Apply writes and applies it.
        Button(&settings, QDialogButtonBox::Apply)->click();
        EXPECT_EQ(watcher.Titles().size(), 1);
        EXPECT_FALSE(ApplyEnabled(&settings));
        vyn_video_info info = {};
        ASSERT_TRUE(vyn_get_video_info(&info));
        EXPECT_EQ(info.base_width, 1280u);
        EXPECT_EQ(StoredProfile("Video", "BaseCX"), "1280");

        // Back to the profile the next case starts from.
        TypeText(base, "1920x1080");
        Button(&settings, QDialogButtonBox::Apply)->click();
    }
}

// Outputs that cannot be built from what was applied are reported as after a
// profile switch: the program goes on with its outputs off, the profile
// keeps what the user applied, and a later Apply that can be built brings
// the outputs back.
TEST_F(SettingsDialog, OutputsThatCannotBeBuiltAreReportedOnceTheProfileIsSaved)
{
    // A profile from a machine with an NVENC encoder, which this one lacks,
    // streaming to a service that takes AV1 only: the advanced mode, which
    // needs it, has no stream encoder to offer in its place.
    vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", vyn_test::DataPath("output_services.json").c_str());
    struct ServicesListReset {
        ~ServicesListReset() { vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", nullptr); }
    } servicesListReset;
    os_mkdirs(ProfileFile("").c_str());
    std::ofstream(ProfileFile("service.json"), std::ios::trunc)
        << R"({"type": "rtmp_common", "settings": {"service": "AV1 Only", "server": "rtmp://example.test/live"}})";
    StartWindow(std::string(DefaultProfile) + "[Output]\nMode=Simple\n[AdvOut]\nEncoder=zuk_nvenc\n");
    window->show();
    ASSERT_NE(window->OutputHandler(), nullptr);

    VYNBasicSettings settings(window.get());
    settings.show();
    const QString folder = QString::fromStdString(ProfileFile("")) + "advanced-recordings";
    Widget<QComboBox>(&settings, "outputMode")->setCurrentIndex(1);
    Widget<QLineEdit>(&settings, "advOutRecPath")->setText(folder);
    {
        vyn_test::ModalWatcher boxes;
        Button(&settings, QDialogButtonBox::Apply)->click();
        EXPECT_EQ(boxes.Titles(), QStringList{QTStr("Output.BuildFailed.Title")});
        EXPECT_EQ(
            boxes.Texts(),
            QStringList{
                QTStr("Output.BuildFailed.Text").arg("Failed to create streaming video encoder (advanced output)")});
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(window->OutputHandler(), nullptr);
    EXPECT_FALSE(ApplyEnabled(&settings)) << "what was applied is kept";
    EXPECT_EQ(StoredProfile("Output", "Mode"), "Advanced");
    EXPECT_EQ(StoredProfile("AdvOut", "RecFilePath"), folder.toStdString());

    // Back in simple mode the outputs are built again.
    Widget<QComboBox>(&settings, "outputMode")->setCurrentIndex(0);
    {
        vyn_test::ModalWatcher boxes;
        Button(&settings, QDialogButtonBox::Apply)->click();
        EXPECT_TRUE(boxes.Titles().isEmpty()) << boxes.Titles().join(", ").toStdString();
    }
    EXPECT_NE(window->OutputHandler(), nullptr);
    EXPECT_EQ(StoredProfile("Output", "Mode"), "Simple");
}

TEST_F(SettingsDialog, FitsASmallScreenAndItsLongPagesScroll)
{
    StartWindow();
    window->resize(400, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    VYNBasicSettings settings(window.get());

    // What the dialog needs at least fits a 1280x720 screen with a title bar.
    const QSize needed = settings.minimumSizeHint();
    EXPECT_LE(needed.width(), 1280);
    EXPECT_LE(needed.height(), 720 - 40);

    // The test screen is narrower than the form.
    const QRect available = settings.screen()->availableGeometry();
    ASSERT_LT(available.width(), 981);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    EXPECT_LE(settings.frameGeometry().width(), available.width());
    EXPECT_LE(settings.frameGeometry().height(), available.height());

    // Pages with a scroll area ask for little height of their own; those
    // taller than the screen scroll.
    auto *list = settings.findChild<QListWidget *>("listWidget");
    auto *pages = settings.findChild<QStackedWidget *>("settingsPages");
    ASSERT_TRUE(list && pages);
    struct Case {
        int row;
        const char *scrollArea;
        bool scrolls;
    } cases[] = {{0, "scrollArea_2", true},      {2, "simpleOutScroll", false}, {3, "scrollArea_50", false},
                 {5, "hotkeyScrollArea", false}, {6, "scrollArea_7", false},    {7, "scrollArea", true}};
    for (const Case &c : cases) {
        list->setCurrentRow(c.row);
        auto *area = settings.findChild<QScrollArea *>(c.scrollArea);
        ASSERT_NE(area, nullptr) << c.scrollArea;
        QCoreApplication::processEvents();
        EXPECT_TRUE(area->isVisible()) << c.scrollArea;
        EXPECT_LE(pages->widget(c.row)->minimumSizeHint().height(), 200) << c.scrollArea;
        EXPECT_GE(area->widget()->height(), area->widget()->minimumSizeHint().height()) << c.scrollArea;
        if (c.scrolls)
            EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << c.scrollArea << " does not scroll";
    }
}

// A screen reader changes a control through its accessibility interface,
// which toggles a box or sets a value without a click: the page is marked,
// Apply lights up, OK saves what the control shows. What the pages show when
// the dialog opens is no change, however the profile is set.
TEST_F(SettingsDialog, ChangesMadeThroughTheAccessibilityInterfaceAreSaved)
{
    StartWindow(std::string(DefaultProfile) +
                "[Output]\nMode=Advanced\nDynamicBitrate=true\n[SimpleOutput]\nRecRB=true\n"
                "[AdvOut]\nRecRB=true\nTrackIndex=3\nRecTracks=5\nRecSplitFile=true\n");
    config_t *global = App()->GlobalConfigFile();
    config_set_bool(global, "Accessibility", "OverrideColors", true);
    config_set_bool(global, "General", "ConfirmOnExit", true);
    config_set_bool(global, "Audio", "LowLatencyAudioBuffering", true);
    config_set_bool(global, "Video", "DisableOSXVSync", true);
    auto globalBool = [global](const char *section, const char *key) {
        return std::function<std::string()>(
            [=] { return std::string(config_get_bool(global, section, key) ? "true" : "false"); });
    };
    auto profileValue = [this](const char *section, const char *key) {
        return std::function<std::string()>([this, section, key] { return StoredProfile(section, key); });
    };

    struct Case {
        const char *widget;
        const char *page;
        std::function<void(QWidget *)> change;
        std::function<std::string()> stored;
        std::string expected;
    } cases[] = {
        {"centerSnapping", "general", ToggleAccessibly, globalBool("BasicWindow", "CenterSnapping"),
         config_get_bool(global, "BasicWindow", "CenterSnapping") ? "false" : "true"},
        {"previewSpacingHelpers", "general", ToggleAccessibly, globalBool("BasicWindow", "SpacingHelpersEnabled"),
         config_get_bool(global, "BasicWindow", "SpacingHelpersEnabled") ? "false" : "true"},
        {"simpleReplayBuf", "outputs", ToggleAccessibly, profileValue("SimpleOutput", "RecRB"), "false"},
        {"advOutTrack2", "outputs", ToggleAccessibly, profileValue("AdvOut", "TrackIndex"), "2"},
        {"colorsGroupBox", "a11y", ToggleAccessibly, globalBool("Accessibility", "OverrideColors"), "false"},
        {"dynBitrate", "advanced", ToggleAccessibly, profileValue("Output", "DynamicBitrate"), "false"},
        {"snapDistance", "general", [](QWidget *w) { SetValueAccessibly(w, 17.5); },
         [global] { return std::to_string(int(config_get_double(global, "BasicWindow", "SnapDistance") * 10)); },
         "175"},
        {"simpleRBSecMax", "outputs", [](QWidget *w) { SetValueAccessibly(w, 42); },
         profileValue("SimpleOutput", "RecRBTime"), "42"},
        {"filenameFormatting", "advanced", [](QWidget *w) { SetTextAccessibly(w, "take %CCYY"); },
         profileValue("Output", "FilenameFormatting"), "take %CCYY"},
        {"baseResolution", "video", [](QWidget *w) { SetComboTextAccessibly(w, "1280x720"); },
         profileValue("Video", "BaseCX"), "1280"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.widget);
        VYNBasicSettings settings(window.get());
        settings.show();
        QWidget *widget = Widget<QWidget>(&settings, c.widget);
        ASSERT_TRUE(widget);
        QCoreApplication::processEvents();
        EXPECT_FALSE(ApplyEnabled(&settings));
        for (QWidget *shown : settings.findChildren<QWidget *>())
            EXPECT_FALSE(shown->property("changed").toBool()) << "opened as " << shown->objectName().toStdString();

        c.change(widget);
        EXPECT_EQ(widget->property("changed"), QVariant(true));
        EXPECT_TRUE(ApplyEnabled(&settings));

        vyn_test::LogCapture log;
        Button(&settings, QDialogButtonBox::Ok)->click();
        EXPECT_FALSE(settings.isVisible());
        std::string changedLine;
        for (const auto &[level, line] : log.Lines()) {
            if (line.rfind("Settings changed (", 0) == 0)
                changedLine = line;
        }
        EXPECT_NE(changedLine.find(c.page), std::string::npos) << changedLine;
        EXPECT_EQ(c.stored(), c.expected);
    }
    for (const char *key : {"OverrideColors", "ColorPreset"})
        config_remove_value(global, "Accessibility", key);
    config_remove_value(global, "Audio", "LowLatencyAudioBuffering");
    config_remove_value(global, "Video", "DisableOSXVSync");
}

// Page code that follows a box follows it however it was toggled: the
// service buttons lay the Stream page out, low-latency buffering asks and
// marks the Audio page for a restart, and the disabling of vertical sync
// lets its reset be chosen.
TEST_F(SettingsDialog, PageCodeFollowsBoxesToggledThroughTheAccessibilityInterface)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    settings.show();

    ToggleAccessibly(Widget<QRadioButton>(&settings, "brantovexRtmpRadioButton"));
    EXPECT_FALSE(Widget<QWidget>(&settings, "streamKeyWidget")->isHidden());
    EXPECT_TRUE(Widget<QWidget>(&settings, "room")->isHidden());
    ToggleAccessibly(Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton"));
    EXPECT_FALSE(Widget<QWidget>(&settings, "room")->isHidden());

    auto *lowLatency = Widget<QCheckBox>(&settings, "lowLatencyBuffering");
    {
        auto yes = AnswerEvery(QMessageBox::Yes);
        ToggleAccessibly(lowLatency);
        EXPECT_EQ(yes.Titles(), QStringList{QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning.Title")});
    }
    EXPECT_TRUE(lowLatency->isChecked());
    EXPECT_EQ(Widget<QLabel>(&settings, "audioMsg")->text(), QTStr("Basic.Settings.ProgramRestart"));

    auto *disableVSync = Widget<QCheckBox>(&settings, "disableOSXVSync");
    auto *resetVSync = Widget<QCheckBox>(&settings, "resetOSXVSync");
    EXPECT_EQ(resetVSync->isEnabled(), disableVSync->isChecked());
    ToggleAccessibly(disableVSync);
    EXPECT_EQ(resetVSync->isEnabled(), disableVSync->isChecked());

    // A colon is taken out of the file name format however it came.
    SetTextAccessibly(Widget<QLineEdit>(&settings, "filenameFormatting"), "%hh:%mm");
    EXPECT_EQ(Widget<QLineEdit>(&settings, "filenameFormatting")->text(), "%hh%mm");

    // The theme chosen is shown at once.
    auto *theme = Widget<QComboBox>(&settings, "theme");
    theme->setCurrentIndex(theme->findData("System"));
    EXPECT_STREQ(App()->GetThemeName(), "System");
}

// A hotkey's edit shows the key it holds: text a screen reader writes into
// it would be a binding that is never saved.
TEST_F(SettingsDialog, AHotkeyEditKeepsShowingTheKeyItHolds)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    settings.show();
    QList<VYNHotkeyEdit *> edits = settings.findChildren<VYNHotkeyEdit *>();
    ASSERT_FALSE(edits.isEmpty());
    for (VYNHotkeyEdit *edit : edits) {
        const QString shown = edit->text();
        SetTextAccessibly(edit, "F5");
        EXPECT_EQ(edit->text(), shown);
        if (QAccessibleEditableTextInterface *text = Accessible(edit)->editableTextInterface()) {
            text->insertText(0, "Shift+");
            EXPECT_EQ(edit->text(), shown);
        }
    }
    EXPECT_FALSE(ApplyEnabled(&settings));
}
