// The Output page: what it loads from the profile and writes back, the
// encoder lists a service allows, and how its rows, estimates and warnings
// follow the user's edits.

#include "settings_window_fixture.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include <core/vyn-test.h>
#include <util/safe-file.h>

#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "outputs/advanced_output.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "process_until.hpp"
#include "test_home.hpp"
#include "frame_wait.hpp"

namespace
{

// The key=value lines of one section of a profile text.
std::vector<std::pair<std::string, std::string>> SectionKeys(const std::string &profile, const std::string &section)
{
    std::vector<std::pair<std::string, std::string>> keys;
    std::istringstream in(profile);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        size_t eq = line.find('=');
        if (current == section && eq != std::string::npos)
            keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return keys;
}

} // namespace

class SettingsOutput : public SettingsWindowTest
{
protected:
    void SetUp() override
    {
        vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", vyn_test::DataPath("output_services.json").c_str());
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", "all");
        SettingsWindowTest::SetUp();
    }

    void TearDown() override
    {
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr);
        vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", nullptr);
        SettingsWindowTest::TearDown();
    }

    // Writes the profile's service.json naming a service of the common list.
    void UseCommonService(const char *name)
    {
        char path[512];
        ASSERT_GT(window->GetProfilePath(path, sizeof(path), ""), 0);
        os_mkdirs(path);
        nlohmann::json record = {{"type", "rtmp_common"},
                                 {"settings", {{"service", name}, {"server", "rtmp://example.test/live"}}}};
        std::ofstream(ProfileFile("service.json"), std::ios::trunc) << record.dump();
    }

    static QStringList ItemData(QComboBox *box)
    {
        QStringList data;
        for (int i = 0; i < box->count(); i++)
            data << box->itemData(i).toString();
        return data;
    }

    static void Apply(QWidget *dialog) { Button(dialog, QDialogButtonBox::Apply)->click(); }
};

// Profiles of both modes that the page must write back as they are.
struct RoundTripCase {
    const char *name;
    std::string profile;
};

const std::string roundTripSimple =
    "[SimpleOutput]\nFilePath=/tmp/vyn-rec\nFileNameWithoutSpace=true\nRecFormat=mov\nVBitrate=4000\n"
    "StreamEncoder=x264\nABitrate=128\nUseAdvanced=true\nPreset=faster\nx264Settings=keyint=60\nRecQuality=HQ\n"
    "RecEncoder=x264_lowcpu\nMuxerCustom=movflags=1\nRecRB=true\nRecRBTime=45\nRecRBSize=700\n";
const std::string roundTripAdv =
    "[AdvOut]\nEncoder=vyn_x264\nRescale=true\nRescaleRes=960x540\nTrackIndex=3\nRecType=Standard\n"
    "RecFilePath=/tmp/vyn-adv\nRecFileNameWithoutSpace=true\nRecFormat=mkv\nRecEncoder=none\nRecMuxerCustom=x=1\n"
    "RecSplitFile=true\nRecSplitFileType=Size\nRecSplitFileTime=30\nRecSplitFileSize=4096\nRecTracks=5\n"
    "FLVTrack=4\nTrack1Bitrate=160\nTrack2Bitrate=96\nTrack1Name=Game\nTrack4Name=Voice\nRecRB=true\n"
    "RecRBTime=30\nRecRBSize=256\n";

const RoundTripCase roundTripCases[] = {
    {"Simple", "[Output]\nMode=Simple\n" + roundTripSimple + roundTripAdv},
    {"Advanced", "[Output]\nMode=Advanced\n" + roundTripSimple + roundTripAdv},
    {"AdvancedOwnEncoderManualSplit", "[Output]\nMode=Advanced\n" + roundTripSimple +
                                          "[AdvOut]\nEncoder=vyn_x264\nTrackIndex=1\nRecType=FFmpeg\n"
                                          "RecEncoder=vyn_x264\nRecSplitFileType=Manual\nRecTracks=63\nFLVTrack=1\n"},
};

class SettingsOutputRoundTrip : public SettingsOutput, public testing::WithParamInterface<RoundTripCase>
{
};

// Opening the page and saving it untouched writes back every key as it was:
// the keys written on every save keep their values, the others stay.
TEST_P(SettingsOutputRoundTrip, SavingAnUntouchedPageKeepsEveryKey)
{
    const std::string profile = std::string(DefaultProfile) + GetParam().profile;
    StartWindow(profile);
    {
        VYNBasicSettings settings(window.get());
        auto *mode = Widget<QComboBox>(&settings, "outputMode");
        const int loaded = mode->currentIndex();
        mode->setCurrentIndex(1 - loaded);
        mode->setCurrentIndex(loaded);
        ASSERT_TRUE(ApplyEnabled(&settings));
        Apply(&settings);
        EXPECT_FALSE(ApplyEnabled(&settings));
    }
    for (const char *section : {"Output", "SimpleOutput", "AdvOut"})
        for (const auto &[key, value] : SectionKeys(profile, section))
            EXPECT_EQ(StoredProfile(section, key.c_str()), value) << section << " " << key;
    EXPECT_FALSE(os_file_exists(ProfileFile("streamEncoder.json").c_str())) << "an untouched view writes nothing";
    EXPECT_FALSE(os_file_exists(ProfileFile("recordEncoder.json").c_str()));
}

INSTANTIATE_TEST_SUITE_P(Profiles, SettingsOutputRoundTrip, testing::ValuesIn(roundTripCases),
                         [](const testing::TestParamInfo<RoundTripCase> &info) { return info.param.name; });

// A service that takes only H.264 hides the other codecs from both stream
// lists; the recording list offers every encoder the program may use.
TEST_F(SettingsOutput, ServiceCodecsLimitTheStreamEncodersOnly)
{
    UseCommonService("H264 Only");
    StartWindow();
    VYNBasicSettings settings(window.get());

    QStringList stream = ItemData(Widget<QComboBox>(&settings, "advOutEncoder"));
    QStringList record = ItemData(Widget<QComboBox>(&settings, "advOutRecEncoder"));
    QStringList simple = ItemData(Widget<QComboBox>(&settings, "simpleOutStrEncoder"));

    EXPECT_TRUE(stream.contains("vyn_x264"));
    EXPECT_TRUE(stream.contains("zuk_nvenc"));
    for (const char *other : {"zuk_hevc_nvenc", "h265_texture_amf", "zuk_av1_nvenc"})
        EXPECT_FALSE(stream.contains(other)) << other;
    EXPECT_EQ(record.first(), "none");
    for (const char *any : {"vyn_x264", "zuk_hevc_nvenc", "h265_texture_amf", "zuk_av1_nvenc"})
        EXPECT_TRUE(record.contains(any)) << any;
    // Deprecated encoders are in no list.
    for (const QStringList *list : {&stream, &record})
        EXPECT_FALSE(list->contains("ffmpeg_nvenc") || list->contains("amd_amf_h264"));

    EXPECT_EQ(simple.first(), "x264");
    EXPECT_TRUE(simple.contains("nvenc"));
    for (const char *other : {"nvenc_hevc", "nvenc_av1", "amd_hevc"})
        EXPECT_FALSE(simple.contains(other)) << other;
}

