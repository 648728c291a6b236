// The settings dialog's form on a bare dialog: its widget tree, the states
// it starts in, the links it makes between its own widgets, its focus chain
// and its texts. The dialog's page logic loads settings over these states,
// so they are checked without it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTranslator>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings_test_suite.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

namespace
{

// Translation context for every text the form looks up. Tr looks keys up under it, and
// MarkingTranslator answers only requests made in it, so lookups under any other context pass
// through that translator unanswered.
const char *const FormContext = "VYNBasicSettings";

// Looks a key up the way the form's own texts are looked up, through the installed translators.
// When none has an entry, QCoreApplication::translate gives the key back, so fixed texts such as
// "flv" come back unchanged and can sit in the same expectation lists as locale keys.
QString Tr(const char *key)
{
    return QCoreApplication::translate(FormContext, key);
}

// Turns an object's name into a std::string for gtest comparisons and messages. A null pointer
// gives "(none)", so a missing widget shows up as a readable mismatch instead of a crash.
std::string Name(const QObject *object)
{
    return object ? object->objectName().toStdString() : "(none)";
}

// Builds the generated form on a bare QDialog, without the dialog's page logic. Every state a test
// sees was therefore set by setupUi alone, and gtest builds a fresh fixture for each test, so
// changes made in one test never reach the next.
class SettingsForm : public SettingsTestSuite
{
protected:
    // setupUi creates every widget, layout and button group as a child of dialog and makes the
    // form's own connections between them. The tests rely on that, because nothing else is
    // connected on this dialog.
    void SetUp() override { form.setupUi(&dialog); }

    // Finds a descendant of the dialog by object name and type. A missing name, or one held by an
    // object of another type, records a non-fatal failure naming it and returns null, so callers
    // assert on the result before they use it.
    template <typename T = QWidget> T *Get(const char *name)
    {
        T *object = dialog.findChild<T *>(name);
        EXPECT_NE(object, nullptr) << name;
        return object;
    }

