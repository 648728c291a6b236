// The wizard's test page: which stages run for which use, the bandwidth test
// against stream servers on this machine (a fast one, a slow one and one that
// refuses), the encoder search through real encodes, the summary, and going
// back or closing while a test runs.

#include "autoconfig_fixture.hpp"

#include "autoconfig/window_autoconfig_test_page.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "log_capture.hpp"
#include "loopback_server.hpp"
#include "qt_warnings.hpp"

#include "ui_window_autoconfig_test_page.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStringList>
#include <QTest>

#include <core/vyn-test.h>
#include <util/config-file.h>
#include <util/platform-testing.h>
#include <util/platform.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace vyn_test;

namespace
{
using Stage = AutoConfigTestPage::TestStage;

const char *const commencing = "\n==== Auto-config wizard testing commencing ======\n";
const char *const stopping = "\n==== Auto-config wizard testing stopping ========\n";

// What one decoded picture of a stream holds: the mean and spread of its
// luma, the mean of each chroma plane, and how far its luma lies from the
// picture before it.
struct PictureStats {
    double lumaMean = 0.0, lumaSpread = 0.0, blueMean = 0.0, redMean = 0.0, changeFromLast = 0.0;
};

double PlaneMean(const uint8_t *plane, int linesize, int width, int height, int step)
{
    double sum = 0.0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            sum += plane[y * linesize + x * step];
    return sum / (double(width) * height);
}

// Decodes the video of an MPEG-TS stream kept in `path`; false when it has
// none or its pictures are in a layout other than 4:2:0.
bool ReadStreamPictures(const std::string &path, std::vector<PictureStats> &pictures)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const int index = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    const AVCodec *codec = index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext *decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    ok = decoder && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
         avcodec_open2(decoder, codec, nullptr) >= 0;

    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    std::vector<uint8_t> lastLuma;
    auto receive = [&] {
        while (ok && avcodec_receive_frame(decoder, frame) >= 0) {
            const int w = frame->width, h = frame->height;
            const bool planar = frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P;
            if (!planar && frame->format != AV_PIX_FMT_NV12) {
                ok = false;
                break;
            }
            PictureStats stats;
            stats.lumaMean = PlaneMean(frame->data[0], frame->linesize[0], w, h, 1);
            double squares = 0.0, change = 0.0;
            std::vector<uint8_t> luma(size_t(w) * h);
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    const uint8_t value = frame->data[0][y * frame->linesize[0] + x];
                    squares += (value - stats.lumaMean) * (value - stats.lumaMean);
                    if (!lastLuma.empty())
                        change += std::abs(int(value) - int(lastLuma[size_t(y) * w + x]));
                    luma[size_t(y) * w + x] = value;
                }
            }
            stats.lumaSpread = std::sqrt(squares / (double(w) * h));
            stats.changeFromLast = lastLuma.empty() ? 0.0 : change / (double(w) * h);
            lastLuma = std::move(luma);
            if (planar) {
                stats.blueMean = PlaneMean(frame->data[1], frame->linesize[1], w / 2, h / 2, 1);
                stats.redMean = PlaneMean(frame->data[2], frame->linesize[2], w / 2, h / 2, 1);
            } else {
                stats.blueMean = PlaneMean(frame->data[1], frame->linesize[1], w / 2, h / 2, 2);
                stats.redMean = PlaneMean(frame->data[1] + 1, frame->linesize[1], w / 2, h / 2, 2);
            }
            pictures.push_back(stats);
            av_frame_unref(frame);
        }
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
            receive();
        av_packet_unref(packet);
    }
    if (ok && avcodec_send_packet(decoder, nullptr) >= 0)
        receive();

    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return ok && !pictures.empty();
}

// Makes the program's video lose `count` frames to an output that takes none:
// the output's thread is held in its start signal until the video has
// skipped them.
bool SkipProgramFrames(uint32_t count)
{
    VYNEncoderAutoRelease video = vyn_video_encoder_create("vyn_x264", "held_x264", nullptr, nullptr);
    VYNEncoderAutoRelease audio = vyn_audio_encoder_create("ffmpeg_aac", "held_aac", nullptr, 0, nullptr);
    VYNOutputAutoRelease output = vyn_output_create("null_output", "held", nullptr, nullptr);
    if (!video || !audio || !output)
        return false;
    vyn_encoder_set_video(video, vyn_get_video());
    vyn_encoder_set_audio(audio, vyn_get_audio());
    vyn_output_set_video_encoder(output, video);
    vyn_output_set_audio_encoder(output, audio, 0);

    struct Hold {
        std::mutex mutex;
        std::condition_variable wake;
        bool released = false;
        bool ended = false;
    } hold;
    auto held = [](void *data, calldata_t *) {
        auto *h = static_cast<Hold *>(data);
        std::unique_lock lock(h->mutex);
        h->wake.wait_for(lock, std::chrono::seconds(30), [&] { return h->released; });
    };
    auto ended = [](void *data, calldata_t *) {
        auto *h = static_cast<Hold *>(data);
        std::lock_guard lock(h->mutex);
        h->ended = true;
        h->wake.notify_all();
    };
    signal_handler_t *handler = vyn_output_get_signal_handler(output);
    VYNSignal started(handler, "start", held, &hold);
    VYNSignal deactivated(handler, "deactivate", ended, &hold);

    const uint32_t target = video_output_get_skipped_frames(vyn_get_video()) + count;
    if (!vyn_output_start(output))
        return false;
    bool skipped = QTest::qWaitFor([&] { return video_output_get_skipped_frames(vyn_get_video()) >= target; }, 30000);
    {
        std::lock_guard lock(hold.mutex);
        hold.released = true;
        hold.wake.notify_all();
    }
    vyn_output_stop(output);
    std::unique_lock lock(hold.mutex);
    return hold.wake.wait_for(lock, std::chrono::seconds(30), [&] { return hold.ended; }) && skipped;
}