TEST_F(SettingsOutput, ServiceWithoutCodecListTakesEveryStreamEncoder)
{
    UseCommonService("Any Codec");
    StartWindow();
    VYNBasicSettings settings(window.get());
    QStringList stream = ItemData(Widget<QComboBox>(&settings, "advOutEncoder"));
    for (const char *codec : {"vyn_x264", "zuk_hevc_nvenc", "h265_texture_amf"})
        EXPECT_TRUE(stream.contains(codec)) << codec;
    EXPECT_FALSE(stream.contains("zuk_av1_nvenc")) << "the advanced stream list holds H.264 and HEVC only";
    QStringList simple = ItemData(Widget<QComboBox>(&settings, "simpleOutStrEncoder"));
    for (const char *family : {"x264", "qsv", "nvenc", "nvenc_av1", "amd_hevc", "nvenc_hevc", "amd", "apple_h264"})
        EXPECT_TRUE(simple.contains(family)) << family;
}

// A profile naming an encoder that the lists lack: the box shows the
// encoder that stands in for it and says so below. The replacement is no
// change of the user's: saving another page keeps the stored encoder, and a
// save of this page writes what it shows, so that nothing is overwritten
// unseen and the outputs are built from what the user saw.
struct StoredEncoderCase {
    const char *name;
    const char *service;
    const char *profile;
    const char *box;
    const char *section;
    const char *key;
    const char *shown;
    // The stored encoder as the message names it: a text, or a locale key
    // ("Basic." ...).
    const char *storedText;
};

const StoredEncoderCase storedEncoderCases[] = {
    {"AdvancedStreamRefusedByService", "H264 Only", "[AdvOut]\nEncoder=zuk_hevc_nvenc\n", "advOutEncoder", "AdvOut",
     "Encoder", "zuk_nvenc", "NVIDIA NVENC HEVC"},
    {"AdvancedStreamUnknown", "Any Codec", "[AdvOut]\nEncoder=gone_encoder\n", "advOutEncoder", "AdvOut", "Encoder",
     "vyn_x264", "gone_encoder"},
    {"AdvancedRecordingUnknown", "Any Codec", "[AdvOut]\nEncoder=vyn_x264\nRecEncoder=gone_encoder\n",
     "advOutRecEncoder", "AdvOut", "RecEncoder", "none", "gone_encoder"},
    {"SimpleStreamRefusedByService", "H264 Only", "[SimpleOutput]\nStreamEncoder=nvenc_hevc\n", "simpleOutStrEncoder",
     "SimpleOutput", "StreamEncoder", "nvenc", "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.HEVC"},
    {"SimpleRecordingUnknown", "Any Codec", "[SimpleOutput]\nRecQuality=Small\nRecEncoder=gone_family\n",
     "simpleOutRecEncoder", "SimpleOutput", "RecEncoder", "x264", "gone_family"},
    {"AdvancedStreamOffered", "Any Codec", "[AdvOut]\nEncoder=zuk_hevc_nvenc\n", "advOutEncoder", "AdvOut", "Encoder",
     "zuk_hevc_nvenc", nullptr},
};

class SettingsOutputStoredEncoder : public SettingsOutput, public testing::WithParamInterface<StoredEncoderCase>
{
protected:
    // The messages the page shows of replaced encoders.
    static QList<QLabel *> ReplacedMessages(QWidget *dialog)
    {
        const QString start = QTStr("Basic.Settings.Output.EncoderReplaced").section("%1", 0, 0);
        QList<QLabel *> messages;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->text().startsWith(start))
                messages << label;
        return messages;
    }

    static QLabel *ReplacedMessage(QWidget *dialog)
    {
        const QList<QLabel *> messages = ReplacedMessages(dialog);
        return messages.isEmpty() ? nullptr : messages.first();
    }

    // Opens the box's page, mode and tab as the user does, and checks that
    // the message is read there whole, right under the box: no widget of
    // the box's form lies over it or above it below the box.
    static void ExpectShownUnderBox(QWidget *dialog, QComboBox *box, QLabel *message)
    {
        dialog->show();
        Widget<QListWidget>(dialog, "listWidget")->setCurrentRow(2);
        for (QTabWidget *tabs : dialog->findChildren<QTabWidget *>())
            for (int i = 0; i < tabs->count(); i++)
                if (tabs->widget(i)->isAncestorOf(box))
                    tabs->setCurrentIndex(i);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(box->isVisible());
        ASSERT_TRUE(message->isVisible());
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the message is cut";

        auto top = [dialog](QWidget *widget) { return widget->mapTo(dialog, QPoint(0, 0)).y(); };
        const int boxBottom = top(box) + box->height();
        const int messageBottom = top(message) + message->height();
        EXPECT_GE(top(message), boxBottom);
        QWidget *group = box->parentWidget();
        while (group && !qobject_cast<QFormLayout *>(group->layout()))
            group = group->parentWidget();
        ASSERT_TRUE(group);
        for (QWidget *other : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!other->isVisible() || other->isAncestorOf(message) || top(other) < boxBottom)
                continue;
            EXPECT_GE(top(other), messageBottom) << other->objectName().toStdString() << " lies over the message";
        }
    }
};

