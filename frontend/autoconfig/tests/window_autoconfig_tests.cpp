// The auto-configuration wizard: what it starts from, what its start and
// video pages ask, and what accepting or cancelling leaves in the profile.

#include "autoconfig_fixture.hpp"
#include "log_capture.hpp"
#include "main-window/tests/main_window_fixture.hpp"
#include "outputs/simple_output.hpp"
#include "settings/window_basic_settings.hpp"

#include "ui_window_autoconfig_start_page.h"
#include "ui_window_autoconfig_video_page.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>

#include <map>
#include <set>
#include <string>

#include <core/vyn-test.h>
#include <util/platform.h>

using namespace vyn_test;

namespace
{
// Output activity set by the test, counting the starts that reach it.
class CountingOutputs : public FakeOutputs
{
public:
    using FakeOutputs::FakeOutputs;
    // Counts each start that reaches the handler and then reports failure, so any nonzero count
    // shows that a start got past the wizard's refusal.
    bool StartRecording() override
    {
        starts++;
        return false;
    }
    // Number of StartRecording calls the handler received; the refusal test expects it to stay at
    // zero while a wizard exists.
    int starts = 0;
};

// Each case builds a wizard over one stored service.json and checks the custom flag, service,
// server and key it takes from it, while the canvas size still comes from the fixture's 1600x900
// profile and the first page is the start page.
TEST_F(AutoConfigTest, StartsFromTheProfilesStreamService)
{
    // One stored service file, or none, and the values the wizard must hold afterwards.
    struct Case {
        const char *json; // null: no service.json at all
        bool custom;
        const char *service;
        const char *server;
        const char *key;
    } cases[] = {
        {R"({"type":"rtmp_custom","settings":{"server":"rtmp://example.invalid/live","key":"k-1"}})", true, "",
         "rtmp://example.invalid/live", "k-1"},
        {R"({"type":"rtmp_common","settings":{"service":"Twitch","server":"auto","key":"k-2"}})", false, "Twitch",
         "auto", "k-2"},
        // A service the list no longer has is still taken as stored.
        {R"({"settings":{"service":"Gone Service","server":"rtmp://gone.invalid","key":"k-3"}})", false, "Gone Service",
         "rtmp://gone.invalid", "k-3"},
        {nullptr, false, "", "", ""},
        {"not json", false, "", "", ""},
    };
    for (const Case &c : cases) {
        // Both the file and its .bak are removed first, so a case cannot read what an earlier case
        // wrote; the missing-file and "not json" cases both expect empty fields and no custom
        // server.
        unlink(ServiceJson().c_str());
        unlink((ServiceJson() + ".bak").c_str());
        if (c.json)
            WriteServiceJson(c.json);
        // Built after the file is written because the constructor reads the service; a wizard
        // built earlier would not see this case's file.
        AutoConfig wizard(window.get());
        SCOPED_TRACE(c.json ? c.json : "(no file)");
        EXPECT_EQ(wizard.useCustomServer, c.custom);
        EXPECT_EQ(wizard.serviceName, c.service);
        EXPECT_EQ(wizard.serverAddress, c.server);
        EXPECT_EQ(wizard.streamKey, c.key);
        EXPECT_EQ(wizard.baseWidth, 1600);
        EXPECT_EQ(wizard.baseHeight, 900);
        EXPECT_EQ(wizard.currentId(), -1); // not shown yet
        EXPECT_EQ(wizard.startId(), AutoConfig::StartPage);
    }
}

// Each wizard raises the main window's disabled-outputs count by one for its lifetime, and a
// recording start made meanwhile neither reaches the handler nor emits the recording-starting
// event.
TEST_F(AutoConfigTest, OutputStartsAreRefusedWhileTheWizardExists)
{
    // Ownership passes to window->outputHandler on the next line, so this raw pointer stays valid
    // for reading starts until the fixture releases the window.
    auto *outputs = new CountingOutputs(window.get());
    window->outputHandler.reset(outputs);
    // Starting counts of 0 and 2 show that the wizard adds one rather than setting the count to
    // one, and that its destruction restores exactly the earlier value.
    for (int before : {0, 2}) {
        window->disableOutputsCount = before;
        {
            AutoConfig wizard(window.get());
            EXPECT_EQ(window->disableOutputsCount, before + 1);
            // Cleared so that the count of VYN_FE_RECORDING_STARTING below only sees the
            // StartRecording call made here.
            events.clear();
            window->StartRecording();
            EXPECT_EQ(outputs->starts, 0);
            EXPECT_EQ(std::count(events.begin(), events.end(), VYN_FE_RECORDING_STARTING), 0);
        }
        // The inner scope has ended, so the wizard is destroyed and the count must be back where
        // it started.
        EXPECT_EQ(window->disableOutputsCount, before);
    }

    // Never below zero, whoever took the count meanwhile.
    {
        AutoConfig wizard(window.get());
        // The count is zeroed while the wizard lives, so a plain decrement in its destructor would
        // give -1; the check below expects 0.
        window->disableOutputsCount = 0;
    }
    EXPECT_EQ(window->disableOutputsCount, 0);
}

// Rejecting a wizard whose key and width were changed must leave the profile ini, service.json and
// the in-memory values untouched, for both streaming and recording uses.
TEST_F(AutoConfigTest, CancellingWritesNothing)
{
    WriteServiceJson(R"({"type":"rtmp_common","settings":{"service":"Twitch","server":"auto","key":"k-old"}})");
    config_set_string(window->Config(), "Output", "Mode", "Advanced");
    config_set_int(window->Config(), "SimpleOutput", "VBitrate", 4321);
    // Saving first gives a byte snapshot of the ini, so any change of its contents by the wizard
    // shows in the comparison below.
    config_save_safe(window->Config(), "tmp", nullptr);
    std::string ini = ReadFile(ProfileIni());
    std::string service = ReadFile(ServiceJson());

    for (auto usage : {AutoConfig::UsageType::Streaming, AutoConfig::UsageType::Recording}) {
        AutoConfig wizard(window.get());
        wizard.usageType = usage;
        wizard.streamKey = "k-new";
        wizard.baseWidth = 640;
        // done(Rejected) is the cancel path; the key and width set above must reach neither file.
        wizard.done(QDialog::Rejected);
    }
    EXPECT_EQ(ReadFile(ProfileIni()), ini);
    EXPECT_EQ(ReadFile(ServiceJson()), service);
    // Mode stays "Advanced" and BaseCX stays at the fixture's 1600, not the 640 set on the wizard.
    EXPECT_EQ(Value("Output", "Mode"), "Advanced");
    EXPECT_EQ(Value("Video", "BaseCX"), "1600");
}

// Accepting a recording set-up writes the recording encoder and quality, switches output to simple
// mode and writes the canvas size and rate, but leaves the streaming keys and the service file as
// they were.
TEST_F(AutoConfigTest, AcceptingARecordingSetUpWritesOnlyOutputAndVideoKeys)
{
    using Encoder = AutoConfig::Encoder;
    using Quality = AutoConfig::RecordingQuality;
    // Encoder::Stream keeps the existing RecEncoder ("keep"), and Quality::High is stored as
    // "Small".
    struct Case {
        Encoder encoder;
        Quality quality;
        const char *recEncoder;
        const char *recQuality;
    } cases[] = {
        {Encoder::Stream, Quality::Stream, "keep", "Stream"}, {Encoder::Stream, Quality::High, "keep", "Small"},
        {Encoder::x264, Quality::High, "x264", "Small"},      {Encoder::NVENC, Quality::Stream, "nvenc", "Stream"},
        {Encoder::QSV, Quality::Stream, "qsv", "Stream"},     {Encoder::AMD, Quality::Stream, "amd", "Stream"},
    };
    for (const Case &c : cases) {
        config_t *profile = window->Config();
        // These marker values are reset on every pass, so a key the wizard writes can be told
        // apart from one it leaves alone.
        config_set_string(profile, "SimpleOutput", "RecEncoder", "keep");
        config_set_string(profile, "SimpleOutput", "UseAdvanced", "true");
        config_set_int(profile, "SimpleOutput", "VBitrate", 4321);
        config_set_string(profile, "SimpleOutput", "StreamEncoder", "keep");
        config_set_string(profile, "Output", "Mode", "Advanced");
        // Removed so that the access check below shows that a recording set-up never creates the
        // service file.
        unlink(ServiceJson().c_str());

        AutoConfig wizard(window.get());
        wizard.usageType = AutoConfig::UsageType::Recording;
        wizard.recordingEncoder = c.encoder;
        wizard.recordingQuality = c.quality;
        wizard.fpsPreference = AutoConfig::FpsPreference::Fps30;
        wizard.specificFpsNum = 30;
        wizard.specificFpsDen = 1;
        // Nothing else in the case sets a size, so the 1280x720 canvas checked below follows from
        // this call.
        Found720p30(wizard);
        wizard.done(QDialog::Accepted);

        SCOPED_TRACE(c.recEncoder);
        EXPECT_EQ(Value("SimpleOutput", "RecEncoder"), c.recEncoder);
        EXPECT_EQ(Value("SimpleOutput", "RecQuality"), c.recQuality);
        EXPECT_EQ(Value("Output", "Mode"), "Simple");
        EXPECT_EQ(Value("Video", "BaseCX"), "1280");
        EXPECT_EQ(Value("Video", "BaseCY"), "720");
        EXPECT_EQ(Value("Video", "OutputCX"), "1280");
        EXPECT_EQ(Value("Video", "OutputCY"), "720");
        // The Fps30 preference with 30/1 gives these two rate keys, replacing whatever the profile
        // held before.
        EXPECT_EQ(Value("Video", "FPSType"), "0");
        EXPECT_EQ(Value("Video", "FPSCommon"), "30");
        // Nothing of streaming.
        EXPECT_TRUE(config_has_user_value(profile, "SimpleOutput", "UseAdvanced"));
        EXPECT_EQ(Value("SimpleOutput", "VBitrate"), "4321");
        EXPECT_EQ(Value("SimpleOutput", "StreamEncoder"), "keep");
        // A nonzero result from access means the file does not exist.
        EXPECT_NE(access(ServiceJson().c_str(), F_OK), 0);
        // The keys reach the file, and video follows them.
        EXPECT_NE(ReadFile(ProfileIni()).find("BaseCX=1280"), std::string::npos);
        // The engine's active video info must show the new width and 30 fps, so accepting also
        // resets video from the keys it wrote.
        vyn_video_info ovi = {};
        ASSERT_TRUE(vyn_get_video_info(&ovi));
        EXPECT_EQ(ovi.base_width, 1280u);
        EXPECT_EQ(ovi.fps_num, 30u);
    }
}

// UseCurrent leaves both rate keys exactly as the profile had them, even the non-numeric "keep",
// while accepting still switches output to simple mode.
TEST_F(AutoConfigTest, TheCurrentFrameRateKeepsTheProfilesRateKeys)
{
    config_set_uint(window->Config(), "Video", "FPSType", 2);
    config_set_string(window->Config(), "Video", "FPSCommon", "keep");
    AutoConfig wizard(window.get());
    wizard.usageType = AutoConfig::UsageType::VirtualCam;
    wizard.fpsPreference = AutoConfig::FpsPreference::UseCurrent;
    wizard.done(QDialog::Accepted);
    EXPECT_EQ(Value("Video", "FPSType"), "2");
    EXPECT_EQ(Value("Video", "FPSCommon"), "keep");
    EXPECT_EQ(Value("Output", "Mode"), "Simple");
}

// Accepting a streaming set-up writes type, service, server and key to service.json with
// owner-only permissions, loads that service into the window, stores bitrate and stream encoder,
// clears UseAdvanced and keeps the key out of the log.
TEST_F(AutoConfigTest, AcceptingAStreamingSetUpWritesTheServiceForItsOwnerOnly)
{
    config_t *profile = window->Config();
    config_set_string(profile, "SimpleOutput", "UseAdvanced", "true");
    config_set_string(profile, "SimpleOutput", "RecEncoder", "keep");
    config_set_string(profile, "Hotkeys", "Other", "untouched");

    // The custom case picks Encoder::Stream, yet the profile receives "x264" as its stream
    // encoder.
    struct Case {
        bool custom;
        AutoConfig::Encoder encoder;
        const char *type;
        const char *encoderName;
    } cases[] = {
        {false, AutoConfig::Encoder::x264, "rtmp_common", "x264"},
        // Only encoders the engine has can be set up afterwards.
        {true, AutoConfig::Encoder::Stream, "rtmp_custom", "x264"},
    };
    for (const Case &c : cases) {
        // Captures log lines only for this pass, so each case checks the logging of its own
        // accept.
        LogCapture log;
        AutoConfig wizard(window.get());
        wizard.usageType = AutoConfig::UsageType::Streaming;
        wizard.useCustomServer = c.custom;
        wizard.serviceName = "Twitch";
        wizard.serverAddress = "rtmp://live.example.invalid/app";
        wizard.streamKey = "live_secret_key_77";
        wizard.idealBitrate = 3456;
        wizard.streamingEncoder = c.encoder;
        wizard.done(QDialog::Accepted);

        SCOPED_TRACE(c.type);
        VYNDataAutoRelease stored = vyn_data_create_from_json_file(ServiceJson().c_str());
        ASSERT_NE(stored.Get(), nullptr);
        EXPECT_STREQ(vyn_data_get_string(stored, "type"), c.type);
        VYNDataAutoRelease settings = vyn_data_get_obj(stored, "settings");
        // A custom server is the firm's RTMP ingest.
        EXPECT_STREQ(vyn_data_get_string(settings, "service"), c.custom ? "Kelbo RTMP" : "Twitch");
        EXPECT_STREQ(vyn_data_get_string(settings, "server"), "rtmp://live.example.invalid/app");
        EXPECT_STREQ(vyn_data_get_string(settings, "key"), "live_secret_key_77");
        // 0600 is read and write for the owner and nothing for group or others, since the file
        // holds the stream key.
        EXPECT_EQ(Mode(ServiceJson()), 0600u);
        // The window's active service must match the written type, so accepting also reloads the
        // service from the new settings.
        EXPECT_STREQ(vyn_service_get_type(window->GetService()), c.type);

        EXPECT_EQ(Value("SimpleOutput", "VBitrate"), "3456");
        EXPECT_EQ(Value("SimpleOutput", "StreamEncoder"), c.encoderName);
        // UseAdvanced was set above; accepting removes the user value rather than writing false.
        EXPECT_FALSE(config_has_user_value(profile, "SimpleOutput", "UseAdvanced"));
        // A streaming set-up leaves the recording encoder and an unrelated Hotkeys key alone.
        EXPECT_EQ(Value("SimpleOutput", "RecEncoder"), "keep");
        EXPECT_EQ(Value("Hotkeys", "Other"), "untouched");
        // Every captured line, at any level, is searched for the stream key text.
        for (const auto &[level, line] : log.Lines())
            EXPECT_EQ(line.find("live_secret_key_77"), std::string::npos) << line;
    }
}

// With an output active, here the virtual camera, Finish shows the outputs-active message, keeps
// the wizard open and writes nothing; once the output stops, the same call closes the wizard and
// writes.
TEST_F(AutoConfigTest, FinishIsRefusedWhileAnOutputIsActive)
{
    config_set_string(window->Config(), "Output", "Mode", "Advanced");
    auto *outputs = new FakeOutputs(window.get());
    window->outputHandler.reset(outputs);
    outputs->virtualCamActive = true;

    AutoConfig wizard(window.get());
    wizard.usageType = AutoConfig::UsageType::Recording;
    wizard.baseWidth = 640;
    wizard.baseHeight = 360;
    // Shown so that isVisible below tells whether done() closed the wizard.
    wizard.show();
    {
        // Captures the boxes shown within this scope; exactly one, with the outputs-active text,
        // is expected.
        MessageBoxes boxes;
        wizard.done(QDialog::Accepted);
        EXPECT_EQ(boxes.texts, QStringList{QTStr("Basic.AutoConfig.OutputsActive")});
    }
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(Value("Output", "Mode"), "Advanced");
    // Still the fixture's 1600, not the wizard's 640, so the refused Finish wrote nothing.
    EXPECT_EQ(Value("Video", "BaseCX"), "1600");

    // Once the output has stopped, Finish goes through.
    outputs->virtualCamActive = false;
    wizard.done(QDialog::Accepted);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(Value("Output", "Mode"), "Simple");
    EXPECT_EQ(Value("Video", "BaseCX"), "640");
}

// Finish keeps what the user accepted in the profile before it rebuilds
// anything from it; outputs that cannot be built are reported as after a
// profile switch, and the program goes on with its outputs off.
TEST_F(AutoConfigTest, OutputsThatCannotBeBuiltAreReportedOnceTheProfileIsSaved)
{
    // Shown so the test can check that the main window stays open after the build failure.
    window->show();
    config_set_string(window->Config(), "Output", "Mode", "Advanced");
    // Saved in Advanced mode so that the lines checked below can only come from the wizard
    // rewriting the file.
    config_save_safe(window->Config(), "tmp", nullptr);

    AutoConfig wizard(window.get());
    wizard.usageType = AutoConfig::UsageType::Streaming;
    wizard.useCustomServer = true;
    wizard.serverAddress = "rtmp://127.0.0.1/live";
    wizard.streamKey = "k";
    wizard.idealBitrate = 3456;
    // The engine has no QuickSync encoder to build the stream from.
    wizard.streamingEncoder = AutoConfig::Encoder::QSV;
    Found720p30(wizard);
    {
        MessageBoxes boxes;
        wizard.done(QDialog::Accepted);
        // Exactly one box, titled as a failed output build.
        EXPECT_EQ(boxes.titles, QStringList{QTStr("Output.BuildFailed.Title")});
    }
    // The handler is dropped, leaving the program with no outputs, while the main window stays
    // open.
    EXPECT_EQ(window->outputHandler, nullptr);
    EXPECT_TRUE(window->isVisible());

    const std::string ini = ReadFile(ProfileIni());
    // Each accepted value must be in the saved ini even though the QSV stream encoder could not be
    // built.
    for (const char *line : {"Mode=Simple", "StreamEncoder=qsv", "VBitrate=3456", "BaseCX=1280", "FPSCommon=30"})
        EXPECT_NE(ini.find(line), std::string::npos) << line;
    vyn_video_info ovi = {};
    ASSERT_TRUE(vyn_get_video_info(&ovi));
    // Video was still reset from the saved keys despite the failed output build.
    EXPECT_EQ(ovi.base_width, 1280u);
}

// The settings page offers, the start-up check keeps, the simple output
// builds and the wizard recommends the same simple-mode encoders: those the
// engine has an encoder type for.
TEST_F(AutoConfigTest, EveryPlaceAgreesOnTheSimpleEncodersTheEngineHas)
{
    // The engine's registry only grows: the steps run in this order.
    struct Step {
        // extra lists the encoder type ids added for the step; available lists the simple-mode
        // names expected then, and "apple_h264" appears even with nothing extra.
        const char *extra;
        std::set<std::string> available;
    } steps[] = {
        {"", {"apple_h264"}},
        {"h264_texture_amf", {"apple_h264", "amd"}},
        // The newer NVENC encoders without the older ones.
        {"h264_texture_amf,zuk_nvenc,zuk_av1_nvenc", {"apple_h264", "amd", "nvenc", "nvenc_av1"}},
        {"h264_texture_amf,zuk_nvenc,zuk_av1_nvenc,vyn_qsv11,h265_texture_amf,ffmpeg_hevc_nvenc",
         {"apple_h264", "amd", "nvenc", "nvenc_av1", "qsv", "amd_hevc", "nvenc_hevc"}},
    };
    config_t *profile = window->Config();
    // Set once for every step; each step then builds a SimpleOutput from these keys.
    config_set_string(profile, "Output", "Mode", "Simple");
    config_set_string(profile, "SimpleOutput", "RecQuality", "Stream");
    for (const Step &s : steps) {
        SCOPED_TRACE(s.extra);
        // The setting is cleared right after the wizard and settings dialog are built, because
        // those two constructors are where the step's registry is read.
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", s.extra);
        AutoConfig wizard(window.get());
        VYNBasicSettings settings(window.get());
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr);
        // Item data in this combo holds the simple encoder names, which findData looks up.
        auto *offered = settings.findChild<QComboBox *>("simpleOutRecEncoder");
        ASSERT_NE(offered, nullptr);

        // A missing HEVC or AV1 encoder gives way to its maker's H.264 one
        // where the engine has that.
        const std::map<std::string, std::string> sameMaker = {
            {"nvenc_av1", "nvenc"}, {"amd_hevc", "amd"}, {"nvenc_hevc", "nvenc"}};
        // Every name is checked in every step, whether available or not.
        for (const char *name : {"qsv", "nvenc", "nvenc_av1", "amd_hevc", "nvenc_hevc", "amd", "apple_h264"}) {
            SCOPED_TRACE(name);
            const bool available = s.available.count(name) > 0;
            EXPECT_EQ(offered->findData(name) != -1, available);

            auto maker = sameMaker.find(name);
            // In the second step "amd_hevc" is missing but "amd" is available, so its fallback is
            // "amd"; "nvenc_av1" there falls back to "x264" because "nvenc" is missing too.
            const std::string fallback =
                maker != sameMaker.end() && s.available.count(maker->second) ? maker->second : "x264";
            config_set_string(profile, "SimpleOutput", "StreamEncoder", name);
            // Rewrites StreamEncoder when the engine lacks the chosen encoder.
            window->CheckForSimpleModeX264Fallback();
            EXPECT_EQ(Value("SimpleOutput", "StreamEncoder"), available ? name : fallback);
            if (!available)
                continue;
            // Outputs are rebuilt only for available names, and the built stream encoder's id must
            // equal the one get_simple_output_encoder maps the name to.
            EXPECT_NO_THROW(window->ResetOutputs());
            auto *simple = dynamic_cast<SimpleOutput *>(window->outputHandler.get());
            ASSERT_NE(simple, nullptr);
            EXPECT_STREQ(vyn_encoder_get_id(simple->streamVideoEncoder), get_simple_output_encoder(name));
        }
        // The wizard's maker flags agree with the same step's list.
        EXPECT_EQ(wizard.nvencAvailable, s.available.count("nvenc") > 0);
        EXPECT_EQ(wizard.qsvAvailable, s.available.count("qsv") > 0);
        EXPECT_EQ(wizard.amdAvailable, s.available.count("amd") > 0);
    }
}