    // Owns every widget the form creates. The form below keeps only pointers into these children,
    // so the dialog must exist before SetUp runs.
    QDialog dialog;
    Ui_VYNBasicSettings form;
};

// ---------------------------------------------------------------- Tree

TEST_F(SettingsForm, EveryNamedObjectExistsOnceWithItsClass)
{
    // With an unnamed dialog, setupUi gives it the form's name. ObjectNameAlreadyGivenIsKept
    // checks the case where a name was already set.
    EXPECT_EQ(dialog.objectName(), "VYNBasicSettings");

    // Keyed by the exact class name from the meta object, so UrlPushButton and VYNHotkeyEdit are
    // counted on their own and not under their base classes.
    std::map<std::string, int> byClass;
    QSet<QString> names;
    std::vector<QLayout *> layouts;
    // Qt's own parts of a widget are named "qt_..."; a tab bar's scroll
    // buttons are Qt's too.
    auto ownedByQt = [&](QObject *object) {
        if (object->objectName().startsWith("qt_"))
            return true;
        for (QObject *parent = object->parent(); parent && parent != &dialog; parent = parent->parent())
            if (qobject_cast<QTabBar *>(parent))
                return true;
        return false;
    };
    // findChildren walks the whole tree recursively. Unnamed objects are skipped because only a
    // name lets the form and the tests find an object.
    for (QObject *object : dialog.findChildren<QObject *>()) {
        const QString name = object->objectName();
        if (name.isEmpty() || ownedByQt(object))
            continue;
        // The check runs before the insert, so the second holder of a name is reported. Objects
        // with a repeated name are still counted in byClass, which makes the total below disagree
        // as well.
        EXPECT_FALSE(names.contains(name)) << name.toStdString() << " is given twice";
        names.insert(name);
        byClass[object->metaObject()->className()]++;
        if (auto *layout = qobject_cast<QLayout *>(object))
            layouts.push_back(layout);
    }

    // One entry per class of named object. Adding, removing or retyping a named widget in the form
    // means changing its count here and the total below.
    const std::map<std::string, int> expected = {
        {"QLabel", 133},       {"QCheckBox", 74},       {"QComboBox", 56},    {"QFormLayout", 44}, {"QVBoxLayout", 39},
        {"QHBoxLayout", 39},   {"QGroupBox", 39},       {"QWidget", 38},      {"QLineEdit", 27},   {"QPushButton", 21},
        {"UrlPushButton", 2},  {"QSpinBox", 18},        {"QRadioButton", 18}, {"QFrame", 17},      {"QScrollArea", 10},
        {"QStackedWidget", 8}, {"QButtonGroup", 2},     {"QTabWidget", 1},    {"QListWidget", 1},  {"QGridLayout", 1},
        {"QDoubleSpinBox", 1}, {"QDialogButtonBox", 1}, {"VYNHotkeyEdit", 1},
    };
    EXPECT_EQ(byClass, expected);
    // The class counts above add up to 591, which is 466 + 123 + 2. The set holds each name once,
    // so a repeated name would leave it below the sum and fail here too.
    EXPECT_EQ(names.size(), 466 + 123 + 2);

    // Spacers are items of the form's layouts, not objects.
    int spacers = 0;
    // Spacers are QSpacerItem layout items, not QObjects, so findChildren never sees them. Only
    // the items of named layouts are walked here, so a spacer in an unnamed layout is not counted.
    for (QLayout *layout : layouts)
        for (int i = 0; i < layout->count(); i++)
            spacers += layout->itemAt(i)->spacerItem() != nullptr;
    EXPECT_EQ(spacers, 46);
}

TEST_F(SettingsForm, PagesFollowTheListInItsOrder)
{
    // Object names of the stacked pages, in the order the list shows their entries. Row n of the
    // list must show page n.
    const char *pages[] = {"generalPage", "streamPage", "outputPage", "audioPage",
                           "videoPage",   "hotkeyPage", "accessPage", "advancedPage"};
    ASSERT_EQ(form.listWidget->count(), 8);
    ASSERT_EQ(form.settingsPages->count(), 8);
    // Every row has a page of the expected name and an icon. The icon is only checked to be
    // present here; the dialog tests compare the images.
    for (int row = 0; row < 8; row++) {
        EXPECT_EQ(Name(form.settingsPages->widget(row)), pages[row]);
        EXPECT_FALSE(form.listWidget->item(row)->icon().isNull()) << row;
    }

    EXPECT_EQ(form.listWidget->currentRow(), 0);
    EXPECT_EQ(Name(form.settingsPages->currentWidget()), "generalPage");
    // On this bare dialog only a connection made by setupUi can switch the stacked page when the
    // list row changes. The rows are visited out of order, so a link that merely steps forward
    // through the pages would fail.
    for (int row : {5, 7, 2, 0}) {
        form.listWidget->setCurrentRow(row);
        EXPECT_EQ(Name(form.settingsPages->currentWidget()), pages[row]);
    }

    // Fixed geometry of the page list: it is capped at 180 pixels wide and its icons are drawn at
    // 16 by 16.
    EXPECT_EQ(form.listWidget->maximumWidth(), 180);
    EXPECT_EQ(form.listWidget->iconSize(), QSize(16, 16));
    EXPECT_EQ(form.buttonBox->standardButtons(),
              QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
    // With the size grip the dialog can be resized down to 700 by 512 and no smaller.
    EXPECT_EQ(dialog.minimumSize(), QSize(700, 512));
    EXPECT_TRUE(dialog.isSizeGripEnabled());
}

TEST_F(SettingsForm, ObjectNameAlreadyGivenIsKept)
{
    // A dialog that already has a name keeps it. setupUi names the dialog only while its name is
    // empty.
    QDialog named;
    named.setObjectName("MySettings");
    Ui_VYNBasicSettings other;
    other.setupUi(&named);
    EXPECT_EQ(named.objectName(), "MySettings");
}

TEST_F(SettingsForm, ButtonGroupsHoldTheirButtonsInOrder)
{
    // QButtonGroup::buttons() lists the buttons in the order they were added, so these lists check
    // the order as well as the members.
    auto buttonNames = [](QButtonGroup *group) {
        std::vector<std::string> out;
        for (QAbstractButton *button : group->buttons())
            out.push_back(Name(button));
        return out;
    };
    ASSERT_NE(form.serviceButtonGroup, nullptr);
    ASSERT_NE(form.codecButtonGroup, nullptr);
    // Both groups are children of the dialog. That makes them die with it, and it is why
    // findChildren counts two QButtonGroup objects in the tree test.
    EXPECT_EQ(form.serviceButtonGroup->parent(), &dialog);
    EXPECT_EQ(form.codecButtonGroup->parent(), &dialog);
    EXPECT_EQ(buttonNames(form.serviceButtonGroup),
              (std::vector<std::string>{"brantovexWebrtcRadioButton", "brantovexRtmpRadioButton"}));
    EXPECT_EQ(buttonNames(form.codecButtonGroup),
              (std::vector<std::string>{"h264RadioButton", "vp8RadioButton", "vp9RadioButton", "av1RadioButton"}));

    // No service is chosen until the dialog loads one; the codecs are exclusive.
    EXPECT_EQ(form.serviceButtonGroup->checkedButton(), nullptr);
    // The codec group starts on VP9 while the service group starts with nothing checked. The
    // dialog tests rely on the service buttons being set only when a profile is loaded.
    EXPECT_EQ(form.codecButtonGroup->checkedButton(), form.vp9RadioButton);
    // A click in an exclusive group unchecks the group's previous choice, so VP9 goes off as AV1
    // comes on.
    form.av1RadioButton->click();
    EXPECT_FALSE(form.vp9RadioButton->isChecked());
    EXPECT_EQ(form.codecButtonGroup->checkedButton(), form.av1RadioButton);
}

// ---------------------------------------------------------------- Initial states per page

struct ButtonCase {
    const char *name;
    // Both flags are the states that setupUi leaves, before the dialog loads any settings.
    bool checked;
    bool enabled;
};

// One row serves both QSpinBox and QDoubleSpinBox. Bounds are kept as doubles, which hold the
// integer limits exactly; decimals is compared only for double spin boxes.
struct SpinCase {
    const char *name;
    double minimum;
    double maximum;
    double step;
    double value;
    const char *suffix;
    int decimals;
};

// An empty items list with index -1 means the form leaves the box empty for the dialog to fill; -1
// is what an empty combo box reports as its current index.
struct ComboCase {
    const char *name;
    std::vector<const char *> items; // keys, or fixed texts
    int index;
    bool editable;
    bool enabled;
};

// Names a QStackedWidget or a QTabWidget together with the object name of the page it starts on.
struct IndexCase {
    const char *name;
    const char *shown; // the current page
};

// A line edit's echo mode and read-only flag. Every line edit listed must also start with no text.
struct EditCase {
    const char *name;
    QLineEdit::EchoMode echo;
    bool readOnly;
};

// Expectations for one page. page is the object name of the page's root widget, and every widget
// listed is searched for only under that root, so a widget moved to another page fails.
struct PageCases {
    const char *page;
    std::vector<ButtonCase> buttons;
    std::vector<SpinCase> spins;
    std::vector<ComboCase> combos;
    std::vector<IndexCase> stacks;
    std::vector<EditCase> edits;
};

// Eleven audio bitrates. The combos that use them start at index 8, which is "192".
const std::vector<const char *> Bitrates = {"32", "48", "64", "80", "96", "112", "128", "160", "192", "256", "320"};
// Container formats in the order both recording format boxes list them; both start on "flv".
const std::vector<const char *> Formats = {"flv", "mp4", "mov", "mkv", "ts", "m3u8"};

// One entry per page, in list order. Each entry becomes a test of its own, named after the page.
const PageCases Pages[] = {
    {"generalPage",
     {{"enableAutoUpdates", true, true},      {"openStatsOnStartup", false, true},
      {"hideVYNFromCapture", false, true},    {"warnBeforeStreamStart", false, true},
      {"warnBeforeStreamStop", false, true},  {"warnBeforeRecordStop", false, true},
      {"recordWhenStreaming", false, true},   {"keepRecordStreamStops", false, false},
      {"replayWhileStreaming", false, true},  {"keepReplayStreamStops", false, false},
      {"snappingEnabled", true, true},        {"screenSnapping", true, true},
      {"sourceSnapping", true, true},         {"centerSnapping", true, true},
      {"hideProjectorCursor", false, true},   {"projectorAlwaysOnTop", false, true},
      {"saveProjectors", false, true},        {"closeProjectors", false, true},
      {"systemTrayEnabled", false, true},     {"systemTrayWhenStarted", false, false},
      {"systemTrayAlways", false, false},     {"overflowHide", false, true},
      {"overflowAlwaysVisible", false, true}, {"overflowSelectionHide", false, true},
      {"previewSafeAreas", false, true},      {"previewSpacingHelpers", false, true},
      {"automaticSearch", false, true},       {"doubleClickSwitch", false, true},
      {"studioPortraitLayout", false, true},  {"prevProgLabelToggle", true, true},
      {"multiviewMouseSwitch", true, true},   {"multiviewDrawNames", true, true},
      {"multiviewDrawAreas", true, true}},
     // One decimal rounds the default maximum of 99.99.
     {{"snapDistance", 0.0, 100.0, 0.5, 10.0, "", 1}},
     {{"language", {}, -1, false, true}, {"theme", {}, -1, false, true}, {"multiviewLayout", {}, -1, false, true}},
     {},
     {}},
    {"streamPage",
     {{"brantovexWebrtcRadioButton", false, true},
      {"brantovexRtmpRadioButton", false, true},
      {"h264RadioButton", false, true},
      {"vp8RadioButton", false, true},
      {"vp9RadioButton", true, true},
      {"av1RadioButton", false, true},
      {"bandwidthTestEnable", false, true},
      {"useAuth", false, true},
      {"multisourceEnable", false, true},
      {"simulcastEnable", false, true},
      {"connectAccount", false, true},
      {"useStreamKey", false, true},
      {"connectAccount2", false, true},
      {"disconnectAccount", false, true},
      {"useStreamKeyAdv", false, false},
      {"show", false, true},
      {"authPwShow", false, true},
      {"moreInfoButton", false, true},
      {"getStreamKeyButton", false, true},
      {"streamingAdvancedSettingsButton", false, true}},
     {},
     {{"server", {}, -1, false, true},
      {"streamProtocol", {"Automatic", "UDP", "TCP"}, 0, false, true},
      {"twitchAddonDropdown", {}, -1, false, true}},
     {{"streamStackWidget", "streamKeyPage"}, {"serverStackedWidget", "customPage"}},
     {{"key", QLineEdit::Password, false},
      {"authPw", QLineEdit::Password, false},
      {"customServer", QLineEdit::Normal, false},
      {"authUsername", QLineEdit::Normal, false},
      {"sourceId", QLineEdit::Normal, false},
      {"publishApiUrl", QLineEdit::Normal, false},
      {"room", QLineEdit::Normal, false}}},
    {"outputPage",
     {{"simpleOutAdvanced", true, true},   {"simpleNoSpace", true, true},
      {"simpleReplayBuf", true, true},     {"advOutTrack1", true, true},
      {"advOutTrack2", false, true},       {"advOutTrack3", false, true},
      {"advOutTrack4", false, true},       {"advOutTrack5", false, true},
      {"advOutTrack6", false, true},       {"advOutUseRescale", false, true},
      {"advOutNoSpace", true, true},       {"advOutRecTrack1", false, true},
      {"advOutRecTrack2", false, true},    {"advOutRecTrack3", false, true},
      {"advOutRecTrack4", false, true},    {"advOutRecTrack5", false, true},
      {"advOutRecTrack6", false, true},    {"flvTrack1", false, true},
      {"flvTrack2", false, true},          {"flvTrack3", false, true},
      {"flvTrack4", false, true},          {"flvTrack5", false, true},
      {"flvTrack6", false, true},          {"advOutRecUseRescale", false, true},
      {"advOutSplitFile", false, true},    {"advOutFFNoSpace", true, true},
      {"advOutFFUseRescale", false, true}, {"advOutFFIgnoreCompat", false, true},
      {"advOutFFTrack1", true, true},      {"advOutFFTrack2", false, true},
      {"advOutFFTrack3", false, true},     {"advOutFFTrack4", false, true},
      {"advOutFFTrack5", false, true},     {"advOutFFTrack6", false, true},
      {"advReplayBuf", false, true}},
     {{"simpleOutputVBitrate", 200, 1000000, 1, 2000, "", 0},
      {"simpleRBSecMax", 5, 21600, 1, 15, " sec", 0},
      {"simpleRBMegsMax", 20, 8192, 1, 512, " MB", 0},
      {"advOutSplitFileTime", 1, 525600, 1, 15, " min", 0},
      {"advOutSplitFileSize", 20, 1073741824, 1, 2048, " MB", 0},
      {"advOutFFVBitrate", 0, 1000000000, 1, 2500, "", 0},
      {"advOutFFVGOPSize", 0, 1000000000, 1, 250, "", 0},
      {"advOutFFABitrate", 32, 4096, 16, 128, "", 0},
      {"advRBSecMax", 5, 21600, 1, 15, " s", 0},
      {"advRBMegsMax", 20, 8192, 1, 512, " MB", 0}},
     {{"outputMode", {"Basic.Settings.Output.Mode.Simple", "Basic.Settings.Output.Mode.Adv"}, 0, false, true},
      {"simpleOutputABitrate", Bitrates, 8, false, true},
      {"simpleOutStrEncoder", {}, -1, false, true},
      {"simpleOutPreset", {}, -1, false, true},
      {"simpleOutRecQuality", {}, -1, false, true},
      {"simpleOutRecFormat", Formats, 0, false, true},
      {"simpleOutRecEncoder", {}, -1, false, true},
      {"advOutEncoder", {}, -1, false, true},
      {"advOutRescale", {}, -1, true, false},
      {"advOutRecType",
       {"Basic.Settings.Output.Adv.Recording.Type.Standard", "Basic.Settings.Output.Adv.Recording.Type.FFmpegOutput"},
       0,
       false,
       true},
      {"advOutRecFormat", Formats, 0, false, true},
      {"advOutRecEncoder", {}, -1, false, true},
      {"advOutRecRescale", {}, -1, true, false},
      {"advOutSplitFileType",
       {"Basic.Settings.Output.SplitFile.TypeTime", "Basic.Settings.Output.SplitFile.TypeSize",
        "Basic.Settings.Output.SplitFile.TypeManual"},
       0,
       false,
       false},
      {"advOutFFType",
       {"Basic.Settings.Output.Adv.FFmpeg.Type.RecordToFile", "Basic.Settings.Output.Adv.FFmpeg.Type.URL"},
       0,
       false,
       true},
      {"advOutFFFormat", {}, -1, false, true},
      {"advOutFFRescale", {}, -1, true, false},
      {"advOutFFVEncoder", {}, -1, false, true},
      {"advOutFFAEncoder", {}, -1, false, true},
      {"advOutTrack1Bitrate", Bitrates, 8, false, true},
      {"advOutTrack2Bitrate", Bitrates, 8, false, true},
      {"advOutTrack3Bitrate", Bitrates, 8, false, true},
      {"advOutTrack4Bitrate", Bitrates, 8, false, true},
      {"advOutTrack5Bitrate", Bitrates, 8, false, true},
      {"advOutTrack6Bitrate", Bitrates, 8, false, true}},
     {{"outputModePages", "easyOutputsPage"},
      {"advOutTabs", "advOutputStreamTab"},
      {"stackedWidget", "advOutRecStandard"},
      {"advRecTrackWidget", "recTracks"},
      {"stackedWidget_2", "page_7"}},
     {{"advOutFFRecPath", QLineEdit::Normal, true},
      {"advOutFFURL", QLineEdit::Normal, false},
      {"simpleOutputPath", QLineEdit::Normal, false},
      {"advOutRecPath", QLineEdit::Normal, false},
      {"advOutTrack1Name", QLineEdit::Normal, false},
      {"advOutTrack6Name", QLineEdit::Normal, false}}},
    {"audioPage",
     {{"disableAudioDucking", false, true}, {"lowLatencyBuffering", false, true}},
     {},
     {{"sampleRate", {"44.1 kHz", "48 kHz"}, 0, false, true},
      {"channelSetup", {"Mono", "Stereo", "2.1", "4.0", "4.1", "5.1", "7.1"}, 0, false, true},
      {"desktopAudioDevice1", {}, -1, false, true},
      {"desktopAudioDevice2", {}, -1, false, true},
      {"auxAudioDevice1", {}, -1, false, true},
      {"auxAudioDevice2", {}, -1, false, true},
      {"auxAudioDevice3", {}, -1, false, true},
      {"auxAudioDevice4", {}, -1, false, true},
      {"meterDecayRate",
       {"Basic.Settings.Audio.MeterDecayRate.Fast", "Basic.Settings.Audio.MeterDecayRate.Medium",
        "Basic.Settings.Audio.MeterDecayRate.Slow"},
       0,
       false,
       true},
      {"peakMeterType",
       {"Basic.Settings.Audio.PeakMeterType.SamplePeak", "Basic.Settings.Audio.PeakMeterType.TruePeak"},
       0,
       false,
       true},
      {"monitoringDevice", {}, -1, false, true}},
     {},
     {}},
    {"videoPage",
     {},
     {{"fpsInteger", 1, 120, 1, 30, "", 0},
      {"fpsNumerator", 1, 1000000, 1, 30, "", 0},
      {"fpsDenominator", 1, 1000000, 1, 1, "", 0}},
     {{"baseResolution", {}, -1, true, true},
      {"outputResolution", {}, -1, true, true},
      {"downscaleFilter", {}, -1, false, true},
      {"fpsType",
       {"Basic.Settings.Video.FPSCommon", "Basic.Settings.Video.FPSInteger", "Basic.Settings.Video.FPSFraction"},
       0,
       false,
       true},
      {"fpsCommon", {"10", "20", "24 NTSC", "25 PAL", "29.97", "30", "48", "50 PAL", "59.94", "60"}, 0, false, true}},
     {{"fpsTypes", "page_3"}},
     {}},
    {"hotkeyPage",
     {{"hotkeyFilterReset", false, true}},
     {},
     {},
     {},
     {{"hotkeyFilterSearch", QLineEdit::Normal, false}, {"hotkeyFilterInput", QLineEdit::Normal, true}}},
    {"accessPage",
     // The colour group starts unchecked, which disables everything in it.
     {{"choose1", false, false},
      {"choose2", false, false},
      {"choose3", false, false},
      {"choose4", false, false},
      {"choose5", false, false},
      {"choose6", false, false},
      {"choose7", false, false},
      {"choose8", false, false},
      {"choose9", false, false}},
     {},
     {{"colorPreset",
       {"Basic.Settings.Accessibility.ColorOverrides.Preset.Default",
        "Basic.Settings.Accessibility.ColorOverrides.Preset.ColorBlind1",
        "Basic.Settings.Accessibility.ColorOverrides.Preset.Custom"},
       0,
       false,
       false}},
     {},
     {}},
    {"advancedPage",
     {{"confirmOnExit", false, true},
      {"disableOSXVSync", false, true},
      {"resetOSXVSync", false, true},
      {"overwriteIfExists", false, true},
      {"autoRemux", false, true},
      {"streamDelayEnable", true, true},
      {"streamDelayPreserve", false, true},
      {"reconnectEnable", true, true},
      {"dynBitrate", false, true},
      {"enableNewSocketLoop", false, true},
      {"enableLowLatencyMode", false, false},
      {"browserHWAccel", false, true}},
     {{"sdrWhiteLevel", 80, 480, 1, 80, " nits", 0},
      {"hdrNominalPeakLevel", 400, 10000, 1, 400, " nits", 0},
      {"streamDelaySec", 1, 1800, 1, 1, " s", 0},
      {"reconnectRetryDelay", 1, 30, 1, 1, " s", 0},
      {"reconnectMaxRetries", 1, 10000, 1, 1, "", 0}},
     {{"processPriority", {}, -1, false, true},
      {"renderer", {}, -1, false, true},
      {"adapter", {}, -1, false, false},
      {"colorFormat", {}, -1, false, true},
      {"colorSpace", {}, -1, false, true},
      {"colorRange", {}, -1, false, true},
      {"bindToIP", {}, -1, false, true},
      {"hotkeyFocusType", {}, -1, false, true}},
     {},
     {{"filenameFormatting", QLineEdit::Normal, false},
      {"simpleRBPrefix", QLineEdit::Normal, false},
      {"simpleRBSuffix", QLineEdit::Normal, false}}},
};

// Adds a page's expectations as the test parameter. Each instantiation still gets a fresh dialog
// from SettingsForm.
class SettingsPage : public SettingsForm, public ::testing::WithParamInterface<PageCases>
{
};

TEST_P(SettingsPage, StartsInItsInitialState)
{
    const PageCases &page = GetParam();
    QWidget *root = Get(page.page);
    ASSERT_NE(root, nullptr);
    // Searches only under the current page's root and names the page when a widget is missing
    // there.
    auto find = [&](const char *name) -> QObject * {
        QObject *object = root->findChild<QObject *>(name);
        EXPECT_NE(object, nullptr) << name << " is not on " << page.page;
        return object;
    };

    for (const ButtonCase &c : page.buttons) {
        // qobject_cast of a null pointer or of another type gives null, so a missing or retyped
        // widget stops this page's test at the assert instead of crashing.
        auto *button = qobject_cast<QAbstractButton *>(find(c.name));
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->isChecked(), c.checked) << c.name;
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.name;
    }

    for (const SpinCase &c : page.spins) {
        QObject *object = find(c.name);
        // Integer spin boxes are compared against the double bounds; every integer limit in the
        // table is exactly representable, so the comparison is exact.
        if (auto *spin = qobject_cast<QSpinBox *>(object)) {
            EXPECT_EQ(spin->minimum(), c.minimum) << c.name;
            EXPECT_EQ(spin->maximum(), c.maximum) << c.name;
            EXPECT_EQ(spin->singleStep(), c.step) << c.name;
            EXPECT_EQ(spin->value(), c.value) << c.name;
            EXPECT_EQ(spin->suffix(), c.suffix) << c.name;
            // Values are held to the range.
            spin->setValue(int(c.maximum) + 1);
            EXPECT_EQ(spin->value(), c.maximum) << c.name;
            spin->setValue(int(c.minimum) - 1);
            EXPECT_EQ(spin->value(), c.minimum) << c.name;
        } else if (auto *spinD = qobject_cast<QDoubleSpinBox *>(object)) {
            EXPECT_DOUBLE_EQ(spinD->minimum(), c.minimum) << c.name;
            EXPECT_DOUBLE_EQ(spinD->maximum(), c.maximum) << c.name;
            EXPECT_DOUBLE_EQ(spinD->singleStep(), c.step) << c.name;
            EXPECT_DOUBLE_EQ(spinD->value(), c.value) << c.name;
            EXPECT_EQ(spinD->decimals(), c.decimals) << c.name;
            EXPECT_EQ(spinD->suffix(), c.suffix) << c.name;
        } else {
            ADD_FAILURE() << c.name << " is no spin box";
        }
    }

    for (const ComboCase &c : page.combos) {
        auto *combo = qobject_cast<QComboBox *>(find(c.name));
        ASSERT_NE(combo, nullptr) << c.name;
        QStringList items, expected;
        // Every item must carry no data. Items the dialog identifies by data are the ones it adds
        // itself when it loads.
        for (int i = 0; i < combo->count(); i++) {
            items << combo->itemText(i);
            EXPECT_FALSE(combo->itemData(i).isValid()) << c.name << " item " << i << " carries data";
        }
        // Keys and fixed texts both go through Tr. A key becomes whatever the loaded locale gives
        // it, and a fixed text comes back unchanged.
        for (const char *item : c.items)
            expected << Tr(item);
        EXPECT_EQ(items, expected) << c.name;
        EXPECT_EQ(combo->currentIndex(), c.index) << c.name;
        EXPECT_EQ(combo->isEditable(), c.editable) << c.name;
        EXPECT_EQ(combo->isEnabled(), c.enabled) << c.name;
        // Editable boxes such as the resolutions start blank; the dialog writes their text when it
        // loads.
        if (c.editable)
            EXPECT_TRUE(combo->currentText().isEmpty()) << c.name;
    }

    for (const IndexCase &c : page.stacks) {
        QObject *object = find(c.name);
        QWidget *shown = nullptr;
        // advOutTabs is a QTabWidget, not a stack, so both kinds are tried. Anything else leaves
        // shown null, which Name reports as "(none)".
        if (auto *stack = qobject_cast<QStackedWidget *>(object))
            shown = stack->currentWidget();
        else if (auto *tabs = qobject_cast<QTabWidget *>(object))
            shown = tabs->currentWidget();
        EXPECT_EQ(Name(shown), c.shown) << c.name;
    }

    for (const EditCase &c : page.edits) {
        auto *edit = qobject_cast<QLineEdit *>(find(c.name));
        ASSERT_NE(edit, nullptr) << c.name;
        EXPECT_EQ(edit->echoMode(), c.echo) << c.name;
        EXPECT_EQ(edit->isReadOnly(), c.readOnly) << c.name;
        // Every listed line edit starts empty, including the password fields and the read-only
        // ones.
        EXPECT_TRUE(edit->text().isEmpty()) << c.name;
    }
}

// The page names contain only letters, which gtest requires of parameter names. They become the
// suffix of each test name, for example Pages/SettingsPage.StartsInItsInitialState/audioPage.
INSTANTIATE_TEST_SUITE_P(Pages, SettingsPage, ::testing::ValuesIn(Pages),
                         [](const ::testing::TestParamInfo<PageCases> &info) { return std::string(info.param.page); });

TEST_F(SettingsForm, FixedLayoutsAndLabelsOfThePages)
{
    // Lists that the dialog fills stay empty.
    for (const char *name : {"audioSourceLayout", "hotkeyFormLayout"}) {
        // These form layouts start with no rows; the dialog adds the audio source rows and the
        // hotkey rows when it loads.
        auto *layout = Get<QFormLayout>(name);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->rowCount(), 0) << name;
    }
    for (const char *name : {"simpleOutInfoLayout", "advOutEncoderLayout", "verticalLayout_15"}) {
        // Plain layouts the dialog fills are checked by item count, since only a QFormLayout has
        // rows.
        auto *layout = Get<QLayout>(name);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->count(), 0) << name;
    }

    // Placeholders the dialog replaces, and labels that never change language.
    EXPECT_EQ(form.streamDelayInfo->text(), "Estimated RAM goes here");
    for (QLabel *sample : {form.color1, form.color5, form.color9}) {
        EXPECT_EQ(sample->text(), "color here");
        EXPECT_EQ(sample->alignment(), Qt::AlignCenter);
    }
    for (QLabel *message : {form.audioMsg, form.audioMsg_2, form.videoMsg, form.advancedMsg, form.advancedMsg2}) {
        EXPECT_TRUE(message->text().isEmpty()) << Name(message);
        EXPECT_TRUE(message->wordWrap()) << Name(message);
    }
    // themeID is a dynamic property that style sheets match on, so each message label's value
    // decides how the theme draws it.
    EXPECT_EQ(form.audioMsg->property("themeID").toString(), "error");
    EXPECT_EQ(form.audioMsg_2->property("themeID").toString(), "warning");
    EXPECT_EQ(form.videoMsg->property("themeID").toString(), "error");
    EXPECT_EQ(form.advancedMsg2->property("themeID").toString(), "error");
    EXPECT_TRUE(form.hotkeyFilterReset->property("toolButton").toBool());
    EXPECT_EQ(form.hotkeyFilterReset->property("themeID").toString(), "revertIcon");
    EXPECT_TRUE(form.hotkeyFilterReset->text().isEmpty());
    EXPECT_FALSE(form.hotkeyFilterReset->icon().isNull());
    EXPECT_EQ(form.hotkeyFilterReset->iconSize(), QSize(20, 20));
    // The colour group is checkable and starts unchecked. Qt disables the children of an unchecked
    // group box, which is why every choose button starts disabled in the accessibility page's
    // table.
    EXPECT_TRUE(form.colorsGroupBox->isCheckable());
    EXPECT_FALSE(form.colorsGroupBox->isChecked());

    // The message labels stay below the scrolled groups of their pages.
    EXPECT_EQ(form.audioMsg->parentWidget(), form.audioPage);
    EXPECT_EQ(form.audioMsg_2->parentWidget(), form.audioPage);
    EXPECT_EQ(form.advancedMsg->parentWidget(), form.advancedPage);

    // Widgets the dialog places itself start outside the stream key rows.
    int row = -1;
    QFormLayout::ItemRole role;
    form.streamkeyPageLayout->getWidgetPosition(form.room, &row, &role);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(form.room->parentWidget(), form.streamKeyPage);
    EXPECT_EQ(form.twitchAddonDropdown->parentWidget(), form.streamKeyPage);
}

