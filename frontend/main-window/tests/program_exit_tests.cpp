// The program ends cleanly: while an engine plug-in's thread keeps calling
// the front end and the plug-in joins that thread when it is unloaded, after
// the event loop has ended; whatever asks it to end while it records; and
// when it ends to start again.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "process_until.hpp"
#include "program_run.hpp"
#include "test_home.hpp"

using vyn_test::BundleExecutable;
using vyn_test::ProgramRun;

TEST(ProgramExit, APluginThreadBlockedInAFrontEndCallDoesNotHoldUpTheExit)
{
    ProgramRun run;
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\n");
    run.extraEnvironment.insert("VYN_PLUGINS_PATH", vyn_test::Location("VYN_FRONTEND_TEST_MODULES_DIR"));
    run.extraEnvironment.insert("VYN_PLUGINS_DATA_PATH", run.home.path() + "/module-data");
    run.Start(BundleExecutable(), {"--multi"});

    QString output;
    ASSERT_TRUE(run.WaitForOutput("==== Startup complete", output)) << output.toStdString();
    ASSERT_TRUE(output.contains("vyn-test-joining")) << "the module was loaded\n" << output.toStdString();

    kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    ASSERT_TRUE(run.Finish(output, 60000)) << "the exit hangs\n" << output.toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_TRUE(output.contains("vyn-test-joining: thread joined after ")) << output.toStdString();
    EXPECT_TRUE(output.contains("Number of memory leaks: ")) << output.toStdString();
}

namespace
{

// How the program is asked to end while it records.
struct EndRequest {
    const char *name;
    // Sent one after another; each after the first once the program has
    // asked whether to exit.
    std::vector<int> sent;
};

const EndRequest endRequests[] = {
    // A session's logout, `kill`, a service manager, a container's stop.
    {"SIGTERM", {SIGTERM}},
    // The terminal the program runs in is closed.
    {"SIGHUP", {SIGHUP}},
    // Ctrl+C asks whether to exit, as closing the window does; Ctrl+C again
    // answers Yes.
    {"TwoSIGINTs", {SIGINT, SIGINT}},
};

class ProgramEndRequest : public testing::TestWithParam<EndRequest>
{
};

// The file opens with its length known, and every video frame it shows
// decodes, the last one at the end of that length. Empty when it does; what
// failed otherwise.
std::string PlaysToItsEnd(const std::string &path)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0)
        return "the file does not open";
    std::unique_ptr<AVFormatContext *, void (*)(AVFormatContext **)> closeFormat(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return "no stream information";
    if (format->duration <= 0)
        return "no duration";
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return "no video";
    AVStream *stream = format->streams[index];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return "no decoder";
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> context(
        avcodec_alloc_context3(codec), [](AVCodecContext *c) { avcodec_free_context(&c); });
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0 ||
        avcodec_open2(context.get(), codec, nullptr) < 0)
        return "the decoder does not open";

    std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(av_packet_alloc(), [](AVPacket *p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame *)> frame(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    int packets = 0, frames = 0;
    int64_t lastEnd = INT64_MIN;
    auto receive = [&]() -> std::string {
        int ret;
        while ((ret = avcodec_receive_frame(context.get(), frame.get())) >= 0) {
            frames++;
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
                lastEnd = std::max(lastEnd, frame->best_effort_timestamp + frame->pkt_duration);
            av_frame_unref(frame.get());
        }
        return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? "" : "a frame does not decode";
    };
    int ret;
    while ((ret = av_read_frame(format, packet.get())) >= 0) {
        if (packet->stream_index == index) {
            // A frame past the end the file gives its track is not shown.
            if (!(packet->flags & AV_PKT_FLAG_DISCARD))
                packets++;
            if (avcodec_send_packet(context.get(), packet.get()) < 0)
                return "packet " + std::to_string(packets) + " does not decode";
            if (std::string failed = receive(); !failed.empty())
                return failed;
        }
        av_packet_unref(packet.get());
    }
    if (ret != AVERROR_EOF)
        return "reading stops before the end: " + std::to_string(ret);
    avcodec_send_packet(context.get(), nullptr);
    if (std::string failed = receive(); !failed.empty())
        return failed;
    if (packets < 2 || frames != packets || lastEnd == INT64_MIN)
        return std::to_string(frames) + " of " + std::to_string(packets) + " frames decoded";

    // The last frame ends where the file says it does, to within a frame.
    const double end =
        double(lastEnd - (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time)) * av_q2d(stream->time_base);
    const double duration = double(format->duration) / AV_TIME_BASE;
    const double frameTime = av_q2d(av_inv_q(stream->avg_frame_rate));
    if (std::abs(end - duration) > 2 * frameTime)
        return "the frames end at " + std::to_string(end) + " s of " + std::to_string(duration) + " s";
    return "";
}

std::string OneFileIn(const std::filesystem::path &folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
        files.push_back(entry.path().string());
    return files.size() == 1 ? files[0] : std::string();
}

} // namespace