// A profile that chose AMD when it meant the older AMD encoder keeps it, and
// the output builds that encoder, on a machine that has only that one.
TEST_F(AutoConfigTest, TheOlderAmdEncoderStillServesAProfileThatChoseAmd)
{
    // Only "amd_amf_h264" is added, so "amd" can be available only through it.
    vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", "amd_amf_h264");
    AutoConfig wizard(window.get());
    VYNBasicSettings settings(window.get());
    vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr);
    EXPECT_TRUE(wizard.amdAvailable);
    EXPECT_NE(settings.findChild<QComboBox *>("simpleOutRecEncoder")->findData("amd"), -1);

    config_t *profile = window->Config();
    config_set_string(profile, "Output", "Mode", "Simple");
    config_set_string(profile, "SimpleOutput", "RecQuality", "Stream");
    config_set_string(profile, "SimpleOutput", "StreamEncoder", "amd");
    // The fallback check keeps "amd", and the built output uses the "amd_amf_h264" type.
    window->CheckForSimpleModeX264Fallback();
    EXPECT_EQ(Value("SimpleOutput", "StreamEncoder"), "amd");
    EXPECT_NO_THROW(window->ResetOutputs());
    auto *simple = dynamic_cast<SimpleOutput *>(window->outputHandler.get());
    ASSERT_NE(simple, nullptr);
    EXPECT_STREQ(vyn_encoder_get_id(simple->streamVideoEncoder), "amd_amf_h264");
}