// ---------------------------------------------------------------- Links the form makes

struct LinkCase {
    const char *controller;
    std::vector<const char *> targets;
    // True means the controller shows and hides its targets; false means it enables and disables
    // them.
    bool visibility; // setVisible rather than setEnabled
};

// Each controller drives its targets through a connection that setupUi makes, so these links hold
// on a dialog without page logic.
const LinkCase Links[] = {
    {"systemTrayEnabled", {"systemTrayWhenStarted", "systemTrayAlways"}, false},
    {"snappingEnabled", {"label_9", "snapDistance", "screenSnapping", "sourceSnapping", "centerSnapping"}, false},
    {"recordWhenStreaming", {"keepRecordStreamStops"}, false},
    {"replayWhileStreaming", {"keepReplayStreamStops"}, false},
    {"streamDelayEnable", {"label_56", "streamDelaySec", "streamDelayInfo", "streamDelayPreserve"}, false},
    {"enableNewSocketLoop", {"enableLowLatencyMode"}, false},
    {"advOutSplitFile", {"advOutSplitFileType"}, false},
    {"advOutUseRescale", {"advOutRescale"}, false},
    {"advOutRecUseRescale", {"advOutRecRescale"}, false},
    {"advOutFFUseRescale", {"advOutFFRescale"}, false},
    {"simpleOutAdvanced", {"simpleOutCustom", "label_23"}, true},
};

