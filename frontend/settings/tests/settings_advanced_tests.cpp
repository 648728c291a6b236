// The Advanced page: the colour warnings, the file-name format field, the
// stored values the lists do not offer, the display-sync switches and which
// keys a save writes.

#include "settings_window_fixture.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>

#include "log_capture.hpp"

namespace
{

// Counts the captured LOG_INFO lines that begin with "Audio monitoring device:". Searching
// backward from position 0 can only match at index 0, so rfind(..., 0) == 0 is a prefix test, and
// each matching line adds 1.
int MonitoringLines(const vyn_test::LogCapture &log)
{
    int count = 0;
    for (const auto &[level, line] : log.Lines())
        count += line.rfind("Audio monitoring device:", 0) == 0 && level == LOG_INFO;
    return count;
}

} // namespace

class SettingsAdvanced : public SettingsWindowTest
{
protected:
    // Removes the global-config keys these tests can write before the base teardown runs, so one
    // test's save cannot carry over into the next through the shared global config.
    void TearDown() override
    {
        config_t *global = App()->GlobalConfigFile();
        for (const char *key : {"HotkeyFocusType", "BrowserHWAccel", "ConfirmOnExit"})
            config_remove_value(global, "General", key);
        for (const char *key : {"DisableOSXVSync", "ResetOSXVSyncOnExit"})
            config_remove_value(global, "Video", key);
        SettingsWindowTest::TearDown();
    }
};

// Each case picks a colour space, then a format, and expects the warning label to show the named
// string, or to be empty when the key is null. For example, 709 with P010 gives the 10-bit SDR
// warning, while 2100HLG with P010 gives no warning.
TEST_F(SettingsAdvanced, ColourFormatAndSpaceWarnings)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    auto *format = Widget<QComboBox>(&settings, "colorFormat");
    auto *space = Widget<QComboBox>(&settings, "colorSpace");
    auto *warning = Widget<QLabel>(&settings, "advancedMsg2");
    // Pinning the counts makes sure the findData lookups below hit real entries. A lookup that
    // returned -1 would clear the selection instead of choosing a pair.
    ASSERT_EQ(format->count(), 6);
    ASSERT_EQ(space->count(), 5);

    struct Case {
        const char *space;
        const char *format;
        const char *key; // null: no warning
    } cases[] = {
        {"2100PQ", "NV12", "Basic.Settings.Advanced.FormatWarning2100"},
        {"2100HLG", "P010", nullptr},
        {"2100PQ", "I010", "Basic.Settings.Advanced.FormatWarning"},
        {"709", "P010", "Basic.Settings.Advanced.FormatWarning10BitSdr"},
        {"709", "I444", "Basic.Settings.Advanced.FormatWarning"},
        {"sRGB", "NV12", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.space) + " " + c.format);
        // Space is set before format on each round, and the label is read only after both are set,
        // so it reflects the pair.
        space->setCurrentIndex(space->findData(c.space));
        format->setCurrentIndex(format->findData(c.format));
        EXPECT_EQ(warning->text(), c.key ? QTStr(c.key) : QString());
    }
}

TEST_F(SettingsAdvanced, FileNameFormatDropsColonsAsYouType)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    auto *name = Widget<QLineEdit>(&settings, "filenameFormatting");
    name->clear();
    // The field needs focus, or the key events from keyClicks would not reach it.
    name->setFocus();
    // Characters are typed one at a time and the colon is dropped as it is typed, so "%hh:%mm rec"
    // ends up as "%hh%mm rec". Apply then stores that filtered text.
    QTest::keyClicks(name, "%hh:%mm rec");
    EXPECT_EQ(name->text(), "%hh%mm rec");
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_STREQ(config_get_string(window->Config(), "Output", "FilenameFormatting"), "%hh%mm rec");
}

