/* How the media, image and slide show sources open their files (never on a
 * lock that the audio thread takes, and never a file that can make the
 * opening thread wait without end), and how media sources go at shutdown. */

#include "log_capture.hpp"
#include "output_test_util.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <audio/vyn-audio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

using namespace engine_test;
using namespace output_test;

namespace
{

/* Long enough for anything that is not stuck to end on a busy machine. */
constexpr auto kStuck = std::chrono::seconds(30);

class MediaFiles : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        struct vyn_audio_info2 audio = {48000, SPEAKERS_STEREO, 0, false};
        ASSERT_TRUE(vyn_reset_audio2(&audio));
        vyn_module_failure_info failures{};
        vyn_load_all_modules2(&failures);
        vyn_module_failure_info_free(&failures);
    }

    static std::string DataFile(const char *name)
    {
        return std::string(vyn_test::Location("VYN_ENGINE_TEST_DATA_DIR")) + "/media/" + name;
    }
};

/* Runs `work` on a thread of its own, and tells whether it has ended. */
class Call
{
public:
    explicit Call(std::function<void()> work)
        : thread([this, work = std::move(work)] {
              work();
              std::lock_guard lock(mutex);
              ended = true;
              cv.notify_all();
          })
    {
    }
    ~Call() { thread.join(); }

    bool WaitEnded(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return ended; });
    }
    bool Ended()
    {
        std::lock_guard lock(mutex);
        return ended;
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    std::thread thread;
};

} // namespace

TEST_F(MediaFiles, AFileThatIsNotARegularFileIsRefusedWithoutWaitingForIt)
{
    // A FIFO named as a source's file (left there by a tool, or a
    // collection pointing at one): opening it waits for a writer that never
    // comes, so a collection that holds such a source never finished loading.
    TempDir dir;
    const std::string fifo = dir.File("pipe.mp4");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string list = "[{\"value\":\"" + fifo + "\"}]";
    struct Case {
        const char *type;
        std::string settings;
    } cases[] = {
        {"ffmpeg_source", "{\"local_file\":\"" + fifo + "\"}"},
        {"vlc_source", "{\"playlist\":" + list + "}"},
        {"image_source", "{\"file\":\"" + fifo + "\"}"},
        {"slideshow", "{\"files\":" + list + "}"},
    };
    const std::string refused = "Media file '" + fifo + "' is not a regular file: it is not opened";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        vyn_test::LogCapture log;
        auto settings = Settings(c.settings.c_str());
        vyn_source_t *source = nullptr;
        {
            // A name of its own: the audio thread may still hold the last
            // case's source for a tick.
            Call create([&] { source = vyn_source_create(c.type, c.type, settings, nullptr); });
            const bool returned = create.WaitEnded(kStuck);
            EXPECT_TRUE(returned) << "the source's creation waited for the FIFO";
            // Let a creation that waits go on: every open of the FIFO finds a
            // writer, which leaves at once.
            while (!create.Ended()) {
                int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    close(fd);
                create.WaitEnded(std::chrono::milliseconds(10));
            }
        }
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(vyn_source_get_width(source), 0u);
        EXPECT_TRUE(log.Contains(refused, LOG_WARNING));
        vyn_source_release(source);
    }
}

namespace
{

/* Holds every open of one file inside FFmpeg until the test lets it go on,
 * as a slow file (on a network share, say) holds the thread that opens it.
 * FFmpeg reports each open on its log just before it opens the file. It
 * lives as long as the program: FFmpeg may call it on any thread. */
class OpenHold
{
public:
    static OpenHold &Get()
    {
        static OpenHold hold;
        return hold;
    }

    void Begin(const std::string &file)
    {
        {
            std::lock_guard lock(mutex);
            path = file;
            holding = finished = false;
        }
        av_log_set_callback(&OpenHold::Callback);
    }
    /* Lets every open go on from now on. */
    void End()
    {
        av_log_set_callback(av_log_default_callback);
        std::lock_guard lock(mutex);
        path.clear();
        holding = false;
        cv.notify_all();
    }
    /* The call that opens the file has returned. */
    void Finished()
    {
        std::lock_guard lock(mutex);
        finished = true;
        cv.notify_all();
    }
    /* True once an open is held; false once the call has returned. */
    bool WaitForHeldOpen()
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, kStuck, [&] { return holding || finished; });
        return holding;
    }
    void Release()
    {
        std::lock_guard lock(mutex);
        holding = false;
        cv.notify_all();
    }