TEST_F(SettingsForm, BoxesEnableOrShowTheirDependantsAndKeepTheirChecks)
{
    for (const LinkCase &link : Links) {
        auto *controller = Get<QAbstractButton>(link.controller);
        ASSERT_NE(controller, nullptr);
        // The start state decides the order of the toggles below.
        const bool initial = controller->isChecked();

        // The check states of any buttons among the targets are recorded first, so the test can
        // show that a link changes only enablement or visibility and never a target's own check.
        std::map<std::string, bool> checks;
        for (const char *target : link.targets)
            if (auto *button = qobject_cast<QAbstractButton *>(Get(target)))
                checks[target] = button->isChecked();

        // Away from the start, back, and away again, so each direction runs once and a repeated
        // change is covered. snappingEnabled starts checked, so it goes false, true, false.
        for (bool on : {!initial, initial, !initial}) {
            // setChecked emits toggled only when the state really changes. Each step here differs
            // from the one before, so every step fires the link.
            controller->setChecked(on);
            for (const char *target : link.targets) {
                QWidget *widget = Get(target);
                ASSERT_NE(widget, nullptr);
                // isHidden is used because the dialog is never shown. isVisible would be false for
                // every widget, whatever the link did.
                if (link.visibility)
                    EXPECT_EQ(widget->isHidden(), !on) << link.controller << " -> " << target;
                else
                    EXPECT_EQ(widget->isEnabled(), on) << link.controller << " -> " << target;
                if (auto *button = qobject_cast<QAbstractButton *>(widget))
                    EXPECT_EQ(button->isChecked(), checks[target]) << target << " lost its check";
            }
        }
    }
}