// Falls the program's graphics thread behind once, for a second and a half,
// as soon as an output uses the video: the frames of that time reach the
// output at once, more than it holds.
struct RenderStall {
    std::atomic<bool> armed{true};

    static void Render(void *param, uint32_t, uint32_t)
    {
        auto *stall = static_cast<RenderStall *>(param);
        if (vyn_video_active() && stall->armed.exchange(false))
            os_sleep_ms(1500); // a machine too busy to render meanwhile
    }
};

class AutoConfigTestPageTest : public AutoConfigTest
{
protected:
    void SetUp() override
    {
        AutoConfigTest::SetUp();
        SetTimeScale("0.1");
    }

    void TearDown() override
    {
        if (window && window->Active())
            EXPECT_TRUE(StopUsersRecording());
        vyn_test_set_test_output_defaults(nullptr);
        vyn_test_set_standin_setting("VYN_STANDIN_TIME_SCALE", nullptr);
        vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", nullptr);
        AutoConfigTest::TearDown();
    }

    // The engine's waits and the tests' measuring windows run at this scale.
    static void SetTimeScale(const char *scale) { vyn_test_set_standin_setting("VYN_STANDIN_TIME_SCALE", scale); }

    // A services list whose service "Loopback" lists the given servers,
    // with the extra members given as JSON text.
    void UseServices(const std::vector<std::pair<std::string, std::string>> &servers, const std::string &extra = "")
    {
        std::string path = ProfilesPath() + "../test-services.json";
        std::string list;
        for (const auto &[name, url] : servers)
            list += std::string(list.empty() ? "" : ",") + "{\"name\": \"" + name + "\", \"url\": \"" + url + "\"}";
        std::ofstream(path) << "{\"format_version\": 5, \"services\": [{\"name\": \"Loopback\", " + extra +
                                   (extra.empty() ? "" : ", ") + "\"servers\": [" + list + "]}]}";
        vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", path.c_str());
    }

    // Hardware encoding as the test sets it: with it the encoder stages
    // only compute, without it they encode.
    static void SetHardware(AutoConfig &wizard, bool nvenc)
    {
        wizard.nvencAvailable = nvenc;
        wizard.qsvAvailable = false;
        wizard.amdAvailable = false;
        wizard.hardwareEncodingAvailable = nvenc;
        wizard.preferHardwareEncoding = nvenc;
    }

    // Recording at 30 frames per second on a canvas of the given size,
    // without hardware encoders: the encoder stage encodes.
    static void RecordAt30(AutoConfig &wizard, int baseWidth, int baseHeight)
    {
        wizard.usageType = AutoConfig::UsageType::Recording;
        wizard.baseWidth = baseWidth;
        wizard.baseHeight = baseHeight;
        wizard.specificFpsNum = 30;
        wizard.specificFpsDen = 1;
        SetHardware(wizard, false);
    }

    static void Stream(AutoConfig &wizard)
    {
        wizard.usageType = AutoConfig::UsageType::Streaming;
        wizard.bandwidthTest = true;
        wizard.startingBitrate = 2500;
        wizard.idealBitrate = 2500;
        wizard.streamKey = "live_test";
        wizard.serviceKind = AutoConfig::ServiceKind::Other;
        SetHardware(wizard, true);
    }

    // Streaming to the listed service "Loopback" with a choice made before.
    static void StreamToLoopbackAfterAnEarlierChoice(AutoConfig &wizard)
    {
        Stream(wizard);
        wizard.serviceName = "Loopback";
        wizard.useCustomServer = false;
        wizard.idealBitrate = 3000;
        wizard.serverAddress = "rtmp://previous/live";
    }

    static void UseCustomServer(AutoConfig &wizard, const std::string &url)
    {
        wizard.useCustomServer = true;
        wizard.serviceName.clear();
        wizard.serverAddress = url;
    }

    static AutoConfigTestPage *Page(AutoConfig &wizard)
    {
        return static_cast<AutoConfigTestPage *>(wizard.page(AutoConfig::TestPage));
    }

    // Opens the wizard on its test page, which starts the tests.
    static AutoConfigTestPage *RunTests(AutoConfig &wizard)
    {
        wizard.setStartId(AutoConfig::TestPage);
        wizard.restart();
        return Page(wizard);
    }

    // Waits until the page shows its results or an error.
    static bool WaitForEnd(AutoConfigTestPage *page)
    {
        return QTest::qWaitFor([&] { return page->ui->stackedWidget->currentIndex() != 0; }, 60000);
    }