// With the Twitch kind and filtering on, a server whose name begins with a disabled region's
// prefix is not tested; with filtering off or another service kind every server passes.
TEST_F(AutoConfigTest, RegionsLimitOnlyTwitchServersWhenFiltered)
{
    AutoConfig wizard(window.get());
    wizard.serviceKind = AutoConfig::ServiceKind::Twitch;
    // Only EU is disabled; the other region flags keep their values from construction, under which
    // the US, Asia and South America names pass.
    wizard.regionEUEnabled = false;
    struct Case {
        const char *name;
        bool twitch;
    } cases[] = {
        {"EU: Frankfurt", false},   {"Asia: Tokyo", true},        {"US West: Seattle", true},
        {"US East: Ashburn", true}, {"US Central: Dallas", true}, {"South America: Sao Paulo", true},
        {"eu: lower case", true},
    };
    // Each name is checked three ways: filtered Twitch, unfiltered Twitch, and filtered with
    // another service kind.
    for (const Case &c : cases) {
        wizard.serviceKind = AutoConfig::ServiceKind::Twitch;
        wizard.filterRegions = true;
        EXPECT_EQ(wizard.CanTestServer(c.name), c.twitch) << c.name;
        wizard.filterRegions = false;
        EXPECT_TRUE(wizard.CanTestServer(c.name)) << c.name;
        wizard.filterRegions = true;
        wizard.serviceKind = AutoConfig::ServiceKind::Other;
        EXPECT_TRUE(wizard.CanTestServer(c.name)) << c.name;
    }

    // With only EU enabled, both a US name and a name without a US or EU prefix are rejected,
    // while the "EU:" one passes; the earlier "eu: lower case" case shows that prefix match is
    // case-sensitive.
    wizard.serviceKind = AutoConfig::ServiceKind::Twitch;
    wizard.regionEUEnabled = true;
    wizard.regionUSEnabled = false;
    wizard.regionOtherEnabled = false;
    EXPECT_FALSE(wizard.CanTestServer("US Central: Dallas"));
    EXPECT_FALSE(wizard.CanTestServer("Oceania: Sydney"));
    EXPECT_TRUE(wizard.CanTestServer("EU: Frankfurt"));
}