TEST_F(SettingsForm, ColourGroupEnablesThePresetAndTheNineButtons)
{
    // Everything here sits inside colorsGroupBox, including the sample label color1, so all eleven
    // must follow the group's check.
    std::vector<QWidget *> inside = {form.colorPreset, form.choose1, form.choose2, form.choose3,
                                     form.choose4,     form.choose5, form.choose6, form.choose7,
                                     form.choose8,     form.choose9, form.color1};
    // The group starts unchecked, so this sequence changes its state at every step: on, off, on.
    for (bool on : {true, false, true}) {
        form.colorsGroupBox->setChecked(on);
        for (QWidget *widget : inside)
            EXPECT_EQ(widget->isEnabled(), on) << Name(widget);
    }
}

TEST_F(SettingsForm, ChoicesSwitchTheirStackedPages)
{
    struct Case {
        const char *combo;
        const char *stack;
        std::vector<const char *> pages;
    } cases[] = {
        {"outputMode", "outputModePages", {"easyOutputsPage", "advOutputsPage"}},
        {"fpsType", "fpsTypes", {"page", "page_3", "page_2"}},
        {"advOutRecType", "stackedWidget", {"advOutRecStandard", "advOutRecFFmpegPage"}},
        {"advOutFFType", "stackedWidget_2", {"page_7", "page_8"}},
    };
    for (const Case &c : cases) {
        auto *combo = Get<QComboBox>(c.combo);
        auto *stack = Get<QStackedWidget>(c.stack);
        ASSERT_TRUE(combo && stack);
        // The combo must have exactly one item per stacked page, because its index selects the
        // page directly.
        ASSERT_EQ(combo->count(), int(c.pages.size())) << c.combo;
        // Last, first, last, so that each step changes the index. For fpsType this is 2, 0, 2,
        // which shows page_2, page, page_2.
        for (int i : {int(c.pages.size()) - 1, 0, int(c.pages.size()) - 1}) {
            combo->setCurrentIndex(i);
            EXPECT_EQ(Name(stack->currentWidget()), c.pages[i]) << c.combo;
        }
    }

    // The fraction entry shows numerator 30 over 1.
    form.fpsType->setCurrentIndex(2);
    EXPECT_EQ(form.fpsNumerator->value(), 30);
    EXPECT_EQ(form.fpsDenominator->value(), 1);
}

TEST_F(SettingsForm, SecondConnectButtonClicksTheFirstOnce)
{
    // Both spies are made before the click. Counting the first button too checks that the
    // forwarded click happens exactly once and is not repeated.
    QSignalSpy first(form.connectAccount, &QPushButton::clicked);
    QSignalSpy second(form.connectAccount2, &QPushButton::clicked);
    form.connectAccount2->click();
    EXPECT_EQ(second.count(), 1);
    EXPECT_EQ(first.count(), 1);
}

TEST_F(SettingsForm, StreamingTrackChoiceIsExclusive)
{
    // The six streaming-track radio buttons: choosing any one must leave the other five unchecked.
    std::vector<QRadioButton *> tracks = {form.advOutTrack1, form.advOutTrack2, form.advOutTrack3,
                                          form.advOutTrack4, form.advOutTrack5, form.advOutTrack6};
    // Tracks chosen out of order, ending on the first track, so each click moves the check to a
    // new button.
    for (QRadioButton *chosen : {form.advOutTrack4, form.advOutTrack6, form.advOutTrack1}) {
        chosen->click();
        for (QRadioButton *track : tracks)
            EXPECT_EQ(track->isChecked(), track == chosen) << Name(track);
    }

    // Choosing one track's bitrate leaves the others.
    form.advOutTrack3Bitrate->setCurrentIndex(2);
    EXPECT_EQ(form.advOutTrack2Bitrate->currentIndex(), 8);
    EXPECT_EQ(form.advOutTrack4Bitrate->currentIndex(), 8);
}