// Whatever way the program is asked to end while it records, it ends
// through its normal shutdown: the recording is stopped and its file
// finished, the collection saved, the shutdown logged, and the exit status
// says all went well.
TEST_P(ProgramEndRequest, TheRecordingIsFinishedAndTheProgramExitsCleanly)
{
    const EndRequest &request = GetParam();
    namespace fs = std::filesystem;

    ProgramRun run;
    const fs::path recordings = run.home.path().toStdString() + "/recordings";
    fs::create_directories(recordings);
    run.WriteGlobalIni(
        "[General]\nMacOSPermissionsDialogLastShown=1\n[Basic]\nProfile=Untitled\nProfileDir=Untitled\n");
    fs::create_directories(run.UserFolder() / "basic/profiles/Untitled");
    std::ofstream(run.UserFolder() / "basic/profiles/Untitled/basic.ini")
        << "[General]\nName=Untitled\n[Video]\nBaseCX=320\nBaseCY=180\nOutputCX=320\nOutputCY=180\n"
        << "[Output]\nMode=Simple\n[SimpleOutput]\nFilePath=" << recordings.string() << "\nRecFormat=mp4\n";
    run.Start(BundleExecutable(), {"--multi", "--startrecording"});

    QString output;
    ASSERT_TRUE(run.WaitForOutput("==== Recording Start", output, 120000)) << output.toStdString();
    // A few frames are in the file.
    std::string file;
    QElapsedTimer waited;
    waited.start();
    while ((file = OneFileIn(recordings)).empty() || fs::file_size(file) < 16 * 1024) {
        ASSERT_LT(waited.elapsed(), 120000) << "nothing recorded\n" << output.toStdString();
        ASSERT_EQ(run.process.state(), QProcess::Running) << output.toStdString();
        run.process.waitForReadyRead(50);
        output += run.Output();
    }
    // Only the shutdown writes the collection from here on.
    const fs::path collection = run.UserFolder() / "basic/scenes/Untitled.json";
    fs::remove(collection);

    const pid_t pid = static_cast<pid_t>(run.process.processId());
    for (size_t i = 0; i < request.sent.size(); i++) {
        if (i > 0)
            ASSERT_TRUE(run.WaitForOutput("Exit requested while outputs are active: asking whether to exit", output))
                << output.toStdString();
        kill(pid, request.sent[i]);
    }
    ASSERT_TRUE(run.Finish(output, 120000)) << "the program is still running\n" << output.toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(run.process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("==== Shutting down =====")) << output.toStdString();
    EXPECT_TRUE(output.contains("Number of memory leaks: 0")) << output.toStdString();
    EXPECT_TRUE(fs::exists(collection)) << "the collection was saved";

    ASSERT_EQ(OneFileIn(recordings), file);
    EXPECT_EQ(PlaysToItsEnd(file), "") << file;
}