TEST_P(SettingsOutputStoredEncoder, AnEncoderTheListsLackIsShownReplacedAndSavedWithItsPage)
{
    const StoredEncoderCase &c = GetParam();
    UseCommonService(c.service);
    // The page in the box's mode, as its user sees it.
    const char *mode = strncmp(c.box, "adv", 3) == 0 ? "Advanced" : "Simple";
    StartWindow(std::string(DefaultProfile) + "[Output]\nMode=" + mode + "\n" + c.profile);
    const std::string stored = StoredProfile(c.section, c.key);
    const std::string storedSettings = R"({"bitrate": 6000, "preset": "slow"})";
    std::ofstream(ProfileFile("streamEncoder.json"), std::ios::trunc) << storedSettings;
    auto settingsFile = [&] {
        std::ifstream in(ProfileFile("streamEncoder.json"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    VYNBasicSettings settings(window.get());
    settings.show();
    auto *box = Widget<QComboBox>(&settings, c.box);
    EXPECT_EQ(box->currentData().toString(), c.shown);
    EXPECT_FALSE(ApplyEnabled(&settings)) << "a replacement alone is no change of the user's";
    QLabel *message = ReplacedMessage(&settings);
    if (!c.storedText) {
        EXPECT_EQ(message, nullptr) << message->text().toStdString();
        return;
    }

    // The page names the stored encoder and the one in its place, below the
    // box.
    const QString storedText = strncmp(c.storedText, "Basic.", 6) == 0 ? QTStr(c.storedText) : c.storedText;
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QTStr("Basic.Settings.Output.EncoderReplaced").arg(storedText, box->currentText()));
    ExpectShownUnderBox(&settings, box, message);

    // It reads as a warning: the theme colours it as one, apart from the
    // page's plain text (polished as the page would be once shown).
    QLabel warning("Warning"), plain("Plain");
    warning.setProperty("themeID", "warning");
    warning.ensurePolished();
    plain.ensurePolished();
    message->ensurePolished();
    const QColor warningColour = warning.palette().color(QPalette::WindowText);
    EXPECT_NE(warningColour, plain.palette().color(QPalette::WindowText));
    EXPECT_EQ(message->palette().color(QPalette::WindowText), warningColour);

    // Saving another page leaves the stored encoder and its settings alone.
    Widget<QCheckBox>(&settings, "snappingEnabled")->click();
    Apply(&settings);
    EXPECT_EQ(StoredProfile(c.section, c.key), stored);
    EXPECT_EQ(settingsFile(), storedSettings);

    // Choosing the entry shown is the user's word for it: the message goes
    // and the page writes what it shows.
    emit box->activated(box->currentIndex());
    EXPECT_TRUE(message->isHidden());
    ASSERT_TRUE(ApplyEnabled(&settings));
    Apply(&settings);
    EXPECT_FALSE(ApplyEnabled(&settings));
    EXPECT_EQ(StoredProfile(c.section, c.key), c.shown) << "was " << stored;
    EXPECT_EQ(settingsFile() != storedSettings, std::string(c.box) == "advOutEncoder")
        << "the settings shown are written with the stream encoder shown";
}

// Discarded changes load the page again: its message is there once.
TEST_F(SettingsOutputStoredEncoder, ADiscardedPageShowsItsMessageOnce)
{
    UseCommonService("Any Codec");
    StartWindow(std::string(DefaultProfile) + "[Output]\nMode=Advanced\n[AdvOut]\nEncoder=gone_encoder\n");
    VYNBasicSettings settings(window.get());
    auto *box = Widget<QComboBox>(&settings, "advOutEncoder");
    Widget<QLineEdit>(&settings, "advOutMuxCustom")->setText("discarded");
    {
        vyn_test::ModalWatcher discard([](QMessageBox *box) { return box->button(QMessageBox::No); });
        settings.reject();
    }
    EXPECT_EQ(Widget<QLineEdit>(&settings, "advOutMuxCustom")->text(), "") << "the page was loaded again";
    const QList<QLabel *> messages = ReplacedMessages(&settings);
    ASSERT_EQ(messages.size(), 1);
    ExpectShownUnderBox(&settings, box, messages.first());
}

// A save of any change of the page writes the encoder it shows in place of
// the stored one, as its message says: the message has been answered.
TEST_F(SettingsOutputStoredEncoder, SavingAChangeOfThePageWritesTheEncoderShownAndAnswersTheMessage)
{
    UseCommonService("Any Codec");
    StartWindow(std::string(DefaultProfile) +
                "[Output]\nMode=Advanced\n[AdvOut]\nEncoder=vyn_x264\nRecEncoder=gone_encoder\n");
    VYNBasicSettings settings(window.get());
    auto *box = Widget<QComboBox>(&settings, "advOutRecEncoder");
    QLabel *message = ReplacedMessage(&settings);
    ASSERT_NE(message, nullptr);
    ExpectShownUnderBox(&settings, box, message);

    Widget<QLineEdit>(&settings, "advOutMuxCustom")->setText("x=1");
    ASSERT_TRUE(ApplyEnabled(&settings));
    Apply(&settings);
    EXPECT_EQ(StoredProfile("AdvOut", "RecEncoder"), "none");
    EXPECT_EQ(StoredProfile("AdvOut", "RecMuxerCustom"), "x=1");
    EXPECT_FALSE(message->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Profiles, SettingsOutputStoredEncoder, testing::ValuesIn(storedEncoderCases),
                         [](const testing::TestParamInfo<StoredEncoderCase> &info) { return info.param.name; });

// On a machine that lacks a simple-mode encoder, start-up and the page put
// the same encoder in its place: the same maker's H.264 encoder where the
// machine has it, else the software encoder.
struct MissingEncoderCase {
    const char *name;
    const char *machine;
    const char *stored;
    const char *replacement;
};

const MissingEncoderCase missingEncoderCases[] = {
    {"NvencHevcToNvenc", "zuk_nvenc", "nvenc_hevc", "nvenc"},
    {"NvencAv1ToNvenc", "zuk_nvenc", "nvenc_av1", "nvenc"},
    {"AmdHevcToAmd", "h264_texture_amf", "amd_hevc", "amd"},
    {"NvencHevcWithoutNvenc", "h264_texture_amf", "nvenc_hevc", "x264"},
    {"QsvToSoftware", "zuk_nvenc", "qsv", "x264"},
};

// The engine never withdraws an encoder type it has listed: each machine is
// a test of its own.
class SettingsOutputMissingEncoder : public SettingsWindowTest, public testing::WithParamInterface<MissingEncoderCase>
{
protected:
    void SetUp() override
    {
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", GetParam().machine);
        SettingsWindowTest::SetUp();
    }

    void TearDown() override
    {
        SettingsWindowTest::TearDown();
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr);
    }
};

TEST_P(SettingsOutputMissingEncoder, StartUpAndThePageReplaceItAlike)
{
    const MissingEncoderCase &c = GetParam();
    const std::string stored = c.stored;
    StartWindow(std::string(DefaultProfile) + "[Output]\nMode=Simple\n[SimpleOutput]\nStreamEncoder=" + stored +
                "\nRecEncoder=" + stored + "\n");
    EXPECT_EQ(StoredProfile("SimpleOutput", "StreamEncoder"), c.replacement);
    EXPECT_EQ(StoredProfile("SimpleOutput", "RecEncoder"), c.replacement);

    // A profile that names it again while the program runs.
    config_set_string(window->Config(), "SimpleOutput", "StreamEncoder", c.stored);
    config_set_string(window->Config(), "SimpleOutput", "RecEncoder", c.stored);
    VYNBasicSettings settings(window.get());
    EXPECT_EQ(Widget<QComboBox>(&settings, "simpleOutStrEncoder")->currentData().toString(), c.replacement);
    EXPECT_EQ(Widget<QComboBox>(&settings, "simpleOutRecEncoder")->currentData().toString(), c.replacement);
}

INSTANTIATE_TEST_SUITE_P(Machines, SettingsOutputMissingEncoder, testing::ValuesIn(missingEncoderCases),
                         [](const testing::TestParamInfo<MissingEncoderCase> &info) { return info.param.name; });

// Before anything is saved, the outputs already run with the encoders the
// page shows in place of stored ones this machine lacks: the stream encoder
// of the same maker, and the recording on the stream encoder.
TEST_F(SettingsOutput, TheOutputsRunWithTheEncodersThePageShowsInPlaceOfMissingOnes)
{
    struct Case {
        const char *service;
        const char *stored;
        const char *shown;
    } cases[] = {
        {"Any Codec", "gone_encoder", "vyn_x264"},
        {"Any Codec", "ffmpeg_aac", "vyn_x264"},
        // The service's codecs count as at the page: HEVC gives way to the
        // same maker's H.264 encoder.
        {"H264 Only", "zuk_hevc_nvenc", "zuk_nvenc"},
    };
    // Start-up makes the profile's service before the outputs, as a profile
    // switch does: its codecs count, not those of the program's default
    // service.
    UseCommonService("Any Codec");
    StartWindow(std::string(DefaultProfile) + "[Output]\nMode=Advanced\n[AdvOut]\nEncoder=zuk_hevc_nvenc\n");
    auto *started = dynamic_cast<AdvancedOutput *>(window->OutputHandler());
    ASSERT_NE(started, nullptr);
    EXPECT_STREQ(vyn_encoder_get_id(started->streamVideoEncoder), "zuk_hevc_nvenc");

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.stored);
        UseCommonService(c.service);
        config_set_string(window->Config(), "AdvOut", "Encoder", c.stored);
        config_set_string(window->Config(), "AdvOut", "RecEncoder", "gone_recorder");
        window->ResetProfileData();
        auto *outputs = dynamic_cast<AdvancedOutput *>(window->OutputHandler());
        ASSERT_NE(outputs, nullptr);

        VYNBasicSettings settings(window.get());
        const QString shown = Widget<QComboBox>(&settings, "advOutEncoder")->currentData().toString();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(QString::fromUtf8(vyn_encoder_get_id(outputs->streamVideoEncoder)), shown);
        EXPECT_EQ(Widget<QComboBox>(&settings, "advOutRecEncoder")->currentData().toString(), "none");
        EXPECT_TRUE(outputs->recordUsesStreamEncoder);
        EXPECT_STREQ(config_get_string(window->Config(), "AdvOut", "Encoder"), c.stored);
    }
}