// ---------------------------------------------------------------- Buddies and focus

TEST_F(SettingsForm, LabelsPointAtTheirFields)
{
    // The complete set of label-to-field links. A label given a buddy in the form must be added
    // here, and a removed one taken out.
    const std::map<std::string, std::string> buddies = {
        {"label", "language"},
        {"label_42", "theme"},
        {"label_9", "snapDistance"},
        {"label_64", "multiviewLayout"},
        {"streamKeyLabel", "key"},
        {"roomLabel", "room"},
        {"authUsernameLabel", "authUsername"},
        {"authPwLabel", "authPw"},
        {"twitchAddonLabel", "twitchAddonDropdown"},
        {"streamProtocolLabel", "streamProtocol"},
        {"outputModeLabel", "outputMode"},
        {"label_19", "simpleOutputVBitrate"},
        {"label_20", "simpleOutputABitrate"},
        {"simpleOutStrEncoderLabel", "simpleOutStrEncoder"},
        {"simpleOutPresetLabel", "simpleOutPreset"},
        {"label_23", "simpleOutCustom"},
        {"label_18", "simpleOutputPath"},
        {"label_26", "simpleOutRecQuality"},
        {"simpleOutRecFormatLabel", "simpleOutRecFormat"},
        {"simpleOutRecEncoderLabel", "simpleOutRecEncoder"},
        {"label_420", "simpleOutMuxCustom"},
        {"label_31", "advOutRecType"},
        {"label_55", "advOutTrack1Name"},
        {"label_25", "advOutTrack1Bitrate"},
        {"label_49", "advOutTrack2Bitrate"},
        {"label_50", "advOutTrack2Name"},
        {"label_51", "advOutTrack3Bitrate"},
        {"label_52", "advOutTrack3Name"},
        {"label_53", "advOutTrack4Bitrate"},
        {"label_54", "advOutTrack4Name"},
        {"label_59", "advOutTrack5Bitrate"},
        {"label_60", "advOutTrack5Name"},
        {"label_61", "advOutTrack6Bitrate"},
        {"label_62", "advOutTrack6Name"},
        {"label_14", "sampleRate"},
        {"label_15", "channelSetup"},
        {"label_2", "desktopAudioDevice1"},
        {"label_3", "desktopAudioDevice2"},
        {"label_4", "auxAudioDevice1"},
        {"label_5", "auxAudioDevice2"},
        {"label_6", "auxAudioDevice3"},
        {"label_67", "auxAudioDevice4"},
        {"label_65", "meterDecayRate"},
        {"label_66", "peakMeterType"},
        {"monitoringDeviceLabel", "monitoringDevice"},
        {"label_8", "baseResolution"},
        {"outputResLabel", "outputResolution"},
        {"label_11", "downscaleFilter"},
        {"colorPresetLabel", "colorPreset"},
        {"colorSelectLabel_1", "choose1"},
        {"colorSelectLabel_2", "choose2"},
        {"colorSelectLabel_3", "choose3"},
        {"colorSelectLabel_4", "choose4"},
        {"colorSelectLabel_5", "choose5"},
        {"colorSelectLabel_6", "choose6"},
        {"colorSelectLabel_7", "choose7"},
        {"colorSelectLabel_8", "choose8"},
        {"colorSelectLabel_9", "choose9"},
        {"processPriorityLabel", "processPriority"},
        {"rendererLabel", "renderer"},
        {"adapterLabel", "adapter"},
        {"label_30", "colorFormat"},
        {"label_33", "colorSpace"},
        {"label_34", "colorRange"},
        {"label_sdrWhiteLevel", "sdrWhiteLevel"},
        {"label_hdrNominalPeakLevel", "hdrNominalPeakLevel"},
        {"label_7", "filenameFormatting"},
        {"label_58", "simpleRBSuffix"},
        {"label_57", "simpleRBPrefix"},
        {"label_56", "streamDelaySec"},
        {"label_22", "reconnectMaxRetries"},
        {"label_17", "reconnectRetryDelay"},
        {"bindToIPLabel", "bindToIP"},
    };

    // Collects every named label that has a buddy. Unnamed labels are skipped because they cannot
    // be listed here by name.
    std::map<std::string, std::string> found;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        if (label->buddy() && !label->objectName().isEmpty())
            found[Name(label)] = Name(label->buddy());
    EXPECT_EQ(found, buddies);
}

TEST_F(SettingsForm, TabChainRunsThroughThePagesInOrder)
{
    // Expected relative order of named widgets in the focus chain, from the page list round to the
    // hotkeys page.
    const std::vector<std::string> chain = {
        "listWidget", "scrollArea_2", "language", "theme", "enableAutoUpdates", "openStatsOnStartup",
        "warnBeforeStreamStart", "warnBeforeStreamStop", "warnBeforeRecordStop", "recordWhenStreaming",
        "keepRecordStreamStops", "replayWhileStreaming", "keepReplayStreamStops", "snappingEnabled", "snapDistance",
        "screenSnapping", "sourceSnapping", "centerSnapping", "hideProjectorCursor", "projectorAlwaysOnTop",
        "saveProjectors", "closeProjectors", "systemTrayEnabled", "systemTrayWhenStarted", "systemTrayAlways",
        "overflowHide", "overflowAlwaysVisible", "overflowSelectionHide", "previewSafeAreas", "previewSpacingHelpers",
        "automaticSearch", "doubleClickSwitch", "studioPortraitLayout", "prevProgLabelToggle", "multiviewMouseSwitch",
        "multiviewDrawNames", "multiviewDrawAreas", "multiviewLayout",
        // Stream
        "moreInfoButton", "connectAccount", "useStreamKey", "server", "customServer", "key", "show",
        "getStreamKeyButton", "connectAccount2", "disconnectAccount", "bandwidthTestEnable", "useAuth",
        "twitchAddonDropdown", "authUsername", "authPw", "authPwShow", "simulcastEnable", "multisourceEnable",
        "streamProtocol",
        // Output
        "outputMode", "simpleOutputVBitrate", "simpleOutputABitrate", "simpleOutStrEncoder", "simpleOutPreset",
        "simpleOutAdvanced", "simpleOutCustom", "simpleOutputPath", "simpleOutputBrowse", "simpleNoSpace",
        "simpleOutRecQuality", "simpleOutRecFormat", "simpleOutRecEncoder", "simpleOutMuxCustom", "simpleReplayBuf",
        "simpleRBSecMax", "simpleRBMegsMax", "advOutTabs", "advOutTrack1", "advOutTrack2", "advOutTrack3",
        "advOutTrack4", "advOutTrack5", "advOutTrack6", "advOutEncoder", "advOutUseRescale", "advOutRescale",
        "advOutRecType", "advOutRecPath", "advOutRecPathBrowse", "advOutNoSpace", "advOutRecFormat", "advOutRecTrack1",
        "advOutRecTrack2", "advOutRecTrack3", "advOutRecTrack4", "advOutRecTrack5", "advOutRecTrack6",
        "advOutRecEncoder", "advOutRecUseRescale", "advOutRecRescale", "advOutMuxCustom", "advOutSplitFile",
        "advOutSplitFileType", "advOutSplitFileTime", "advOutSplitFileSize", "advOutTrack1Bitrate", "advOutTrack1Name",
        "advOutTrack2Bitrate", "advOutTrack2Name", "advOutTrack3Bitrate", "advOutTrack3Name", "advOutTrack4Bitrate",
        "advOutTrack4Name", "advOutTrack5Bitrate", "advOutTrack5Name", "advOutTrack6Bitrate", "advOutTrack6Name",
        "advRBSecMax", "advRBMegsMax",
        // Audio
        "scrollArea_50", "sampleRate", "channelSetup", "desktopAudioDevice1", "desktopAudioDevice2", "auxAudioDevice1",
        "auxAudioDevice2", "auxAudioDevice3", "auxAudioDevice4", "meterDecayRate", "peakMeterType", "monitoringDevice",
        "disableAudioDucking", "lowLatencyBuffering",
        // Video
        "baseResolution", "outputResolution", "downscaleFilter", "fpsType", "fpsCommon", "fpsInteger", "fpsNumerator",
        "fpsDenominator",
        // Advanced
        "scrollArea", "processPriority", "confirmOnExit", "renderer", "adapter", "colorFormat", "colorSpace",
        "colorRange", "sdrWhiteLevel", "hdrNominalPeakLevel", "disableOSXVSync", "resetOSXVSync", "filenameFormatting",
        "overwriteIfExists", "autoRemux", "simpleRBPrefix", "simpleRBSuffix", "streamDelayEnable", "streamDelaySec",
        "streamDelayPreserve", "reconnectEnable", "reconnectRetryDelay", "reconnectMaxRetries", "bindToIP",
        "dynBitrate", "enableNewSocketLoop", "enableLowLatencyMode", "browserHWAccel", "hotkeyFocusType",
        // Stragglers, then the hotkeys page last
        "hideVYNFromCapture", "useStreamKeyAdv", "hotkeyFilterSearch", "hotkeyFilterInput", "hotkeyFilterReset",
        "hotkeyScrollArea"};

    // Follow the focus chain once round from the page list, noting the
    // widgets of the chain in the order they come.
    const std::set<std::string> members(chain.begin(), chain.end());
    std::vector<std::string> order;
    // The walk starts at the page list, which is the head of the expected chain.
    QWidget *widget = form.listWidget;
    do {
        // Only chain members are recorded, and each only the first time it is met. Widgets that Qt
        // inserts, such as viewports, are ignored, so the comparison checks only the relative
        // order of the named widgets.
        if (members.count(Name(widget)) && std::find(order.begin(), order.end(), Name(widget)) == order.end())
            order.push_back(Name(widget));
        // The walk ends after one full loop back to the list, or at a null link, so a broken chain
        // cannot loop forever.
        widget = widget->nextInFocusChain();
    } while (widget && widget != form.listWidget);
    EXPECT_EQ(order, chain);
}