INSTANTIATE_TEST_SUITE_P(ProgramExit, ProgramEndRequest, testing::ValuesIn(endRequests),
                         [](const testing::TestParamInfo<EndRequest> &info) { return std::string(info.param.name); });

// Started with nohup (SIGHUP ignored), the program outlives its terminal as
// asked: only the SIGTERM that follows the SIGHUP ends it.
TEST(ProgramExit, StartedWithNohupItOutlivesItsTerminal)
{
    ProgramRun run;
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\n");
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &before);
    run.Start(BundleExecutable(), {"--multi"});
    sigaction(SIGHUP, &before, nullptr);

    QString output;
    ASSERT_TRUE(run.WaitForOutput("==== Startup complete", output)) << output.toStdString();
    const pid_t pid = static_cast<pid_t>(run.process.processId());
    kill(pid, SIGHUP);
    kill(pid, SIGTERM);
    ASSERT_TRUE(run.Finish(output, 60000)) << output.toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_FALSE(output.contains("SIGHUP received")) << output.toStdString();
    EXPECT_TRUE(output.contains("SIGTERM received: ending the program without asking")) << output.toStdString();
}

namespace
{

// The text of the log file of the run whose log holds `marker`; empty when
// there is none yet.
std::string LogWith(const std::filesystem::path &logs, const std::string &marker)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(logs, ec)) {
        std::ifstream file(entry.path());
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.find(marker) != std::string::npos)
            return text;
    }
    return "";
}

} // namespace

// Asked whether to start again (here after switching to a profile whose
// audio needs it) and answered Yes, the program starts again with the
// arguments it was given and nothing else: not its own path among them.
TEST(ProgramRestart, TheNewProcessIsGivenTheArgumentsAlone)
{
    namespace fs = std::filesystem;
    ProgramRun run;
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\n[Basic]\nProfile=First\nProfileDir=First\n");
    // Switching from one to the other needs a restart: their sample rates
    // differ.
    for (const auto &[name, rate] : {std::pair{"First", 48000}, std::pair{"Restarted", 44100}}) {
        fs::create_directories(run.UserFolder() / "basic/profiles" / name);
        std::ofstream(run.UserFolder() / "basic/profiles" / name / "basic.ini")
            << "[General]\nName=" << name << "\n[Audio]\nSampleRate=" << rate << "\n";
    }
    run.extraEnvironment.insert("VYN_PLUGINS_PATH", vyn_test::Location("VYN_FRONTEND_RESTART_MODULE_DIR"));
    run.extraEnvironment.insert("VYN_PLUGINS_DATA_PATH", run.home.path() + "/module-data");
    run.Start(BundleExecutable(), {"--multi", "--disable-updater"});

    QString output;
    ASSERT_TRUE(run.Finish(output, 120000)) << "the first run did not end\n" << output.toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(run.process.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("Switched to profile 'Restarted'")) << output.toStdString();

    // The new process runs on its own; its log says when it has ended.
    const std::string restartedLine = "vyn-test-restart: restarted as process ";
    std::string log;
    vyn_test::ProcessUntil(
        [&] {
            log = LogWith(run.UserFolder() / "logs", restartedLine);
            return log.find("Number of memory leaks: ") != std::string::npos;
        },
        120000);
    if (size_t at = log.find(restartedLine);
        at != std::string::npos && log.find("Number of memory leaks: ") == std::string::npos) {
        // It hangs: it is ended, not left behind.
        kill(static_cast<pid_t>(std::stol(log.substr(at + restartedLine.size()))), SIGKILL);
    }
    ASSERT_NE(log.find(restartedLine), std::string::npos) << "the program did not start again";
    EXPECT_NE(log.find(": Command Line Arguments: --multi --disable-updater\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Number of memory leaks: "), std::string::npos) << log;
}