// The encoder shown in place of a stored one takes the stored bitrate, rate
// control and keyframe interval, each where it has that setting and offers
// the value; its other settings start from its own defaults.
TEST_F(SettingsOutput, AReplacedStreamEncoderKeepsTheSettingsEveryEncoderShares)
{
    struct Case {
        const char *stored;
        const char *file;
        const char *shown;
        long long bitrate;
        const char *rateControl;
        long long keyint;
    } cases[] = {
        {"zuk_hevc_nvenc", R"({"bitrate": 6000, "rate_control": "CQP", "keyint_sec": 2, "preset2": "p7", "cqp": 18})",
         "zuk_nvenc", 6000, "CQP", 2},
        // x264 has no constant-QP rate control and keeps its own.
        {"gone_encoder", R"({"bitrate": 4500, "rate_control": "CQP", "keyint_sec": 4, "preset": "slow"})", "vyn_x264",
         4500, "CBR", 4},
        // Values the encoder does not take are not carried either.
        {"h265_texture_amf", R"({"bitrate": 20000000, "rate_control": "VBR", "keyint_sec": 30})", "h264_texture_amf",
         2500, "VBR", 0},
    };
    UseCommonService("H264 Only");
    StartWindow(std::string(DefaultProfile) + "[Output]\nMode=Advanced\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        config_set_string(window->Config(), "AdvOut", "Encoder", c.stored);
        std::ofstream(ProfileFile("streamEncoder.json"), std::ios::trunc) << c.file;

        VYNBasicSettings settings(window.get());
        ASSERT_EQ(Widget<QComboBox>(&settings, "advOutEncoder")->currentData().toString(), c.shown);
        // Any change of the page saves what it shows.
        Widget<QLineEdit>(&settings, "advOutMuxCustom")->setText(QString("note=") + c.stored);
        ASSERT_TRUE(ApplyEnabled(&settings));
        Apply(&settings);

        ASSERT_EQ(StoredProfile("AdvOut", "Encoder"), c.shown);
        VYNDataAutoRelease saved = vyn_data_create_from_json_file(ProfileFile("streamEncoder.json").c_str());
        ASSERT_TRUE(saved);
        VYNDataAutoRelease defaults = vyn_encoder_defaults(c.shown);
        vyn_data_apply(defaults, saved);
        EXPECT_EQ(vyn_data_get_int(defaults, "bitrate"), c.bitrate);
        EXPECT_STREQ(vyn_data_get_string(defaults, "rate_control"), c.rateControl);
        EXPECT_EQ(vyn_data_get_int(defaults, "keyint_sec"), c.keyint);
        for (const char *own : {"preset2", "cqp", "preset"})
            EXPECT_FALSE(vyn_data_has_user_value(saved, own)) << own << " belongs to the stored encoder";
    }
}