// ---------------------------------------------------------------- Texts

// Answers every text of the form with a marked one, so tests see which texts
// go through the lookup and which are set once.
class MarkingTranslator : public QTranslator
{
public:
    // A plain QTranslator with nothing loaded reports itself empty. This one overrides that so
    // that it is treated as holding translations.
    bool isEmpty() const override { return false; }
    // Answers only requests made in the form's context. For any other context it returns an empty
    // string, which counts as no answer and leaves other translators or the source text in charge.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (QByteArray(context) != FormContext)
            return QString();
        // Every source text the form asks for is recorded, in the order of the requests, whether
        // or not it gets marked.
        asked << QString::fromUtf8(source);
        // With marking on, "Codec" comes back as "<Codec>". With marking off, the empty result
        // leaves the source text in place while the request is still recorded.
        return mark ? "<" + QString::fromUtf8(source) + ">" : QString();
    }
    // Mutable because translate is const yet must record each request.
    mutable QStringList asked;
    // The text tests turn this off to record the requests without changing what the form shows.
    bool mark = true;
};

TEST_F(SettingsForm, FixedTextsStayAndLookedUpTextsFollowTheLanguage)
{
    // The translator is installed only for the call to retranslateUi. Texts that setupUi set once
    // keep their plain form, while looked-up texts come back wrapped in angle brackets.
    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    form.retranslateUi(&dialog);
    QCoreApplication::removeTranslator(&marking);

    EXPECT_EQ(dialog.windowTitle(), "<Settings>");
    EXPECT_EQ(form.listWidget->item(0)->text(), "<Basic.Settings.General>");
    EXPECT_EQ(form.listWidget->item(7)->text(), "<Basic.Settings.Advanced>");
    EXPECT_EQ(form.advOutTabs->tabText(3), "<ReplayBuffer>");
    EXPECT_EQ(form.brantovexWebrtcRadioButton->text(), "<Kelbo WebRTC>");
    EXPECT_EQ(form.codecLabel->text(), "<Codec>");
    EXPECT_EQ(form.hotkeyFilterReset->toolTip(), "<Clear>");
    // The form looks up this themeID value too, so it comes back marked; a translation could
    // therefore change this style-sheet hook.
    EXPECT_EQ(form.hotkeyFilterReset->property("themeID").toString(), "<revertIcon>");
    EXPECT_EQ(form.audioMsg->property("themeID").toString(), "<error>");
    EXPECT_EQ(form.hideVYNFromCapture->toolTip(), "<Basic.Settings.General.HideVYNWindowsFromCapture.Tooltip>");

    struct Items {
        QComboBox *combo;
        QStringList texts;
    } items[] = {
        {form.simpleOutRecFormat, {"flv", "mp4", "mov", "mkv", "ts", "m3u8"}},
        {form.advOutRecFormat, {"flv", "mp4", "mov", "mkv", "ts", "m3u8"}},
        {form.fpsCommon, {"10", "20", "<24 NTSC>", "<25 PAL>", "29.97", "30", "48", "<50 PAL>", "59.94", "60"}},
        {form.simpleOutputABitrate,
         {"<32>", "<48>", "<64>", "<80>", "<96>", "<112>", "<128>", "<160>", "<192>", "<256>", "<320>"}},
        {form.streamProtocol, {"<Automatic>", "<UDP>", "<TCP>"}},
        {form.sampleRate, {"<44.1 kHz>", "<48 kHz>"}},
    };
    for (const Items &c : items) {
        QStringList texts;
        for (int i = 0; i < c.combo->count(); i++)
            texts << c.combo->itemText(i);
        EXPECT_EQ(texts, c.texts) << Name(c.combo);
    }

    // Read through the "suffix" property so that one loop covers both QSpinBox and QDoubleSpinBox;
    // QAbstractSpinBox has no suffix accessor of its own. For example simpleRBMegsMax keeps a
    // fixed " MB" while advRBMegsMax's " MB" is looked up.
    struct Suffix {
        QAbstractSpinBox *spin;
        QString suffix;
    } suffixes[] = {
        {form.simpleRBSecMax, " sec"},
        {form.simpleRBMegsMax, " MB"},
        {form.advRBSecMax, " s"},
        {form.advRBMegsMax, "< MB>"},
        {form.advOutSplitFileTime, "< min>"},
        {form.advOutSplitFileSize, "< MB>"},
        {form.streamDelaySec, " s"},
        {form.reconnectRetryDelay, "< s>"},
        {form.sdrWhiteLevel, "< nits>"},
        {form.hdrNominalPeakLevel, "< nits>"},
    };
    for (const Suffix &c : suffixes)
        EXPECT_EQ(c.spin->property("suffix").toString(), c.suffix) << Name(c.spin);

    // Some track buttons have fixed digits and others have looked-up ones: advOutTrack2 shows a
    // plain "2", while flvTrack5's "5" comes back marked.
    struct Text {
        QAbstractButton *button;
        QString text;
    } texts[] = {{form.advOutTrack2, "2"},
                 {form.advOutRecTrack3, "3"},
                 {form.advOutFFTrack4, "4"},
                 {form.flvTrack5, "<5>"},
                 {form.h264RadioButton, "<h264>"}};
    for (const Text &c : texts)
        EXPECT_EQ(c.button->text(), c.text) << Name(c.button);
    // The placeholders and audioMsg_2's themeID were never looked up, so the marking translator
    // left them as setupUi set them.
    EXPECT_EQ(form.streamDelayInfo->text(), "Estimated RAM goes here");
    EXPECT_EQ(form.color3->text(), "color here");
    EXPECT_EQ(form.audioMsg_2->property("themeID").toString(), "warning");
}