private:
    static void Callback(void *, int, const char *format, va_list args)
    {
        if (strcmp(format, "Opening '%s' for %s\n") != 0)
            return;
        va_list copy;
        va_copy(copy, args);
        const std::string url = va_arg(copy, const char *);
        va_end(copy);
        OpenHold &self = Get();
        std::unique_lock lock(self.mutex);
        if (self.path.empty() || url != self.path)
            return;
        self.holding = true;
        self.cv.notify_all();
        self.cv.wait(lock, [&] { return !self.holding; });
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::string path;
    bool holding = false;
    bool finished = false;
};

/* Counts the audio thread's ticks in which a source sounded. */
class SoundingTicks
{
public:
    explicit SoundingTicks(vyn_source_t *source) : meter(vyn_volmeter_create(VYN_FADER_LOG))
    {
        vyn_volmeter_attach_source(meter, source);
        vyn_volmeter_add_callback(meter, Callback, this);
    }
    ~SoundingTicks()
    {
        vyn_volmeter_remove_callback(meter, Callback, this);
        vyn_volmeter_destroy(meter);
    }
    int Count()
    {
        std::lock_guard lock(mutex);
        return count;
    }
    bool WaitFor(int at_least)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, kStuck, [&] { return count >= at_least; });
    }

private:
    static void Callback(void *param, const float magnitude[MAX_AUDIO_CHANNELS], const float *, const float *)
    {
        auto *self = static_cast<SoundingTicks *>(param);
        if (!(magnitude[0] > -40.0f))
            return;
        std::lock_guard lock(self->mutex);
        self->count++;
        self->cv.notify_all();
    }

    vyn_volmeter_t *meter;
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
};

} // namespace

TEST_F(MediaFiles, OpeningAFileLeavesTheOtherSourcesSounding)
{
    // "Playing" loops its sine while "Opening" switches to a file that opens
    // slowly: every open of the file is held in turn, and meanwhile the
    // audio thread goes on mixing, "Playing" sounding in it.
    TempDir dir;
    const std::string slow = dir.File("slow.mkv");
    std::filesystem::copy_file(DataFile("red-blue-sine.mkv"), slow);
    auto looping = Settings(("{\"local_file\":\"" + DataFile("sine-1k.flac") + "\",\"looping\":true}").c_str());
    vyn_source_t *playing = vyn_source_create("ffmpeg_source", "Playing", looping, nullptr);
    vyn_source_t *opening = vyn_source_create("ffmpeg_source", "Opening", looping, nullptr);
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(opening, nullptr);
    SoundingTicks ticks(playing);
    ASSERT_TRUE(ticks.WaitFor(1)) << "the source never sounded";

    OpenHold &hold = OpenHold::Get();
    hold.Begin(slow);
    auto settings = Settings(("{\"local_file\":\"" + slow + "\"}").c_str());
    int held = 0;
    {
        Call update([&] {
            vyn_source_update(opening, settings);
            hold.Finished();
        });
        while (hold.WaitForHeldOpen()) {
            held++;
            EXPECT_TRUE(ticks.WaitFor(ticks.Count() + 5)) << "open " << held << " of the file held up the audio thread";
            hold.Release();
        }
        hold.End();
    }
    EXPECT_GT(held, 0) << "no open of the file was seen";
    EXPECT_EQ(vyn_source_media_get_duration(opening), 2000) << "the file was not opened";
    vyn_source_release(opening);
    vyn_source_release(playing);
}

TEST_F(MediaFiles, MediaSourcesLetGoWhileTheAudioThreadMixesThemAreGoneAtShutdown)
{
    // Eight media sources in the program; the audio thread is slow with a
    // tick (a busy machine) while the program lets go of everything and shuts
    // the engine down. The tick's references go with the audio thread, before
    // the engine looks for sources still referenced and unloads the modules.
    auto looping = Settings(("{\"local_file\":\"" + DataFile("sine-1k.flac") + "\",\"looping\":true}").c_str());
    vyn_scene_t *scene = vyn_scene_create("Program");
    std::vector<vyn_source_t *> media;
    for (int i = 0; i < 8; i++) {
        media.push_back(vyn_source_create("ffmpeg_source", ("Media " + std::to_string(i)).c_str(), looping, nullptr));
        vyn_scene_add(scene, media.back());
    }
    vyn_set_output_source(0, vyn_scene_get_source(scene));
    vyn_test::LogCapture log;
    {
        AudioThreadHold slow(media[0], std::chrono::milliseconds(3000));
        ASSERT_TRUE(slow.Hold());
        vyn_set_output_source(0, nullptr);
        vyn_scene_release(scene);
        for (vyn_source_t *source : media)
            vyn_source_release(source);
        Call shutdown([] { vyn_shutdown(); });
        EXPECT_TRUE(shutdown.WaitEnded(kStuck));
    }
    for (const auto &[level, line] : log.Lines())
        EXPECT_EQ(line.find("is still referenced"), std::string::npos) << line;
}