// With no extra types every hardware flag is off; each step adds one type, and "vyn_qsv11",
// "h264_texture_amf" and "ffmpeg_nvenc" set the qsv, amd and nvenc flags respectively.
TEST_F(AutoConfigTest, HardwareEncodersFollowTheRegisteredTypes)
{
    // The engine's registry only grows: the steps run in this order.
    {
        AutoConfig wizard(window.get());
        EXPECT_FALSE(wizard.hardwareEncodingAvailable);
        EXPECT_FALSE(wizard.nvencAvailable || wizard.qsvAvailable || wizard.amdAvailable);
    }
    struct Step {
        const char *extra;
        bool nvenc, qsv, amd;
    } steps[] = {
        {"vyn_qsv11", false, true, false},
        {"vyn_qsv11,h264_texture_amf", false, true, true},
        {"vyn_qsv11,h264_texture_amf,ffmpeg_nvenc", true, true, true},
    };
    for (const Step &s : steps) {
        // Applied only while this wizard is built, then cleared.
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", s.extra);
        AutoConfig wizard(window.get());
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr);
        SCOPED_TRACE(s.extra);
        EXPECT_TRUE(wizard.hardwareEncodingAvailable);
        EXPECT_EQ(wizard.nvencAvailable, s.nvenc);
        EXPECT_EQ(wizard.qsvAvailable, s.qsv);
        EXPECT_EQ(wizard.amdAvailable, s.amd);
    }
}