// The recording quality decides which rows show, what the replay buffer
// estimate says and which warnings appear.
TEST_F(SettingsOutput, RecordingQualityShowsItsRowsEstimateAndWarnings)
{
    StartWindow(std::string(DefaultProfile) +
                "[SimpleOutput]\nVBitrate=2500\nABitrate=160\nRecRB=true\nRecRBTime=20\nStreamEncoder=x264\n"
                "RecEncoder=x264_lowcpu\nRecFormat=mkv\n");
    VYNBasicSettings settings(window.get());
    settings.show();
    auto *quality = Widget<QComboBox>(&settings, "simpleOutRecQuality");
    auto *format = Widget<QComboBox>(&settings, "simpleOutRecFormat");
    auto *estimate = Widget<QLabel>(&settings, "simpleRBEstimate");
    auto *autoRemux = Widget<QCheckBox>(&settings, "autoRemux");

    // The warning below the simple recording rows.
    auto *info = settings.findChild<QLayout *>("simpleOutInfoLayout");
    ASSERT_NE(info, nullptr);
    auto warnings = [&]() {
        QList<QLabel *> labels;
        for (int i = 0; i < info->count(); i++)
            if (auto *label = qobject_cast<QLabel *>(info->itemAt(i)->widget()))
                if (label->objectName() == "warningLabel")
                    labels << label;
        return labels;
    };
    auto warning = [&]() { return warnings().isEmpty() ? QString() : warnings().first()->text(); };

    struct Case {
        const char *quality;
        bool encoderRow, formatRow, megsRow, replayGroup;
        QString estimate;
        QString warning;
    } cases[] = {
        {"Stream", false, true, false, true, QTStr("Basic.Settings.Output.ReplayBuffer.Estimate").arg(6),
         QTStr("Basic.Settings.Output.Simple.Warn.CannotPause")},
        {"Small", true, true, true, true, QTStr("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"),
         QTStr("Basic.Settings.Output.Simple.Warn.Encoder")},
        {"HQ", true, true, true, true, QTStr("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"),
         QTStr("Basic.Settings.Output.Simple.Warn.Encoder")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quality);
        quality->setCurrentIndex(quality->findData(c.quality));
        EXPECT_EQ(!Widget<QComboBox>(&settings, "simpleOutRecEncoder")->isHidden(), c.encoderRow);
        EXPECT_EQ(!format->isHidden(), c.formatRow);
        EXPECT_EQ(!Widget<QSpinBox>(&settings, "simpleRBMegsMax")->isHidden(), c.megsRow);
        EXPECT_EQ(!Widget<QWidget>(&settings, "replayBufferGroupBox")->isHidden(), c.replayGroup);
        EXPECT_EQ(estimate->text(), c.estimate);
        EXPECT_EQ(warning(), c.warning);
    }

    // MP4 adds its warning after a blank line and names the remux option.
    format->setCurrentText("mp4");
    EXPECT_EQ(warning(),
              QTStr("Basic.Settings.Output.Simple.Warn.Encoder") + "\n\n" + QTStr("OutputWarnings.MP4Recording"));
    EXPECT_EQ(autoRemux->text(),
              QTStr("Basic.Settings.Advanced.AutoRemux") + " " + QTStr("Basic.Settings.Advanced.AutoRemux.MP4"));
    format->setCurrentText("mkv");
    EXPECT_EQ(autoRemux->text(), QTStr("Basic.Settings.Advanced.AutoRemux"));
    EXPECT_EQ(warnings().size(), 1) << "the old warning goes";

    // No bitrate still estimates the minimum of 1 MB.
    quality->setCurrentIndex(quality->findData("Stream"));
    Widget<QSpinBox>(&settings, "simpleOutputVBitrate")->setValue(0);
    Widget<QComboBox>(&settings, "simpleOutputABitrate")->setCurrentText("0");
    EXPECT_EQ(estimate->text(), QTStr("Basic.Settings.Output.ReplayBuffer.Estimate").arg(1));
}

// Choosing lossless asks first; No returns to the quality before, and that
// return asks nothing. A profile stored lossless loads without a question.
TEST_F(SettingsOutput, LosslessQualityIsConfirmed)
{
    StartWindow(std::string(DefaultProfile) + "[SimpleOutput]\nRecQuality=Small\n");
    {
        VYNBasicSettings settings(window.get());
        auto *quality = Widget<QComboBox>(&settings, "simpleOutRecQuality");
        ASSERT_EQ(quality->currentData().toString(), "Small");
        {
            vyn_test::ModalWatcher no([](QMessageBox *box) { return box->button(QMessageBox::No); });
            quality->setCurrentIndex(quality->findData("Lossless"));
            ASSERT_TRUE(vyn_test::ProcessUntil([&] { return quality->currentData().toString() == "Small"; }));
            QCoreApplication::processEvents();
            EXPECT_EQ(no.Titles(), QStringList{QTStr("Basic.Settings.Output.Simple.Warn.Lossless.Title")});
        }

        vyn_test::ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
        quality->setCurrentIndex(quality->findData("Lossless"));
        QCoreApplication::processEvents();
        EXPECT_EQ(quality->currentData().toString(), "Lossless");
        EXPECT_EQ(yes.Titles().size(), 1);
        EXPECT_TRUE(Widget<QCheckBox>(&settings, "simpleReplayBuf")->isHidden());
        EXPECT_TRUE(Widget<QComboBox>(&settings, "simpleOutRecFormat")->isHidden());
        Apply(&settings);
    }
    EXPECT_EQ(StoredProfile("SimpleOutput", "RecQuality"), "Lossless");
    vyn_test::ModalWatcher none;
    VYNBasicSettings reopened(window.get());
    EXPECT_TRUE(none.Titles().isEmpty());
}

