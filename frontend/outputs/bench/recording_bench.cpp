/* Recording with the program itself at 1080p: the built program is started
 * with a user folder whose profile has a 1920x1080 canvas and output at 30
 * frames a second and the simple output's recording (x264 at 2500 kb/s,
 * AAC, Matroska), with --startrecording and its empty default scene; it
 * records for kSeconds and is then closed as with Ctrl+C. The program runs
 * as it is shipped, with its own allocator settings and threads.
 *
 *   Recording1080p/baseline: FFmpeg alone encodes and writes the black
 *                            1920x1080 frames of that time with the same
 *                            encoders and settings.
 *   Recording1080p/program:  the program renders, reads back, converts,
 *                            mixes, encodes and writes while its canvas
 *                            clock runs.
 *
 * Each reports the CPU time (all threads) per second recorded as its time.
 * The program also reports the frames its file kept against the canvas
 * frames of the time the file covers ("kept_pct", 100 when none is lost),
 * the frames in the file ("frames") and the pages it faulted in while
 * recording per canvas frame ("faults_per_frame"). A run whose program does
 * not start, ends badly or leaves no readable 1080p file is an error, not a
 * figure. Run under Xvfb, on two cores kept busy as the stress command keeps
 * them:
 *   taskset -c 0,1 xvfb-run -a vyn-recording-bench --benchmark_repetitions=5
 * with one `taskset -c 0,1 sh -c 'while :; do :; done'` per core beside it. */

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "build_location.hpp"
#include "program_spawn.hpp"
#include "plain_recording.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920, kHeight = 1080, kFps = 30;
constexpr int kSeconds = 10;
constexpr auto kStartLimit = std::chrono::seconds(120);

void Recording_baseline(benchmark::State &state)
{
    plain_recording::Format format;
    format.width = kWidth;
    format.height = kHeight;
    format.fps = kFps;
    format.frames = kSeconds * (int)kFps;
    std::string path = fs::temp_directory_path() / ("vyn-recording-bench-" + std::to_string(getpid()) + ".mkv");
    for (auto _ : state) {
        double before = plain_recording::CpuSeconds();
        if (!plain_recording::Encode(path, format, plain_recording::PaintBlack)) {
            state.SkipWithError("FFmpeg could not encode");
            return;
        }
        state.SetIterationTime((plain_recording::CpuSeconds() - before) / kSeconds);
    }
}

/* A user folder whose profile records 1080p30 with the simple output. */
struct UserFolder {
    fs::path home;

    UserFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "vyn-recording-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        home = pattern;
        fs::path config = home / ".config/Kelbo";
        fs::create_directories(config / "basic/profiles/Untitled");
        fs::create_directories(Recordings());
        std::ofstream(config / "global.ini") << "[General]\nMacOSPermissionsDialogLastShown=1\nConfirmOnExit=false\n"
                                                "[Basic]\nProfile=Untitled\nProfileDir=Untitled\n";
        std::ofstream(config / "basic/profiles/Untitled/basic.ini")
            << "[General]\nName=Untitled\n"
            << "[Video]\nBaseCX=" << kWidth << "\nBaseCY=" << kHeight << "\nOutputCX=" << kWidth
            << "\nOutputCY=" << kHeight << "\nFPSType=0\nFPSCommon=" << kFps << "\n"
            << "[Output]\nMode=Simple\n"
            << "[SimpleOutput]\nFilePath=" << Recordings().string()
            << "\nRecFormat=mkv\nRecQuality=Stream\nStreamEncoder=x264\nRecEncoder=x264\n";
    }
    ~UserFolder()
    {
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    fs::path Recordings() const { return home / "recordings"; }
    fs::path Log() const { return home / "program.log"; }

    /* The one recording, or an empty path. */
    fs::path Recording() const
    {
        std::error_code ec;
        std::vector<fs::path> files;
        for (const auto &entry : fs::directory_iterator(Recordings(), ec))
            files.push_back(entry.path());
        return files.size() == 1 ? files[0] : fs::path();
    }

    /* The next recording starts with no file from before. */
    void Clear() const
    {
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(Recordings(), ec))
            fs::remove(entry.path(), ec);
        fs::remove(Log(), ec);
    }

    bool Logged(const std::string &text) const
    {
        std::ifstream in(Log());
        std::stringstream all;
        all << in.rdbuf();
        return all.str().find(text) != std::string::npos;
    }
};