// The use is the button checked, whether the user clicks it or a screen
// reader toggles it through its accessibility action (no click).
TEST_F(AutoConfigTest, TheStartPageChoosesTheUseAndTheNextPage)
{
    // Both ways of choosing are run, each with the virtual camera disabled and enabled.
    for (bool screenReader : {false, true}) {
        SCOPED_TRACE(screenReader ? "toggled by a screen reader" : "clicked");
        // The screen-reader path toggles the button through its accessibility action with no
        // click, so the page must follow the checked state, not click signals.
        auto choose = [screenReader](QRadioButton *button) {
            if (screenReader)
                QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
                    QAccessibleActionInterface::toggleAction());
            else
                button->click();
        };
        for (bool vcam : {false, true}) {
            // Read when the wizard is built, and decides whether a third choice exists.
            window->vcamEnabled = vcam;
            AutoConfig wizard(window.get());
            AutoConfigStartPage *page = StartPage(wizard);
            QList<QRadioButton *> choices = page->findChildren<QRadioButton *>();
            ASSERT_EQ(choices.size(), vcam ? 3 : 2);
            EXPECT_TRUE(page->ui->prioritizeStreaming->isChecked());
            // The recording choice sits at layout index 1 and the virtual camera choice at 2.
            EXPECT_EQ(page->ui->verticalLayout->indexOf(page->ui->prioritizeRecording), 1);

            EXPECT_EQ(wizard.usageType, AutoConfig::UsageType::Streaming);
            EXPECT_EQ(page->nextId(), AutoConfig::VideoPage);
            choose(page->ui->prioritizeRecording);
            EXPECT_EQ(wizard.usageType, AutoConfig::UsageType::Recording);
            EXPECT_EQ(page->nextId(), AutoConfig::VideoPage);
            if (vcam) {
                // The virtual camera button is reached by its layout position and checked by its
                // label.
                auto *vcamChoice = qobject_cast<QRadioButton *>(page->ui->verticalLayout->itemAt(2)->widget());
                ASSERT_NE(vcamChoice, nullptr);
                EXPECT_EQ(vcamChoice->text(), QTStr("Basic.AutoConfig.StartPage.PrioritizeVirtualCam"));
                choose(vcamChoice);
                EXPECT_EQ(wizard.usageType, AutoConfig::UsageType::VirtualCam);
                // The tests come next, without video or stream questions.
                EXPECT_EQ(page->nextId(), AutoConfig::TestPage);
            }
            // Choosing streaming again shows that the use follows the latest choice.
            choose(page->ui->prioritizeStreaming);
            EXPECT_EQ(wizard.usageType, AutoConfig::UsageType::Streaming);
        }
    }
}