    // The summary as label text -> value text.
    static std::map<QString, QString> Summary(AutoConfigTestPage *page)
    {
        std::map<QString, QString> rows;
        QFormLayout *form = page->resultsForm;
        for (int i = 0; form && i < form->rowCount(); i++) {
            auto *label = qobject_cast<QLabel *>(form->itemAt(i, QFormLayout::LabelRole)->widget());
            auto *value = qobject_cast<QLabel *>(form->itemAt(i, QFormLayout::FieldRole)->widget());
            rows[label->text()] = value->text();
        }
        return rows;
    }

    static int SummaryForms(AutoConfigTestPage *page)
    {
        int forms = 0;
        for (int i = 0; i < page->ui->finishPageLayout->count(); i++)
            forms += qobject_cast<QFormLayout *>(page->ui->finishPageLayout->itemAt(i)->layout()) != nullptr;
        return forms;
    }

    static vyn_video_info Video()
    {
        vyn_video_info ovi = {};
        vyn_get_video_info(&ovi);
        return ovi;
    }

    // The page shows the error and no result; the wizard still holds the
    // output size and rate it started with.
    static void ExpectFailedWithoutResult(AutoConfig &wizard, const char *key)
    {
        AutoConfigTestPage *page = Page(wizard);
        EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 2);
        EXPECT_EQ(page->ui->errorLabel->text(), QTStr(key));
        // The heading no longer says that tests are running.
        EXPECT_EQ(page->subTitle(), QTStr("Basic.AutoConfig.TestPage.Subtitle.Failed"));
        EXPECT_FALSE(page->isComplete());
        EXPECT_EQ(wizard.outputWidth, 1280);
        EXPECT_EQ(wizard.outputHeight, 720);
        EXPECT_EQ(wizard.fpsNum, 60);
        EXPECT_EQ(wizard.fpsDen, 1);
    }

    // The user's own recording, through the main window's outputs, once it
    // has started: the main window knows it runs and it holds the video.
    bool StartUsersRecording()
    {
        const std::string folder = ProfilesPath() + "../recordings";
        os_mkdirs(folder.c_str());
        config_set_string(window->Config(), "SimpleOutput", "FilePath", folder.c_str());
        window->ResetOutputs();
        return window->outputHandler && window->outputHandler->StartRecording() &&
               ProcessUntil([&] { return window->Active() && vyn_video_active(); });
    }

    bool StopUsersRecording()
    {
        window->outputHandler->StopRecording(true);
        return ProcessUntil([&] { return !window->Active() && !vyn_video_active(); });
    }
};

TEST_F(AutoConfigTestPageTest, VirtualCameraFinishesAtOnceWithTheCanvas)
{
    LogCapture log;
    AutoConfig wizard(window.get());
    wizard.usageType = AutoConfig::UsageType::VirtualCam;
    wizard.baseWidth = 1600;
    wizard.baseHeight = 900;

    for (int visit = 0; visit < 2; visit++) {
        AutoConfigTestPage *page = RunTests(wizard);
        EXPECT_EQ(page->stage, Stage::Done);
        EXPECT_TRUE(page->isComplete());
        EXPECT_FALSE(page->worker.joinable());
        EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 1);
        EXPECT_EQ(page->subTitle(), QTStr("Basic.AutoConfig.TestPage.Subtitle.Complete"));
        EXPECT_EQ(wizard.outputWidth, 1600);
        EXPECT_EQ(wizard.outputHeight, 900);
        EXPECT_EQ(wizard.fpsNum, 30);
        EXPECT_EQ(wizard.fpsDen, 1);

        // Each visit has one summary, between the header and the footer.
        EXPECT_EQ(SummaryForms(page), 1);
        EXPECT_EQ(page->ui->finishPageLayout->indexOf(page->ui->finalResultLabel_2), 2);
        auto rows = Summary(page);
        EXPECT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[QTStr("Basic.Settings.Video.ScaledResolution")], "1600x900");
        EXPECT_EQ(rows[QTStr("Basic.Settings.Video.BaseResolution")], "1600x900");
        EXPECT_EQ(rows[QTStr("Basic.Settings.Video.FPS")], "30");
        EXPECT_EQ(rows[QTStr("Basic.Settings.Output.Simple.RecordingQuality")],
                  QTStr("Basic.Settings.Output.Simple.RecordingQuality.Stream"));
        EXPECT_EQ(rows.count(QTStr("Basic.AutoConfig.TestPage.Result.RecordingEncoder")), 0u);
    }
    // Nothing was tested.
    EXPECT_FALSE(log.Contains(commencing));
}