/* CPU time and faulted-in pages of a process so far. */
struct ProcessUse {
    double cpuSeconds = -1;
    long faults = 0;
};

ProcessUse UseOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    /* The fields after the command name, which may hold spaces. */
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> field;
    std::string f;
    while (fields >> f)
        field.push_back(f);
    /* state is field 3 of the whole line: minflt 10, majflt 12, utime 14,
     * stime 15 */
    if (field.size() < 13)
        return {};
    ProcessUse use;
    use.faults = std::stol(field[10 - 3]) + std::stol(field[12 - 3]);
    use.cpuSeconds = (double)(std::stoll(field[14 - 3]) + std::stoll(field[15 - 3])) / (double)sysconf(_SC_CLK_TCK);
    return use;
}

/* The program, started with the user folder's HOME and its output in the
 * folder's log. */
struct Program {
    pid_t pid = -1;

    bool Start(const UserFolder &folder)
    {
        pid = vyn_test::SpawnWithHome({vyn_test::BesideExecutable(VYN_PROGRAM), "--multi", "--startrecording"},
                                      folder.home, folder.Log().string());
        return pid > 0;
    }

    bool Running()
    {
        int status;
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid > 0;
    }

    /* Closes the program as Ctrl+C does; true when it ended by itself with
     * status 0. */
    bool Interrupt()
    {
        if (pid <= 0)
            return false;
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    ~Program()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

/* The video of a recording: its size, its frames and the canvas time they
 * cover. */
struct RecordedVideo {
    bool ok = false;
    int width = 0, height = 0;
    int frames = 0;
    double seconds = 0;
};

RecordedVideo ReadRecording(const fs::path &path)
{
    RecordedVideo video;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return video;
    int index = avformat_find_stream_info(fmt, nullptr) >= 0
                    ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                    : -1;
    if (index >= 0) {
        AVStream *stream = fmt->streams[index];
        video.width = stream->codecpar->width;
        video.height = stream->codecpar->height;
        int64_t first = INT64_MAX, last = INT64_MIN;
        AVPacket *packet = av_packet_alloc();
        while (av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
                video.frames++;
                first = std::min(first, packet->pts);
                last = std::max(last, packet->pts);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        if (video.frames > 0)
            video.seconds = (double)(last - first) * av_q2d(stream->time_base) + 1.0 / kFps;
        video.ok = video.frames > 0;
    }
    avformat_close_input(&fmt);
    return video;
}

void Recording_program(benchmark::State &state)
{
    UserFolder folder;
    double keptPct = 0, faultsPerFrame = 0;
    int frames = 0;
    for (auto _ : state) {
        folder.Clear();
        Program program;
        if (!program.Start(folder)) {
            state.SkipWithError("the program could not be started");
            break;
        }
        auto start = Clock::now();
        while (!folder.Logged("==== Recording Start") && program.Running() && Clock::now() - start < kStartLimit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!program.Running() || !folder.Logged("==== Recording Start")) {
            state.SkipWithError("the recording did not start");
            break;
        }

        ProcessUse before = UseOf(program.pid);
        auto from = Clock::now();
        std::this_thread::sleep_until(from + std::chrono::seconds(kSeconds));
        ProcessUse after = UseOf(program.pid);
        double recorded = std::chrono::duration<double>(Clock::now() - from).count();
        bool ended = program.Interrupt();

        RecordedVideo video = ReadRecording(folder.Recording());
        if (!ended || before.cpuSeconds < 0 || after.cpuSeconds < 0) {
            state.SkipWithError("the program did not end cleanly");
            break;
        }
        /* The output starts before its first frame: on a busy machine the
         * file may begin a few frames after the log says it started. */
        if (!video.ok || video.width != (int)kWidth || video.height != (int)kHeight || video.seconds < kSeconds - 1) {
            state.SkipWithError("the recording is not a readable 1080p file of the time recorded");
            break;
        }
        state.SetIterationTime((after.cpuSeconds - before.cpuSeconds) / recorded);
        frames = video.frames;
        keptPct = 100.0 * video.frames / (video.seconds * kFps);
        faultsPerFrame = (double)(after.faults - before.faults) / (recorded * kFps);
    }
    state.counters["kept_pct"] = keptPct;
    state.counters["frames"] = frames;
    state.counters["faults_per_frame"] = faultsPerFrame;
}

} // namespace

BENCHMARK(Recording_baseline)
    ->Name("Recording1080p/baseline")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(Recording_program)
    ->Name("Recording1080p/program")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