// The rate combo always has five entries whose data equals their position; the canvas combo lists
// the current size only where currentSize is set, then each screen in physical pixels, then
// 1920x1080 and 1280x720.
TEST_F(AutoConfigTest, TheVideoPageOffersTheCanvasSizesAndFrameRates)
{
    struct Case {
        uint32_t cx, cy, num, den;
        const char *rate;
        bool currentSize;
    } cases[] = {
        {1600, 900, 30000, 1001, "29.97", true}, {1600, 900, 60, 1, "60", true}, {1600, 900, 120, 1, "120", true},
        {1600, 900, 50, 2, "25.00", true},       {320, 200, 30, 1, "30", false},
    };
    for (const Case &c : cases) {
        // Video is reset before the wizard is built, since the page takes the current size and
        // rate from it.
        ASSERT_TRUE(InitVideo(c.cx, c.cy, c.num, c.den));
        AutoConfig wizard(window.get());
        AutoConfigVideoPage *page = VideoPage(wizard);
        QComboBox *fps = page->ui->fps;
        SCOPED_TRACE(c.rate);

        ASSERT_EQ(fps->count(), 5);
        EXPECT_EQ(fps->currentIndex(), 0);
        // 30000/1001 is shown as "29.97", 50/2 as "25.00", and whole rates without decimals.
        EXPECT_EQ(fps->itemText(2), QTStr("Basic.AutoConfig.VideoPage.FPS.UseCurrent").arg(c.rate));
        EXPECT_EQ(fps->itemText(3), "30");
        EXPECT_EQ(fps->itemText(4), "60");
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(fps->itemData(i).toInt(), i);

        QComboBox *canvas = page->ui->canvasRes;
        QStringList expected;
        if (c.currentSize)
            expected << QTStr("Basic.AutoConfig.VideoPage.BaseResolution.UseCurrent").arg(c.cx).arg(c.cy);
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (int i = 0; i < screens.size(); i++) {
            // Logical size times the device pixel ratio, e.g. 1440x900 at ratio 2 gives 2880x1800.
            QSize size = screens[i]->size() * screens[i]->devicePixelRatio();
            expected << QTStr("Basic.AutoConfig.VideoPage.BaseResolution.Display")
                            .arg(i + 1)
                            .arg(size.width())
                            .arg(size.height());
        }
        expected << "1920x1080"
                 << "1280x720";
        QStringList shown;
        for (int i = 0; i < canvas->count(); i++)
            shown << canvas->itemText(i);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(canvas->currentIndex(), 0);
        // Width in the high 16 bits and height in the low: (1280 << 16) | 720 = 83886800.
        EXPECT_EQ(canvas->itemData(canvas->count() - 1).toInt(), (1280 << 16) | 720);
    }
}