TEST_F(AutoConfigTestPageTest, RecordingSearchesSizesWithRealEncodesAndRestoresTheProgram)
{
    VYNSourceAutoRelease channelSource = vyn_source_create("color_source", "channel source", nullptr, nullptr);
    ASSERT_NE(channelSource.Get(), nullptr);
    vyn_set_output_source(5, channelSource);

    LogCapture log;
    {
        AutoConfig wizard(window.get());
        RecordAt30(wizard, 1600, 900);

        AutoConfigTestPage *page = RunTests(wizard);
        EXPECT_EQ(page->stage, Stage::RecordEncoding);
        EXPECT_EQ(page->ui->progressLabel->text(), QTStr("Basic.AutoConfig.TestPage.TestingRecordingEncoder"));
        ASSERT_TRUE(WaitForEnd(page));
        ASSERT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();
        EXPECT_TRUE(page->isComplete());
        EXPECT_EQ(page->ui->progressBar->value(), 100);

        // A size of the ladder no larger than the canvas, with its aspect
        // ratio, at the rate the user fixed.
        EXPECT_TRUE(wizard.outputHeight == 720 || wizard.outputHeight == 480 || wizard.outputHeight == 360 ||
                    wizard.outputHeight == 240)
            << wizard.outputHeight;
        EXPECT_EQ(wizard.outputWidth, int(1600.0 / 900.0 * wizard.outputHeight));
        EXPECT_EQ(wizard.fpsNum, 30);
        EXPECT_EQ(wizard.fpsDen, 1);
        EXPECT_EQ(wizard.recordingEncoder, AutoConfig::Encoder::x264);
        EXPECT_EQ(wizard.recordingQuality, AutoConfig::RecordingQuality::High);

        auto rows = Summary(page);
        EXPECT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[QTStr("Basic.AutoConfig.TestPage.Result.RecordingEncoder")],
                  QTStr("Basic.Settings.Output.Simple.Encoder.Software"));
        EXPECT_EQ(rows[QTStr("Basic.Settings.Output.Simple.RecordingQuality")],
                  QTStr("Basic.Settings.Output.Simple.RecordingQuality.Small"));
        EXPECT_EQ(rows[QTStr("Basic.Settings.Video.ScaledResolution")],
                  QString("%1x%2").arg(wizard.outputWidth).arg(wizard.outputHeight));

        // The program's output and video are back as they were.
        VYNSourceAutoRelease restored = vyn_get_output_source(5);
        EXPECT_EQ(restored.Get(), channelSource.Get());
        vyn_video_info ovi = Video();
        EXPECT_EQ(ovi.output_width, 1600u);
        EXPECT_EQ(ovi.output_height, 900u);
        EXPECT_EQ(ovi.fps_num, 60u);
        EXPECT_FALSE(vyn_video_active());
        EXPECT_TRUE(log.Contains(commencing, LOG_INFO));
        EXPECT_FALSE(log.Contains(stopping));
    }
    EXPECT_TRUE(log.Contains(stopping, LOG_INFO));
    vyn_set_output_source(5, nullptr);
}

// A step is judged by the frames it skipped itself: frames the video lost
// before the search (to the program's own outputs, or to earlier steps) do
// not fail it.
TEST_F(AutoConfigTestPageTest, EachStepCountsOnlyTheFramesItSkipped)
{
    ASSERT_TRUE(SkipProgramFrames(11));
    // From here the video renders only the frames asked for, which wait for
    // room: no step skips any.
    vyn_video_set_manual_frames(true);
    os_testing_set_cores(8, 16);

    AutoConfig wizard(window.get());
    RecordAt30(wizard, 1600, 900);
    AutoConfigTestPage *page = RunTests(wizard);
    const bool ended = WaitForEnd(page);
    vyn_video_set_manual_frames(false);
    os_testing_set_cores(0, 0);
    ASSERT_TRUE(ended);
    ASSERT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();

    // The first step within the canvas kept up.
    EXPECT_EQ(wizard.outputWidth, 1280);
    EXPECT_EQ(wizard.outputHeight, 720);
    EXPECT_EQ(page->ui->finalResultLabel->text(), QTStr("Basic.AutoConfig.TestPage.Result.Header"));
}

// When every step the search encoded fell behind, the result is only the
// lowest step it tried, and the result page says so.
TEST_F(AutoConfigTestPageTest, WhenNoStepKeepsUpTheResultsSayTheyAreTheLowestTried)
{
    // Each step encodes for its full five seconds, so that the stall falls
    // within it.
    SetTimeScale("1");
    RenderStall stall;
    vyn_add_main_render_callback(RenderStall::Render, &stall);

    AutoConfig wizard(window.get());
    // A canvas of the lowest step's height: that step alone is encoded.
    RecordAt30(wizard, 426, 240);
    AutoConfigTestPage *page = RunTests(wizard);
    const bool ended = WaitForEnd(page);
    vyn_remove_main_render_callback(RenderStall::Render, &stall);
    ASSERT_TRUE(ended);
    ASSERT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();
    EXPECT_FALSE(stall.armed);

    EXPECT_EQ(wizard.outputWidth, 426);
    EXPECT_EQ(wizard.outputHeight, 240);
    EXPECT_EQ(page->ui->finalResultLabel->text(), QTStr("Basic.AutoConfig.TestPage.Result.NoStepKeptUp"));
    EXPECT_EQ(Summary(page)[QTStr("Basic.Settings.Video.ScaledResolution")], "426x240");

    // A visit whose search keeps up shows the usual header again.
    vyn_video_set_manual_frames(true);
    page->initializePage();
    const bool endedAgain = WaitForEnd(page);
    vyn_video_set_manual_frames(false);
    ASSERT_TRUE(endedAgain);
    EXPECT_EQ(page->ui->finalResultLabel->text(), QTStr("Basic.AutoConfig.TestPage.Result.Header"));
}