// Each encoder family offers its presets and selects the stored one; a
// stored x264 preset outside the list stays shown but is not offered.
TEST_F(SettingsOutput, PresetsFollowTheStreamEncoderFamily)
{
    StartWindow(std::string(DefaultProfile) +
                "[SimpleOutput]\nStreamEncoder=x264\nPreset=medium\nQSVPreset=quality\nAMDPreset=bogus\n"
                "NVENCPreset2=p2\n");
    VYNBasicSettings settings(window.get());
    auto *encoder = Widget<QComboBox>(&settings, "simpleOutStrEncoder");
    auto *preset = Widget<QComboBox>(&settings, "simpleOutPreset");

    ASSERT_EQ(preset->count(), 6);
    EXPECT_EQ(preset->currentData().toString(), "medium");
    auto *model = qobject_cast<QStandardItemModel *>(preset->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(5)->isEnabled());

    struct Case {
        const char *family;
        const char *selected;
        const char *presetKey;
    } cases[] = {{"qsv", "quality", "QSVPreset"}, {"amd", "balanced", "AMDPreset"}, {"nvenc", "p2", "NVENCPreset2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        encoder->setCurrentIndex(encoder->findData(c.family));
        EXPECT_EQ(preset->currentData().toString(), c.selected);
    }

    // The preset is saved under the key of the family chosen.
    encoder->setCurrentIndex(encoder->findData("amd"));
    preset->setCurrentIndex(preset->findData("speed"));
    Apply(&settings);
    EXPECT_EQ(StoredProfile("SimpleOutput", "AMDPreset"), "speed");
    EXPECT_EQ(StoredProfile("SimpleOutput", "Preset"), "medium");

    encoder->setCurrentIndex(encoder->findData("apple_h264"));
    EXPECT_TRUE(preset->isHidden());
    EXPECT_FALSE(Widget<QCheckBox>(&settings, "simpleOutAdvanced")->isChecked());
}

// The stored track numbers, split types and masks as the advanced mode
// loads and saves them.
TEST_F(SettingsOutput, AdvancedTracksAndSplitTypesLoadAndSave)
{
    StartWindow(std::string(DefaultProfile) +
                "[Output]\nMode=Advanced\n[AdvOut]\nTrackIndex=7\nFLVTrack=0\nRecSplitFileType=mAnUaL\n"
                "RecSplitFile=true\nRecTracks=0\n");
    VYNBasicSettings settings(window.get());
    settings.show();
    const char *trackNames[] = {"advOutTrack1", "advOutTrack2", "advOutTrack3",
                                "advOutTrack4", "advOutTrack5", "advOutTrack6"};
    for (const char *name : trackNames)
        EXPECT_FALSE(Widget<QRadioButton>(&settings, name)->isChecked()) << name;
    EXPECT_TRUE(Widget<QRadioButton>(&settings, "flvTrack1")->isChecked());
    auto *splitType = Widget<QComboBox>(&settings, "advOutSplitFileType");
    EXPECT_EQ(splitType->currentIndex(), 2);
    EXPECT_TRUE(Widget<QSpinBox>(&settings, "advOutSplitFileTime")->isHidden());
    EXPECT_TRUE(Widget<QSpinBox>(&settings, "advOutSplitFileSize")->isHidden());

    // No track for a standard recording is an error that hides warnings.
    auto *recording = Widget<QWidget>(&settings, "advOutRecTopContainer");
    QLabel *error = recording->findChild<QLabel *>("errorLabel");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QTStr("OutputWarnings.NoTracksSelected"));
    EXPECT_EQ(recording->findChild<QLabel *>("warningLabel"), nullptr);

    struct Case {
        std::vector<int> tracks;
        const char *mask;
    } cases[] = {{{1, 3}, "5"}, {{1, 2, 3, 4, 5, 6}, "63"}, {{}, "0"}};
    for (const Case &c : cases) {
        for (int i = 1; i <= 6; i++) {
            auto *box = Widget<QCheckBox>(&settings, ("advOutRecTrack" + std::to_string(i)).c_str());
            if (box->isChecked() != (std::find(c.tracks.begin(), c.tracks.end(), i) != c.tracks.end()))
                box->click();
        }
        Apply(&settings);
        EXPECT_EQ(StoredProfile("AdvOut", "RecTracks"), c.mask);
    }
    EXPECT_EQ(StoredProfile("AdvOut", "RecSplitFileType"), "Manual");
    EXPECT_EQ(StoredProfile("AdvOut", "TrackIndex"), "7") << "no checked radio leaves the stored track";
    EXPECT_EQ(StoredProfile("AdvOut", "FLVTrack"), "1");

    Widget<QRadioButton>(&settings, "advOutTrack4")->click();
    Apply(&settings);
    EXPECT_EQ(StoredProfile("AdvOut", "TrackIndex"), "4");
}