TEST_F(SettingsAdvanced, StoredValuesTheListsLackAreShownAndKept)
{
    // The profile holds values that none of the lists offers: a monitoring device id for a device
    // that is not present, a bind address, and the colour format YUY2.
    StartWindow("[General]\nName=Untitled\n[Audio]\nMonitoringDeviceName=Old Speakers\n"
                "MonitoringDeviceId=unplugged\n[Output]\nBindIP=10.9.8.7\n[Video]\nColorFormat=YUY2\n");
    config_t *profile = window->Config();
    vyn_test::LogCapture log;
    // The second round reads what the first round's save wrote. This shows that the save wrote the
    // unlisted values back unchanged.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        VYNBasicSettings settings(window.get());
        auto *monitor = Widget<QComboBox>(&settings, "monitoringDevice");
        auto *bind = Widget<QComboBox>(&settings, "bindToIP");
        // The unknown device is shown at index 0 under its stored name, with the stored id as its
        // data, and that item is disabled.
        EXPECT_EQ(monitor->currentIndex(), 0);
        EXPECT_EQ(monitor->currentText(), "Old Speakers");
        EXPECT_EQ(monitor->currentData(), QVariant("unplugged"));
        auto *model = qobject_cast<QStandardItemModel *>(monitor->model());
        ASSERT_NE(model, nullptr);
        EXPECT_FALSE(model->item(0)->isEnabled());
        EXPECT_EQ(bind->currentData(), QVariant("10.9.8.7"));
        // The combo shows NV12, yet after the save the stored format is still expected to be YUY2.
        EXPECT_EQ(Widget<QComboBox>(&settings, "colorFormat")->currentData(), QVariant("NV12"));

        // Toggling autoRemux gives the page a change, so OK really saves; the unlisted values must
        // survive that save.
        Widget<QCheckBox>(&settings, "autoRemux")->click();
        Button(&settings, QDialogButtonBox::Ok)->click();
        EXPECT_STREQ(config_get_string(profile, "Audio", "MonitoringDeviceId"), "unplugged");
        EXPECT_STREQ(config_get_string(profile, "Output", "BindIP"), "10.9.8.7");
        EXPECT_STREQ(config_get_string(profile, "Video", "ColorFormat"), "YUY2");
    }
    // Neither save touched the monitoring device, so no monitoring line was logged.
    EXPECT_EQ(MonitoringLines(log), 0);

    // Choosing another device hands it to the engine once.
    {
        VYNBasicSettings settings(window.get());
        auto *monitor = Widget<QComboBox>(&settings, "monitoringDevice");
        // The default entry must be listed, or setCurrentIndex would get -1 and clear the
        // selection.
        ASSERT_GE(monitor->findData("default"), 0);
        monitor->setCurrentIndex(monitor->findData("default"));
        Button(&settings, QDialogButtonBox::Apply)->click();
        // The second Apply carries only an unrelated change. The device must not be handed to the
        // engine again, which the log count of one checks.
        Widget<QCheckBox>(&settings, "autoRemux")->click();
        Button(&settings, QDialogButtonBox::Apply)->click();
    }
    EXPECT_STREQ(config_get_string(profile, "Audio", "MonitoringDeviceId"), "default");
    const char *name = nullptr, *id = nullptr;
    vyn_get_audio_monitoring_device(&name, &id);
    EXPECT_STREQ(id, "default");
    // One line for the one change: the page's.
    EXPECT_EQ(MonitoringLines(log), 1);
}

TEST_F(SettingsAdvanced, DisplaySyncAndGlobalKeys)
{
    StartWindow();
    config_t *global = App()->GlobalConfigFile();
    // The key is set before the page opens, so the page loads the box checked; the reset box is
    // enabled only while that box is checked.
    config_set_bool(global, "Video", "DisableOSXVSync", true);
    VYNBasicSettings settings(window.get());
    auto *disable = Widget<QCheckBox>(&settings, "disableOSXVSync");
    auto *reset = Widget<QCheckBox>(&settings, "resetOSXVSync");
    ASSERT_TRUE(disable->isChecked());
    EXPECT_TRUE(reset->isEnabled());

    disable->click();
    EXPECT_FALSE(reset->isEnabled());

    auto *focus = Widget<QComboBox>(&settings, "hotkeyFocusType");
    // Index -1 leaves the focus combo with no selection, which the save stores as an empty string.
    focus->setCurrentIndex(-1);
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_FALSE(config_get_bool(global, "Video", "DisableOSXVSync"));
    EXPECT_STREQ(config_get_string(global, "General", "HotkeyFocusType"), "");
    EXPECT_TRUE(config_has_user_value(global, "General", "BrowserHWAccel")) << "written on every save";
    // ConfirmOnExit was not touched here and is expected to stay unwritten, while BrowserHWAccel
    // is written on every save.
    EXPECT_FALSE(config_has_user_value(global, "General", "ConfirmOnExit"));
    // None of the changes so far asks for a restart; only toggling browser acceleration does.
    EXPECT_FALSE(restart);

    Widget<QCheckBox>(&settings, "browserHWAccel")->click();
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_TRUE(restart) << "browser acceleration needs a restart";
}

TEST_F(SettingsAdvanced, LoadsAndSavesTheOutputKeys)
{
    StartWindow("[General]\nName=Untitled\n[Output]\nDelayEnable=true\nDelaySec=45\nReconnect=false\n"
                "RetryDelay=7\nMaxRetries=99\n[SimpleOutput]\nRecRBPrefix=Clip\n");
    VYNBasicSettings settings(window.get());
    EXPECT_TRUE(Widget<QCheckBox>(&settings, "streamDelayEnable")->isChecked());
    EXPECT_EQ(Widget<QSpinBox>(&settings, "streamDelaySec")->value(), 45);
    EXPECT_FALSE(Widget<QCheckBox>(&settings, "reconnectEnable")->isChecked());
    EXPECT_EQ(Widget<QSpinBox>(&settings, "reconnectRetryDelay")->value(), 7);
    EXPECT_EQ(Widget<QSpinBox>(&settings, "reconnectMaxRetries")->value(), 99);
    EXPECT_EQ(Widget<QLineEdit>(&settings, "simpleRBPrefix")->text(), "Clip");
    // Loading the stored values must not mark the page as changed.
    EXPECT_FALSE(ApplyEnabled(&settings));

    Widget<QSpinBox>(&settings, "streamDelaySec")->setValue(90);
    Widget<QCheckBox>(&settings, "reconnectEnable")->click();
    Button(&settings, QDialogButtonBox::Ok)->click();
    EXPECT_EQ(StoredProfile("Output", "DelaySec"), "90");
    EXPECT_EQ(StoredProfile("Output", "Reconnect"), "true");
    EXPECT_EQ(StoredProfile("Output", "MaxRetries"), "99");
    // StoredProfile reports "(none)" for a key that is absent.
    EXPECT_EQ(StoredProfile("Output", "OverwriteIfExists"), "(none)") << "untouched keys are not written";
}