// The bandwidth test's bar fills with its time: from nothing at its start,
// through the measurement, to full at its end.
TEST_F(AutoConfigTestPageTest, TheBandwidthBarFillsWithTheTestsTime)
{
    LoopbackServer fast;
    std::vector<int> shown;
    AutoConfig wizard(window.get());
    Stream(wizard);
    UseCustomServer(wizard, fast.Url());
    AutoConfigTestPage *page = Page(wizard);
    QObject::connect(page->ui->progressBar, &QProgressBar::valueChanged, page, [&](int value) {
        if (page->stage == Stage::Bandwidth)
            shown.push_back(value);
    });

    RunTests(wizard);
    ASSERT_TRUE(WaitForEnd(page));
    ASSERT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), 100);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int value) { return value > 0 && value < 100; }));
}

TEST_F(AutoConfigTestPageTest, BandwidthTestKeepsTheServerThatCarriesTheStream)
{
    LoopbackServer slow(false, 8000);
    LoopbackServer fast;
    LoopbackServer refusing;
    refusing.StopListening();
    UseServices({{"Slow", slow.Url()}, {"Refusing", refusing.Url()}, {"Fast", fast.Url()}});

    AutoConfig wizard(window.get());
    Stream(wizard);
    wizard.serviceName = "Loopback";
    wizard.useCustomServer = false;

    AutoConfigTestPage *page = RunTests(wizard);
    EXPECT_EQ(page->stage, Stage::Bandwidth);
    ASSERT_TRUE(WaitForEnd(page));
    ASSERT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();

    // Both listening servers were streamed to; the fast one carried the
    // whole starting rate.
    EXPECT_GT(slow.Bytes(), 0u);
    EXPECT_GT(fast.Bytes(), 0u);
    EXPECT_EQ(wizard.serverName, "Fast");
    EXPECT_EQ(wizard.serverAddress, fast.Url());
    EXPECT_EQ(wizard.idealBitrate, 2500);
    EXPECT_EQ(wizard.streamingEncoder, AutoConfig::Encoder::NVENC);

    auto rows = Summary(page);
    EXPECT_EQ(rows[QTStr("Basic.AutoConfig.StreamPage.Service")], "Loopback");
    EXPECT_EQ(rows[QTStr("Basic.AutoConfig.StreamPage.Server")], "Fast");
    EXPECT_EQ(rows[QTStr("Basic.Settings.Output.VideoBitrate")], "2500");
    EXPECT_EQ(rows[QTStr("Basic.AutoConfig.TestPage.Result.StreamingEncoder")],
              QTStr("Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.H264"));
    EXPECT_EQ(Video().output_width, 1600u);
}

TEST_F(AutoConfigTestPageTest, TheBandwidthTestStreamsNoiseInsteadOfTheProgram)
{
    // The program shows a flat blue picture.
    VYNDataAutoRelease blue = vyn_data_create();
    vyn_data_set_int(blue, "color", 0xFFFF0000);
    VYNSourceAutoRelease program = vyn_source_create("color_source", "program", blue, nullptr);
    ASSERT_NE(program.Get(), nullptr);
    vyn_set_output_source(0, program);

    LoopbackServer server(false, 0, true);
    AutoConfig wizard(window.get());
    Stream(wizard);
    UseCustomServer(wizard, server.Url());
    AutoConfigTestPage *page = RunTests(wizard);
    ASSERT_TRUE(WaitForEnd(page));
    ASSERT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();
    VYNSourceAutoRelease restored = vyn_get_output_source(0);
    EXPECT_EQ(restored.Get(), program.Get());
    vyn_set_output_source(0, nullptr);

    const std::string path = ProfilesPath() + "../received.ts";
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<uint8_t> data = server.Data();
        out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    }
    std::vector<PictureStats> pictures;
    ASSERT_TRUE(ReadStreamPictures(path, pictures));
    ASSERT_GT(pictures.size(), 10u);

    // Every colour channel of the noise lies in the upper half and is drawn
    // anew for every pixel: bright, grey on average and spread out, which
    // neither black nor the blue program is.
    int freshPictures = 0;
    for (size_t i = 0; i < pictures.size(); i++) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const PictureStats &p = pictures[i];
        EXPECT_GT(p.lumaMean, 140.0);
        EXPECT_GT(p.lumaSpread, 8.0);
        EXPECT_NEAR(p.blueMean, 128.0, 16.0);
        EXPECT_NEAR(p.redMean, 128.0, 16.0);
        freshPictures += p.changeFromLast > 8.0;
    }
    // It is drawn anew for every rendered frame too (the video repeats a
    // frame when rendering falls behind, and the encoder may too, so not
    // every picture is new).
    EXPECT_GT(freshPictures, 0);
}