// The stream delay estimate counts the audio of the track radio checked
// now, before the page is saved.
TEST_F(SettingsOutput, StreamDelayEstimateFollowsTheCheckedTrack)
{
    StartWindow(std::string(DefaultProfile) +
                "[Output]\nMode=Advanced\n[AdvOut]\nEncoder=vyn_x264\nTrackIndex=2\nTrack1Bitrate=320\n"
                "Track2Bitrate=64\n");
    VYNBasicSettings settings(window.get());
    auto *delay = Widget<QSpinBox>(&settings, "streamDelaySec");
    delay->setValue(20);
    auto *info = Widget<QLabel>(&settings, "streamDelayInfo");
    // The encoder's default bitrate of 2500 kbit/s.
    EXPECT_EQ(info->text(), MakeMemorySizeString(2500 + 64, 20));
    EXPECT_EQ(MakeMemorySizeString(2660, 20), QTStr("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg(6));

    Widget<QRadioButton>(&settings, "advOutTrack1")->click();
    Widget<QComboBox>(&settings, "advOutTrack1Bitrate")->setCurrentText("320");
    EXPECT_EQ(info->text(), MakeMemorySizeString(2500 + 320, 20));
}

// The encoder settings files: a view nobody edited writes nothing, a view
// of another encoder is written, and a write that fails keeps the page
// unsaved and says so.
TEST_F(SettingsOutput, EncoderSettingsFilesAreWrittenWhenChangedAndFailuresReported)
{
    StartWindow(std::string(DefaultProfile) + "[Output]\nMode=Advanced\n[AdvOut]\nEncoder=vyn_x264\nRecEncoder=none\n");
    const std::string streamFile = ProfileFile("streamEncoder.json");
    const std::string recordFile = ProfileFile("recordEncoder.json");
    std::ofstream(streamFile, std::ios::trunc) << R"({"bitrate": 3333})";

    VYNBasicSettings settings(window.get());
    auto *encoder = Widget<QComboBox>(&settings, "advOutEncoder");
    auto *recEncoder = Widget<QComboBox>(&settings, "advOutRecEncoder");

    // Away and back shows the stored settings again; another encoder its
    // defaults.
    encoder->setCurrentIndex(encoder->findData("zuk_nvenc"));
    encoder->setCurrentIndex(encoder->findData("vyn_x264"));
    EXPECT_EQ(Widget<QLabel>(&settings, "streamDelayInfo")->text().isEmpty(), false);

    recEncoder->setCurrentIndex(recEncoder->findData("zuk_nvenc"));

    struct FailingFile {
        std::string path;
        static bool Hook(safe_file_op op, const char *path, void *param)
        {
            auto *self = static_cast<FailingFile *>(param);
            return op == SAFE_FILE_WRITE && path && std::string(path).rfind(self->path, 0) == 0;
        }
    } failing{recordFile};
    safe_file_set_fault_hook(FailingFile::Hook, &failing);
    vyn_test::ModalWatcher watcher([](QMessageBox *box) { return box->button(QMessageBox::Ok); });
    Apply(&settings);
    safe_file_set_fault_hook(nullptr, nullptr);

    ASSERT_EQ(watcher.Titles(), QStringList{QTStr("Basic.Settings.SaveFailed.Title")});
    EXPECT_TRUE(
        watcher.Texts()[0].contains(QTStr("Basic.Settings.SaveFailed.EncoderSettings").arg("recordEncoder.json")));
    EXPECT_TRUE(ApplyEnabled(&settings));
    EXPECT_EQ(StoredProfile("AdvOut", "RecEncoder"), "zuk_nvenc");

    // The stream view was rebuilt from the file and written back whole.
    VYNDataAutoRelease stream = vyn_data_create_from_json_file(streamFile.c_str());
    ASSERT_TRUE(stream);
    EXPECT_EQ(vyn_data_get_int(stream, "bitrate"), 3333);
    EXPECT_FALSE(os_file_exists(recordFile.c_str()));

    Apply(&settings);
    EXPECT_FALSE(ApplyEnabled(&settings));
    VYNDataAutoRelease record = vyn_data_create_from_json_file(recordFile.c_str());
    EXPECT_TRUE(record);
}

namespace
{

// ffprobe's name of a file's container; empty when it cannot read it.
std::string ProbeFormat(const std::string &path)
{
    std::string cmd = "ffprobe -v error -show_entries format=format_name -of default=noprint_wrappers=1:nokey=1 '" +
                      path + "' 2>/dev/null";
    std::string format;
    if (FILE *pipe = popen(cmd.c_str(), "r")) {
        char line[256];
        if (fgets(line, sizeof(line), pipe))
            format = line;
        pclose(pipe);
    }
    while (!format.empty() && (format.back() == '\n' || format.back() == '\r'))
        format.pop_back();
    return format;
}

} // namespace

class SettingsOutputRecording : public SettingsOutput
{
protected:
    // Records 30 frames of the program, then stops. The frames are pumped by
    // hand once the recording has started, so the recording holds them
    // however busy the machine is, and waits for no clock. The program is an
    // empty, black canvas, which encodes to so little that the muxer may not
    // have written past the header yet: the file is checked once it is
    // finished.
    std::string RecordBriefly()
    {
        constexpr int frames = 30;
        vyn_video_set_manual_frames(true);
        bool started = false;
        auto onEvent = [](enum vyn_frontend_event event, void *data) {
            if (event == VYN_FE_RECORDING_STARTED)
                *static_cast<bool *>(data) = true;
        };
        vyn_frontend_add_event_callback(onEvent, &started);
        window->StartRecording();
        BasicOutputHandler *outputs = window->OutputHandler();
        EXPECT_TRUE(vyn_test::ProcessUntil([&] { return started && outputs->RecordingActive(); }, 10000));
        vyn_frontend_remove_event_callback(onEvent, &started);
        std::string file = outputs->lastRecordPath;
        EXPECT_TRUE(vyn_video_pump_frames(frames, vyn_test::kFrameWaitMs));
        EXPECT_TRUE(
            vyn_test::ProcessUntil([&] { return vyn_output_get_total_frames(outputs->recordOutput) >= frames; }, 20000))
            << vyn_output_get_total_frames(outputs->recordOutput);
        window->StopRecording();
        EXPECT_TRUE(vyn_test::ProcessUntil([&] { return !outputs->RecordingActive(); }, 20000));
        vyn_video_set_manual_frames(false);
        EXPECT_GT(os_get_file_size(file.c_str()), 0) << file;
        return file;
    }
};

// The folder, container and quality chosen on the page are what the next
// recording uses.
TEST_F(SettingsOutputRecording, RecordingUsesTheChosenFolderAndFormat)
{
    StartWindow(std::string(DefaultProfile) + "[Video]\nAutoRemux=false\n[Output]\nMode=Simple\n");
    struct Case {
        const char *format;
        const char *probed;
    } cases[] = {{"mkv", "matroska"}, {"mp4", "mp4"}, {"mov", "mov"}};

    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        QString folder = QString::fromStdString(ProfileFile("")) + "rec-" + c.format;
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            VYNBasicSettings settings(window.get());
            Widget<QLineEdit>(&settings, "simpleOutputPath")->setText(folder);
            Widget<QComboBox>(&settings, "simpleOutRecFormat")->setCurrentText(c.format);
            auto *quality = Widget<QComboBox>(&settings, "simpleOutRecQuality");
            quality->setCurrentIndex(quality->findData("HQ"));
            Button(&settings, QDialogButtonBox::Ok)->click();
        }
        std::string file = RecordBriefly();
        QFileInfo info(QString::fromStdString(file));
        EXPECT_EQ(info.absolutePath(), QDir(folder).absolutePath());
        EXPECT_EQ(info.suffix(), c.format);
        EXPECT_NE(ProbeFormat(file).find(c.probed), std::string::npos) << ProbeFormat(file);
    }
}

// Controls locked while a recording runs open again once it stops, with
// the dialog still open.
TEST_F(SettingsOutputRecording, LockedControlsOpenWhenTheOutputsStop)
{
    StartWindow(std::string(DefaultProfile) +
                "[Video]\nAutoRemux=false\n[SimpleOutput]\nRecFormat=mkv\nFilePath=" + ProfileFile("") + "\n");
    window->StartRecording();
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return window->OutputHandler()->RecordingActive(); }, 10000));
    ASSERT_TRUE(vyn_test::ProcessUntil([] { return vyn_video_active(); }, 10000));

    VYNBasicSettings settings(window.get());
    auto *mode = Widget<QComboBox>(&settings, "outputMode");
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_FALSE(Widget<QWidget>(&settings, "simpleRecordingGroupBox")->isEnabled());

    window->StopRecording();
    EXPECT_TRUE(vyn_test::ProcessUntil([&] { return mode->isEnabled(); }, 20000));
    EXPECT_TRUE(Widget<QWidget>(&settings, "advOutputAudioTracksTab")->isEnabled());
}