// validatePage stores the chosen canvas entry's size and the rate preference in the wizard, and
// nextId then depends on the use.
TEST_F(AutoConfigTest, TheVideoPageStoresTheChosenSizeAndRate)
{
    ASSERT_TRUE(InitVideo(1600, 900, 30000, 1001));
    using Fps = AutoConfig::FpsPreference;
    struct Case {
        Fps preference;
        int num, den;
        bool high;
    } cases[] = {
        {Fps::PreferHighFps, 0, 0, true}, {Fps::PreferHighRes, 0, 0, false}, {Fps::UseCurrent, 30000, 1001, false},
        {Fps::Fps30, 30, 1, false},       {Fps::Fps60, 60, 1, false},
    };
    for (const Case &c : cases) {
        AutoConfig wizard(window.get());
        AutoConfigVideoPage *page = VideoPage(wizard);
        // Set to -1 so that the cases expecting 0/0 prove the page wrote zeros.
        wizard.specificFpsNum = -1;
        wizard.specificFpsDen = -1;
        page->ui->canvasRes->setCurrentIndex(page->ui->canvasRes->count() - 1);
        // The enum value is used as the combo index, which matches itemData(i) == i above.
        page->ui->fps->setCurrentIndex(int(c.preference));
        EXPECT_TRUE(page->validatePage());
        EXPECT_EQ(wizard.baseWidth, 1280);
        EXPECT_EQ(wizard.baseHeight, 720);
        EXPECT_EQ(wizard.fpsPreference, c.preference);
        // Both Prefer choices store 0/0, UseCurrent copies the active 30000/1001, and
        // preferHighFps is true only for PreferHighFps.
        EXPECT_EQ(wizard.specificFpsNum, c.num);
        EXPECT_EQ(wizard.specificFpsDen, c.den);
        EXPECT_EQ(wizard.preferHighFps, c.high);

        // Recording goes to the tests; streaming asks about the stream
        // first.
        wizard.usageType = AutoConfig::UsageType::Recording;
        EXPECT_EQ(page->nextId(), AutoConfig::TestPage);
        wizard.usageType = AutoConfig::UsageType::Streaming;
        EXPECT_EQ(page->nextId(), AutoConfig::StreamPage);
    }
}

// A denominator of 1 gives a whole number, other denominators two decimals even when the rate is
// whole (50/2 gives "25.00"), and a denominator of 0 shows the numerator alone.
TEST(AutoConfigFps, WholeRatesShowWithoutDecimals)
{
    struct Case {
        int num, den;
        const char *text;
    } cases[] = {
        {60, 1, "60"},          {120, 1, "120"},  {240, 1, "240"}, {30000, 1001, "29.97"},
        {60000, 1001, "59.94"}, {50, 2, "25.00"}, {24, 0, "24"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AutoConfigFpsText(c.num, c.den), c.text) << c.num << "/" << c.den;
}
} // namespace