TEST_F(AutoConfigTestPageTest, AnOutputThatNeverReportsItsStartIsForceStoppedAndTheTestGoesOn)
{
    // Every server streams through a test output whose start never comes.
    UseServices(
        {{"First", "rtmp://127.0.0.1:1/a"}, {"Second", "rtmp://127.0.0.1:1/b"}, {"Third", "rtmp://127.0.0.1:1/c"}},
        "\"output\": \"test_output\"");
    VYNDataAutoRelease withheld = vyn_data_create_from_json("{\"start_withheld\": true}");
    vyn_test_set_test_output_defaults(withheld);
    // At full time the wizard's own cap would be twenty seconds a server.
    SetTimeScale("1");

    LogCapture log;
    AutoConfig wizard(window.get());
    StreamToLoopbackAfterAnEarlierChoice(wizard);
    Page(wizard)->outputStartCap = std::chrono::milliseconds(20);

    AutoConfigTestPage *page = RunTests(wizard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->ui->stackedWidget->currentIndex() != 0; }, 15000));

    // Each of the three was started, given up on and stopped before the
    // next; none counts, so the page fails as when none connects.
    int stops = 0;
    for (const auto &[level, line] : log.Lines())
        stops += line.find("output 'test_stream': stopped") != std::string::npos;
    EXPECT_EQ(stops, 3);
    EXPECT_FALSE(log.Contains("output 'test_stream': started"));
    EXPECT_EQ(page->ui->progressBar->value(), 100);
    EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 2);
    EXPECT_EQ(page->ui->errorLabel->text(), QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.ConnectFailed"));
    EXPECT_FALSE(page->isComplete());
    EXPECT_EQ(wizard.idealBitrate, 3000);
    EXPECT_EQ(wizard.serverAddress, "rtmp://previous/live");
    EXPECT_FALSE(vyn_video_active());
    EXPECT_TRUE(QTest::qWaitFor([] { return Video().output_width == 1600u; }, 10000));
}

TEST_F(AutoConfigTestPageTest, SlowServerAloneLowersTheBitrateToWhatItCarried)
{
    LoopbackServer slow(false, 8000);
    AutoConfig wizard(window.get());
    Stream(wizard);
    UseCustomServer(wizard, slow.Url());

    AutoConfigTestPage *page = RunTests(wizard);
    ASSERT_TRUE(WaitForEnd(page));
    ASSERT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();
    EXPECT_EQ(wizard.serverName, slow.Url());
    EXPECT_GT(wizard.idealBitrate, 0);
    EXPECT_LT(wizard.idealBitrate, 1750);
    // A custom server has no service row.
    EXPECT_EQ(Summary(page).count(QTStr("Basic.AutoConfig.StreamPage.Service")), 0u);
}

TEST_F(AutoConfigTestPageTest, NoServerThatConnectsShowsTheFailureAndKeepsTheBitrate)
{
    LoopbackServer refusing;
    refusing.StopListening();
    AutoConfig wizard(window.get());
    Stream(wizard);
    UseCustomServer(wizard, refusing.Url());
    wizard.idealBitrate = 3000;

    AutoConfigTestPage *page = RunTests(wizard);
    ASSERT_TRUE(WaitForEnd(page));
    EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 2);
    EXPECT_EQ(page->ui->errorLabel->text(), QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.ConnectFailed"));
    EXPECT_EQ(page->subTitle(), QTStr("Basic.AutoConfig.TestPage.Subtitle.Failed"));
    EXPECT_EQ(page->stage, Stage::Bandwidth);
    EXPECT_FALSE(page->isComplete());
    EXPECT_EQ(wizard.idealBitrate, 3000);
    EXPECT_EQ(wizard.serverAddress, refusing.Url());
    // The stage puts the program's video back as it ends.
    EXPECT_TRUE(QTest::qWaitFor([] { return Video().output_width == 1600u; }, 10000));

    // The failed visit's summary is empty; entering the page again removes
    // it without a word from Qt.
    QtWarnings warnings;
    for (int visit = 0; visit < 2; visit++) {
        page->cleanupPage();
        page->initializePage();
        ASSERT_TRUE(WaitForEnd(page));
        EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 2);
        EXPECT_EQ(SummaryForms(page), 1);
    }
    EXPECT_EQ(warnings.Messages(), QStringList());
}