// The FFmpeg output's lists come from the installed FFmpeg: the default
// format first, the rest sorted; a format's default encoders are selected.
TEST_F(SettingsOutput, FFmpegListsComeFromTheInstalledFFmpeg)
{
    StartWindow(std::string(DefaultProfile) + "[Output]\nMode=Advanced\n[AdvOut]\nRecType=FFmpeg\n");
    VYNBasicSettings settings(window.get());
    auto *format = Widget<QComboBox>(&settings, "advOutFFFormat");
    auto *video = Widget<QComboBox>(&settings, "advOutFFVEncoder");
    auto *audio = Widget<QComboBox>(&settings, "advOutFFAEncoder");

    QStringList formats = ItemTexts(format);
    ASSERT_GT(formats.size(), 2);
    EXPECT_EQ(formats[0], QTStr("Basic.Settings.Output.Adv.FFmpeg.FormatDefault"));
    QStringList rest = formats.mid(1);
    QStringList sorted = rest;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(rest, sorted);
    EXPECT_TRUE(formats.contains("matroska"));
    EXPECT_TRUE(formats.contains(QString("wav (%1)").arg(QTStr("Basic.Settings.Output.Adv.FFmpeg.FormatAudio"))));
    EXPECT_EQ(format->currentIndex(), 0) << "no stored format selects the default entry";
    EXPECT_EQ(video->count(), 0);

    format->setCurrentIndex(format->findText("matroska"));
    ASSERT_GT(video->count(), 1);
    EXPECT_EQ(video->itemText(0), QTStr("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable"));
    EXPECT_TRUE(video->currentText().endsWith(QTStr("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDefault") + ")"))
        << video->currentText().toStdString();
    EXPECT_TRUE(audio->currentText().endsWith(QTStr("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDefault") + ")"));
    EXPECT_EQ(video->findText(video->currentText()), video->currentIndex()) << "the default is listed once";

    // The disable entry greys the kind's fields but not its list.
    video->setCurrentIndex(0);
    EXPECT_FALSE(Widget<QSpinBox>(&settings, "advOutFFVBitrate")->isEnabled());
    EXPECT_TRUE(video->isEnabled());
    audio->setCurrentIndex(0);
    EXPECT_FALSE(Widget<QCheckBox>(&settings, "advOutFFTrack1")->isEnabled());

    // The rescale size follows the box as checked now, not as stored.
    video->setCurrentIndex(1);
    Widget<QCheckBox>(&settings, "advOutFFUseRescale")->click();
    ASSERT_GT(video->count(), 2);
    video->setCurrentIndex(2);
    EXPECT_TRUE(Widget<QComboBox>(&settings, "advOutFFRescale")->isEnabled());

    Apply(&settings);
    EXPECT_EQ(StoredProfile("AdvOut", "FFFormat"), "matroska");
    EXPECT_EQ(StoredProfile("AdvOut", "FFExtension"), "mkv");
    EXPECT_EQ(StoredProfile("AdvOut", "FFAEncoderId"), "0");
    EXPECT_EQ(StoredProfile("AdvOut", "FFAEncoder"), "(none)");
    EXPECT_NE(StoredProfile("AdvOut", "FFVEncoderId"), "0");

    // The default format stores no extension.
    format->setCurrentIndex(0);
    Apply(&settings);
    EXPECT_EQ(StoredProfile("AdvOut", "FFExtension"), "(none)");
    EXPECT_TRUE(StoredProfile("AdvOut", "FFFormat") == "(none)" || StoredProfile("AdvOut", "FFFormat").empty());
}

// A custom FFmpeg output to a file writes the chosen container there.
TEST_F(SettingsOutputRecording, FFmpegOutputRecordsToTheChosenFolder)
{
    StartWindow(std::string(DefaultProfile) + "[Video]\nAutoRemux=false\n");
    QString folder = QString::fromStdString(ProfileFile("")) + "ffmpeg-out";
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        VYNBasicSettings settings(window.get());
        Widget<QComboBox>(&settings, "outputMode")->setCurrentIndex(1);
        Widget<QComboBox>(&settings, "advOutRecType")->setCurrentIndex(1);
        Widget<QComboBox>(&settings, "advOutFFType")->setCurrentIndex(0);
        Widget<QLineEdit>(&settings, "advOutFFRecPath")->setText(folder);
        auto *format = Widget<QComboBox>(&settings, "advOutFFFormat");
        format->setCurrentIndex(format->findText("matroska"));
        if (!Widget<QCheckBox>(&settings, "advOutFFTrack1")->isChecked())
            Widget<QCheckBox>(&settings, "advOutFFTrack1")->click();
        Button(&settings, QDialogButtonBox::Ok)->click();
    }
    std::string file = RecordBriefly();
    QFileInfo info(QString::fromStdString(file));
    EXPECT_EQ(info.absolutePath(), QDir(folder).absolutePath());
    EXPECT_EQ(info.suffix(), "mkv");
    EXPECT_NE(ProbeFormat(file).find("matroska"), std::string::npos) << ProbeFormat(file);
}

// The RTMP service with the custom-server VOD track on gets the VOD track
// rows, which load and save the profile's keys; the WebRTC service drops them.
TEST_F(SettingsOutput, VodTrackRowsFollowTheService)
{
    config_set_bool(App()->GlobalConfigFile(), "General", "EnableCustomServerVodTrack", true);
    StartWindow(std::string(DefaultProfile) + "[AdvOut]\nVodTrackEnabled=true\nVodTrackIndex=3\n");
    {
        VYNBasicSettings settings(window.get());
        auto *group = settings.findChild<QButtonGroup *>("serviceButtonGroup");
        ASSERT_NE(group, nullptr);
        group->button(1)->click();
        QCheckBox *advBox = nullptr;
        for (QCheckBox *box : settings.findChildren<QCheckBox *>())
            if (box->text() == QTStr("Basic.Settings.Output.Adv.TwitchVodTrack"))
                advBox = box;
        ASSERT_NE(advBox, nullptr);
        EXPECT_TRUE(advBox->isChecked());
        auto *rows = settings.findChild<QFormLayout *>("advOutTopLayout");
        ASSERT_NE(rows, nullptr);
        int row = -1;
        QFormLayout::ItemRole role;
        rows->getWidgetPosition(advBox, &row, &role);
        EXPECT_EQ(row, 2);
        QWidget *container = rows->itemAt(row, QFormLayout::FieldRole)->widget();
        ASSERT_NE(container, nullptr);
        EXPECT_TRUE(container->isEnabled());
        QList<QRadioButton *> radios = container->findChildren<QRadioButton *>();
        ASSERT_EQ(radios.size(), 6);
        EXPECT_TRUE(radios[2]->isChecked());
        radios[4]->click();
        Apply(&settings);
        EXPECT_EQ(StoredProfile("AdvOut", "VodTrackIndex"), "5");

        QPointer<QCheckBox> gone = advBox;
        group->button(0)->click();
        EXPECT_TRUE(gone.isNull());
    }
    config_remove_value(App()->GlobalConfigFile(), "General", "EnableCustomServerVodTrack");
}