TEST_F(SettingsForm, SecondRetranslationChangesNoStateButThreeSelections)
{
    // Move everything away from the form's own start.
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        if (button->isCheckable())
            button->setChecked(!button->isChecked());
    for (QGroupBox *group : dialog.findChildren<QGroupBox *>())
        if (group->isCheckable())
            group->setChecked(!group->isChecked());
    // The top of each range is lowered by one and the value set to the new top.
    // reconnectRetryDelay, for example, becomes 1 to 29 holding 29, so a relabelling that reset a
    // range or a value would show.
    for (QSpinBox *spin : dialog.findChildren<QSpinBox *>()) {
        spin->setRange(spin->minimum(), spin->maximum() - 1);
        spin->setValue(spin->maximum());
    }
    form.snapDistance->setValue(42.5);
    // Every combo moves to its last item and every stack to its last page, away from the index 0
    // most of them start on.
    for (QComboBox *combo : dialog.findChildren<QComboBox *>())
        combo->setCurrentIndex(combo->count() - 1);
    for (QStackedWidget *stack : dialog.findChildren<QStackedWidget *>())
        stack->setCurrentIndex(stack->count() - 1);
    form.advOutTabs->setCurrentIndex(2);
    form.listWidget->setCurrentRow(6);

    // Records the checked and enabled state of each button, group states, spin values and ranges,
    // combo indexes and counts, stack pages, the tab, the list row and list sorting, in
    // findChildren order, so two snapshots compare line by line.
    auto snapshot = [&] {
        QStringList out;
        for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
            out << QString("%1 %2 %3").arg(button->objectName()).arg(button->isChecked()).arg(button->isEnabled());
        for (QGroupBox *group : dialog.findChildren<QGroupBox *>())
            out << QString("%1 %2").arg(group->objectName()).arg(group->isChecked());
        for (QSpinBox *spin : dialog.findChildren<QSpinBox *>())
            out << QString("%1 %2 %3 %4")
                       .arg(spin->objectName())
                       .arg(spin->value())
                       .arg(spin->minimum())
                       .arg(spin->maximum());
        out << QString("snap %1 %2 %3")
                   .arg(form.snapDistance->value())
                   .arg(form.snapDistance->minimum())
                   .arg(form.snapDistance->maximum());
        for (QComboBox *combo : dialog.findChildren<QComboBox *>())
            if (combo != form.channelSetup && combo != form.meterDecayRate && combo != form.fpsType)
                out << QString("%1 %2 %3").arg(combo->objectName()).arg(combo->currentIndex()).arg(combo->count());
        for (QStackedWidget *stack : dialog.findChildren<QStackedWidget *>())
            if (stack != form.fpsTypes)
                out << QString("%1 %2").arg(stack->objectName()).arg(stack->currentIndex());
        out << QString("tabs %1 list %2 sorting %3")
                   .arg(form.advOutTabs->currentIndex())
                   .arg(form.listWidget->currentRow())
                   .arg(form.listWidget->isSortingEnabled());
        return out;
    };

    const QStringList before = snapshot();
    // Relabelling again must leave everything the snapshot records exactly as the user left it.
    form.retranslateUi(&dialog);
    EXPECT_EQ(snapshot(), before);

    // The three boxes whose current text the form sets are back on it.
    EXPECT_EQ(form.channelSetup->currentIndex(), 0);
    EXPECT_EQ(form.meterDecayRate->currentIndex(), 0);
    EXPECT_EQ(form.fpsType->currentIndex(), 0);
    // The frame-rate pages follow only a change of the box, which the
    // relabelling makes here because the box was moved.
    EXPECT_EQ(form.fpsTypes->currentIndex(), 0);
}

TEST_F(SettingsForm, ListSortingSurvivesRetranslation)
{
    // Both settings are tried, so a relabelling that forced sorting to one fixed value would fail
    // for the other.
    for (bool sorting : {false, true}) {
        form.listWidget->setSortingEnabled(sorting);
        form.retranslateUi(&dialog);
        EXPECT_EQ(form.listWidget->isSortingEnabled(), sorting);
    }
}

// Texts the dialog matches by their display text (stored service names,
// codecs, protocols, sample rates, channel layouts, frame rates), numbers,
// units, and style-sheet hooks: each stands as it is and has no locale entry,
// so no language can break what relies on it.
const QSet<QString> StandAsTheyAre = {
    "Kelbo WebRTC", "Kelbo RTMP", "h264",   "VP8",     "VP9",       "AV1", "Automatic", "UDP", "TCP",     "44.1 kHz",
    "48 kHz",       "Mono",       "Stereo", "2.1",     "4.0",       "4.1", "5.1",       "7.1", "24 NTSC", "25 PAL",
    "50 PAL",       "32",         "48",     "64",      "80",        "96",  "112",       "128", "160",     "192",
    "256",          "320",        "1",      "2",       "3",         "4",   "5",         "6",   " s",      " MB",
    " min",         " nits",      "error",  "warning", "revertIcon"};

// Marking is off, so the form keeps its plain texts while every request is still recorded.
TEST_F(SettingsForm, EveryLookedUpTextHasItsLocaleEntry)
{
    MarkingTranslator recording;
    recording.mark = false;
    QCoreApplication::installTranslator(&recording);
    form.retranslateUi(&dialog);
    QCoreApplication::removeTranslator(&recording);
    // More than 200 requests shows the translator was really consulted; with none recorded, the
    // loop below would pass without checking anything.
    ASSERT_GT(recording.asked.size(), 200);

    for (const QString &source : recording.asked) {
        // Spaces are taken out before the locale lookup, so "44.1 kHz" is looked up as "44.1kHz".
        QByteArray key = source.toUtf8();
        key.replace(' ', "");
        const char *text = nullptr;
        // TranslateString reports whether the app's locale has an entry for the key.
        const bool known = App()->TranslateString(key.constData(), &text);
        // Texts in StandAsTheyAre must have no entry, so no language can change them; every other
        // looked-up text must have one.
        if (StandAsTheyAre.contains(source))
            EXPECT_FALSE(known) << source.toStdString() << " must stand as it is";
        else
            EXPECT_TRUE(known) << source.toStdString() << " has no locale entry";
    }
}

TEST_F(SettingsForm, NoPageShowsALocaleKey)
{
    // The first alternative matches dotted keys such as "Basic.Settings.Advanced"; the second
    // matches single camel-case words such as "revertIcon". "Source ID" matches neither, because
    // of its space.
    const QRegularExpression keyLike("^[A-Za-z][A-Za-z0-9]*(\\.[A-Za-z0-9]+)+$|^[a-z]+[A-Z][A-Za-z]*$");
    QStringList shown;
    // Every text a user can read is gathered: labels, button texts and tooltips, group titles,
    // combo items, tab texts, the list entries and the window title.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        shown << label->text();
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        shown << button->text() << button->toolTip();
    for (QGroupBox *group : dialog.findChildren<QGroupBox *>())
        shown << group->title();
    for (QComboBox *combo : dialog.findChildren<QComboBox *>())
        for (int i = 0; i < combo->count(); i++)
            shown << combo->itemText(i);
    for (int i = 0; i < form.advOutTabs->count(); i++)
        shown << form.advOutTabs->tabText(i);
    for (int i = 0; i < form.listWidget->count(); i++)
        shown << form.listWidget->item(i)->text();
    shown << dialog.windowTitle();

    // A match means a locale key is being shown where its translation should be.
    for (const QString &text : shown)
        EXPECT_FALSE(keyLike.match(text).hasMatch()) << text.toStdString();

    // The list and labels show the locale's texts, such as "General", and not the keys behind
    // them.
    EXPECT_EQ(form.listWidget->item(0)->text(), "General");
    EXPECT_EQ(form.listWidget->item(6)->text(), "Accessibility");
    EXPECT_EQ(form.sourceIdLabel->text(), "Source ID");
    EXPECT_EQ(dialog.windowTitle(), "Settings");
}

} // namespace