// While the user records, the video keeps its size and rate: no test could
// run at the sizes and rates it names, and Finish could apply none. The
// wizard says so before anything is asked, runs no test and recommends
// nothing, whatever the use; once the recording has stopped, going back and
// on runs the tests.
TEST_F(AutoConfigTestPageTest, WhileAnOutputIsActiveNoTestRunsAndNothingIsRecommended)
{
    ASSERT_TRUE(StartUsersRecording());
    LogCapture log;

    struct Case {
        const char *what;
        void (*setUp)(AutoConfig &wizard);
    } cases[] = {
        {"recording", [](AutoConfig &wizard) { RecordAt30(wizard, 1600, 900); }},
        {"streaming with a bandwidth test",
         [](AutoConfig &wizard) {
             Stream(wizard);
             UseCustomServer(wizard, "rtmp://127.0.0.1:1/live");
         }},
        {"virtual camera", [](AutoConfig &wizard) { wizard.usageType = AutoConfig::UsageType::VirtualCam; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AutoConfig wizard(window.get());
        c.setUp(wizard);

        wizard.restart();
        auto *warning = StartPage(wizard)->findChild<QLabel *>("outputsActiveLabel");
        EXPECT_TRUE(warning && warning->isVisibleTo(StartPage(wizard)));
        EXPECT_EQ(warning ? warning->text() : QString(), QTStr("Basic.AutoConfig.StartPage.OutputsActive"));

        AutoConfigTestPage *page = RunTests(wizard);
        EXPECT_FALSE(page->worker.joinable());
        QCoreApplication::processEvents();
        ExpectFailedWithoutResult(wizard, "Basic.AutoConfig.TestPage.OutputsActive");
    }
    EXPECT_TRUE(window->RecordingActive());
    EXPECT_FALSE(log.Contains("vyn_reset_video: an output uses video, video cannot be reset"));
    EXPECT_FALSE(log.Contains(commencing));

    AutoConfig wizard(window.get());
    RecordAt30(wizard, 1600, 900);
    AutoConfigTestPage *page = RunTests(wizard);
    EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 2);
    ASSERT_TRUE(StopUsersRecording());
    page->cleanupPage();
    page->initializePage();
    ASSERT_TRUE(WaitForEnd(page));
    EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();
    EXPECT_TRUE(page->isComplete());
    EXPECT_EQ(page->subTitle(), QTStr("Basic.AutoConfig.TestPage.Subtitle.Complete"));
    EXPECT_EQ(wizard.outputWidth, int(1600.0 / 900.0 * wizard.outputHeight));
    EXPECT_EQ(wizard.fpsNum, 30);

    wizard.setStartId(AutoConfig::StartPage);
    wizard.restart();
    auto *warning = StartPage(wizard)->findChild<QLabel *>("outputsActiveLabel");
    EXPECT_TRUE(warning && !warning->isVisibleTo(StartPage(wizard)));
}

// A step whose size the video cannot take would be encoded at another and
// named after its own: the search fails rather than recommend it.
TEST_F(AutoConfigTestPageTest, AStepWhoseVideoCannotBeSetRecommendsNothing)
{
    AutoConfig wizard(window.get());
    RecordAt30(wizard, 1600, 900);
    vyn_test_set_fail(VYN_TEST_FAIL_RESET_VIDEO, true);
    AutoConfigTestPage *page = RunTests(wizard);
    const bool ended = WaitForEnd(page);
    vyn_test_set_fail(VYN_TEST_FAIL_RESET_VIDEO, false);
    ASSERT_TRUE(ended);

    ExpectFailedWithoutResult(wizard, "Basic.AutoConfig.TestPage.TestingRes.Fail");
    EXPECT_EQ(Video().output_width, 1600u);
}

TEST_F(AutoConfigTestPageTest, GoingBackWhileMeasuringStopsTheTestAndTheNextVisitStartsOver)
{
    LoopbackServer fast;
    AutoConfig wizard(window.get());
    Stream(wizard);
    UseCustomServer(wizard, fast.Url());

    // At full time the measurement would take over twelve seconds.
    SetTimeScale("1");
    AutoConfigTestPage *page = RunTests(wizard);
    const QString measuring = QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.Server").arg(fast.Url().c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->ui->subProgressLabel->text() == measuring; }, 20000));

    page->cleanupPage();
    EXPECT_FALSE(page->worker.joinable());
    EXPECT_FALSE(vyn_video_active());
    EXPECT_EQ(Video().output_width, 1600u);
    // Nothing of the stopped test arrives afterwards.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->stage, Stage::Bandwidth);
    EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 0);
    EXPECT_TRUE(page->ui->errorLabel->text().isEmpty());

    SetTimeScale("0.1");
    page->initializePage();
    EXPECT_EQ(page->stage, Stage::Bandwidth);
    ASSERT_TRUE(WaitForEnd(page));
    EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();
    EXPECT_EQ(wizard.idealBitrate, 2500);
    EXPECT_EQ(SummaryForms(page), 1);
}

TEST_F(AutoConfigTestPageTest, ClosingDuringATestLeavesNoOutputBehind)
{
    LoopbackServer fast;
    LogCapture log;
    SetTimeScale("1");
    {
        AutoConfig wizard(window.get());
        Stream(wizard);
        UseCustomServer(wizard, fast.Url());
        AutoConfigTestPage *page = RunTests(wizard);
        const QString measuring = QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.Server").arg(fast.Url().c_str());
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->ui->subProgressLabel->text() == measuring; }, 20000));
        EXPECT_TRUE(vyn_video_active());
    }
    EXPECT_FALSE(vyn_video_active());
    EXPECT_TRUE(log.Contains(stopping, LOG_INFO));
    vyn_video_info ovi = Video();
    EXPECT_EQ(ovi.output_width, 1600u);
    EXPECT_EQ(ovi.fps_num, 60u);
}
TEST_F(AutoConfigTestPageTest, EncodersFollowTheUseAndTheHardware)
{
    using Encoder = AutoConfig::Encoder;
    using Quality = AutoConfig::RecordingQuality;
    struct Case {
        const char *what;
        AutoConfig::UsageType usage;
        bool nvenc, qsv;
        Encoder streaming, recording;
        Quality quality;
        bool recordingRow;
    } cases[] = {
        {"recording with QSV", AutoConfig::UsageType::Recording, false, true, Encoder::x264, Encoder::QSV,
         Quality::High, true},
        {"streaming with NVENC", AutoConfig::UsageType::Streaming, true, false, Encoder::NVENC, Encoder::NVENC,
         Quality::High, true},
        {"streaming with QSV", AutoConfig::UsageType::Streaming, false, true, Encoder::QSV, Encoder::Stream,
         Quality::Stream, false},
        {"streaming in software", AutoConfig::UsageType::Streaming, false, false, Encoder::x264, Encoder::Stream,
         Quality::Stream, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AutoConfig wizard(window.get());
        wizard.usageType = c.usage;
        wizard.bandwidthTest = false;
        wizard.idealBitrate = 2500;
        wizard.baseWidth = 1600;
        wizard.baseHeight = 900;
        wizard.specificFpsNum = 30;
        wizard.specificFpsDen = 1;
        wizard.useCustomServer = true;
        wizard.nvencAvailable = c.nvenc;
        wizard.qsvAvailable = c.qsv;
        wizard.amdAvailable = false;
        wizard.hardwareEncodingAvailable = c.nvenc || c.qsv;
        wizard.preferHardwareEncoding = c.nvenc || c.qsv;

        AutoConfigTestPage *page = RunTests(wizard);
        ASSERT_TRUE(WaitForEnd(page));
        ASSERT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();
        EXPECT_EQ(wizard.streamingEncoder, c.streaming);
        EXPECT_EQ(wizard.recordingEncoder, c.recording);
        EXPECT_EQ(wizard.recordingQuality, c.quality);
        auto rows = Summary(page);
        EXPECT_EQ(rows.count(QTStr("Basic.AutoConfig.TestPage.Result.RecordingEncoder")), c.recordingRow ? 1u : 0u);
        EXPECT_EQ(rows[QTStr("Basic.Settings.Output.Simple.RecordingQuality")],
                  QTStr(c.quality == Quality::High ? "Basic.Settings.Output.Simple.RecordingQuality.Small"
                                                   : "Basic.Settings.Output.Simple.RecordingQuality.Stream"));
        // Either search gives a size of the canvas's shape at the fixed rate.
        EXPECT_EQ(wizard.outputWidth, int(1600.0 / 900.0 * wizard.outputHeight));
        EXPECT_EQ(wizard.fpsNum, 30);
    }
}

TEST_F(AutoConfigTestPageTest, TheServicesLimitsShapeTheResult)
{
    UseServices({{"Only", "rtmp://127.0.0.1:1/live"}},
                "\"recommended\": {\"supported resolutions\": [\"1280x720\", \"852x480\"], \"max fps\": 30, "
                "\"max video bitrate\": 2000}");
    AutoConfig wizard(window.get());
    Stream(wizard);
    wizard.bandwidthTest = false;
    wizard.serviceName = "Loopback";
    wizard.useCustomServer = false;
    wizard.baseWidth = 1600;
    wizard.baseHeight = 900;
    wizard.specificFpsNum = 60;
    wizard.specificFpsDen = 1;

    AutoConfigTestPage *page = RunTests(wizard);
    ASSERT_TRUE(WaitForEnd(page));
    ASSERT_EQ(page->ui->stackedWidget->currentIndex(), 1) << page->ui->errorLabel->text().toStdString();
    // 720p60 needs more than 2500 kbit/s, so the search gives 853x480 at 60;
    // the service snaps it to its nearest size, caps the rate and the
    // bit rate.
    EXPECT_EQ(wizard.outputWidth, 852);
    EXPECT_EQ(wizard.outputHeight, 480);
    EXPECT_EQ(wizard.fpsNum, 30);
    EXPECT_EQ(wizard.fpsDen, 1);
    EXPECT_EQ(wizard.idealBitrate, 2000);
    auto rows = Summary(page);
    EXPECT_EQ(rows[QTStr("Basic.Settings.Output.VideoBitrate")], "2000");
    EXPECT_EQ(rows[QTStr("Basic.Settings.Video.ScaledResolution")], "852x480");
    EXPECT_EQ(rows[QTStr("Basic.Settings.Video.FPS")], "30");
}

TEST_F(AutoConfigTestPageTest, AServerThatCarriesNothingIsNoChoice)
{
    // The service streams through an output that starts but sends nothing.
    UseServices({{"Silent", "rtmp://127.0.0.1:1/live"}}, "\"output\": \"test_output\"");
    LogCapture log;
    AutoConfig wizard(window.get());
    StreamToLoopbackAfterAnEarlierChoice(wizard);

    AutoConfigTestPage *page = RunTests(wizard);
    ASSERT_TRUE(WaitForEnd(page));
    EXPECT_TRUE(log.Contains("output 'test_stream': started"));
    EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 2);
    EXPECT_EQ(page->ui->errorLabel->text(), QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.ConnectFailed"));
    EXPECT_EQ(wizard.idealBitrate, 3000);
    EXPECT_EQ(wizard.serverAddress, "rtmp://previous/live");
}
TEST_F(AutoConfigTestPageTest, AResultPostedBeforeGoingBackDoesNotArriveAfterwards)
{
    AutoConfig wizard(window.get());
    wizard.usageType = AutoConfig::UsageType::Recording;
    wizard.baseWidth = 1600;
    wizard.baseHeight = 900;
    SetHardware(wizard, true);

    // The hardware search only computes: its worker posts its end at once.
    AutoConfigTestPage *page = RunTests(wizard);
    ASSERT_EQ(page->stage, Stage::RecordEncoding);
    page->worker.join();

    page->cleanupPage();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->stage, Stage::RecordEncoding);
    EXPECT_FALSE(page->isComplete());
    EXPECT_EQ(page->ui->stackedWidget->currentIndex(), 0);

    // The next visit runs on its own and ends once.
    page->initializePage();
    ASSERT_TRUE(WaitForEnd(page));
    EXPECT_TRUE(page->isComplete());
    EXPECT_EQ(Summary(page).size(), 5u);
}
} // namespace
