/* How the sources of the bundle's modules open their files: on threads of
 * their own, never on the thread that creates or updates them nor on a lock
 * that the audio thread takes, and never a file that is not a regular file;
 * and how media sources go at shutdown. */

#include "collection_sources.hpp"
#include "file_open_watch.hpp"
#include "log_capture.hpp"
#include "media_open_hold.hpp"
#include "output_test_util.hpp"
#include "source_file_wait.hpp"

#include <audio/vyn-audio.h>
#include <core/vyn-transition.h>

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
        EXPECT_TRUE(vyn_test::WaitForSourceFile(source));
        EXPECT_EQ(vyn_source_get_width(source), 0u);
        EXPECT_TRUE(log.Contains(refused, LOG_WARNING));
        vyn_source_release(source);
    }
}

namespace
{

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

    vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
    hold.Begin(slow);
    auto settings = Settings(("{\"local_file\":\"" + slow + "\"}").c_str());
    int held = 0;
    {
        Call update([&] {
            vyn_source_update(opening, settings);
            vyn_test::WaitForSourceFile(opening, vyn_test::kFileWaitMs * 4);
            hold.Finished();
        });
        while (hold.WaitForHeld()) {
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

namespace
{

/* Lets a thread blocked opening the FIFO for reading go on: it reads `text`
 * and the end of the file. */
void WriteToFifo(const std::string &fifo, const std::string &text)
{
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
}

vyn_source_t *Named(const std::vector<vyn_source_t *> &sources, const char *name)
{
    for (vyn_source_t *source : sources)
        if (strcmp(vyn_source_get_name(source), name) == 0)
            return source;
    return nullptr;
}

} // namespace

TEST_F(MediaFiles, ACollectionLoadsWhileItsFilesAreStillOpening)
{
    // Every file of the collection blocks its open until the test lets it
    // go, as a file on a hung network mount or in a stuck FUSE folder does:
    // FFmpeg's opens are held, and the text file is a FIFO without a writer.
    // The load returns at once; each source shows nothing and plays nothing
    // while its file opens, and a file still opening after a few seconds is
    // named in the log. Once let go, every source shows its file.
    TempDir dir;
    const std::string clip = dir.File("clip.mkv"), picture = dir.File("picture.png"), mask = dir.File("mask.png"),
                      text = dir.File("text.txt");
    std::filesystem::copy_file(DataFile("red-blue-green.mkv"), clip);
    const std::string images = std::string(vyn_test::Location("VYN_ENGINE_TEST_DATA_DIR")) + "/images/";
    std::filesystem::copy_file(images + "red-3x2.png", picture);
    std::filesystem::copy_file(images + "mask-red.png", mask);
    ASSERT_EQ(mkfifo(text.c_str(), 0600), 0);
    auto collection = Settings((R"({"sources": [
        {"id": "ffmpeg_source", "name": "Clip", "settings": {"local_file": ")" +
                                clip + R"("}},
        {"id": "vlc_source", "name": "Playlist", "settings": {"playlist": [{"value": ")" +
                                clip + R"("}]}},
        {"id": "image_source", "name": "Picture", "settings": {"file": ")" +
                                picture + R"("}},
        {"id": "slideshow", "name": "Slides", "settings": {"files": [{"value": ")" +
                                picture + R"("}]}},
        {"id": "vyn_stinger_transition", "name": "Sting", "settings": {"path": ")" +
                                clip + R"("}},
        {"id": "color_source", "name": "Masked", "settings": {"width": 8, "height": 8},
         "filters": [{"id": "mask_filter", "name": "Mask", "settings": {"image_path": ")" +
                                mask + R"("}}]},
        {"id": "text_ft2_source", "name": "Text", "settings": {"from_file": true, "text_file": ")" +
                                text + R"("}}
    ]})")
                                   .c_str());
    struct Opening {
        const char *name;
        std::string file;
        bool shows; /* has a size of its own once open */
    } opening[] = {
        {"Clip", clip, true},   {"Playlist", clip, true}, {"Picture", picture, true}, {"Slides", picture, true},
        {"Sting", clip, false}, {"Mask", mask, false},    {"Text", text, true},
    };

    vyn_test::LogCapture log;
    vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
    hold.Begin(dir.path + "/");
    std::vector<vyn_source_t *> sources;
    {
        Call load([&] { collection_sources::LoadHeld(collection, sources); });
        EXPECT_TRUE(load.WaitEnded(kStuck)) << "the collection load waited for a file to open";
        // Let a load that waits go on.
        while (!load.Ended()) {
            hold.End();
            int fd = open(text.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
            load.WaitEnded(std::chrono::milliseconds(10));
        }
    }
    vyn_source_t *masked = Named(sources, "Masked");
    ASSERT_NE(masked, nullptr);
    VYNSourceAutoRelease filter = vyn_source_get_filter_by_name(masked, "Mask");
    ASSERT_NE(filter.Get(), nullptr);
    auto source_of = [&](const Opening &o) {
        return strcmp(o.name, "Mask") == 0 ? filter.Get() : Named(sources, o.name);
    };

    // Six opens through FFmpeg are held at once, and the text's thread
    // waits for a writer.
    EXPECT_TRUE(hold.WaitForHeld(6));
    vyn_source_t *media = Named(sources, "Clip");
    ASSERT_NE(media, nullptr);
    engine_test::SignalRecorder started(vyn_source_get_signal_handler(media), "media_started");
    for (const Opening &o : opening) {
        SCOPED_TRACE(o.name);
        vyn_source_t *source = source_of(o);
        ASSERT_NE(source, nullptr);
        EXPECT_FALSE(vyn_test::WaitForSourceFile(source, 0)) << "the file has opened while it was held";
        EXPECT_EQ(vyn_source_get_width(source), 0u) << "the source shows something before its file opened";
    }
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_OPENING);
    EXPECT_EQ(vyn_source_media_get_duration(media), 0);
    for (const Opening &o : opening) {
        const std::string slow =
            std::string("Source '") + o.name + "': file '" + o.file + "' has not opened after 5 seconds";
        EXPECT_TRUE(log.WaitFor(slow, LOG_WARNING, kStuck)) << slow;
    }
    EXPECT_EQ(started.Count(), 0u) << "the media played before its file opened";

    hold.End();
    WriteToFifo(text, "Hello");
    for (const Opening &o : opening) {
        SCOPED_TRACE(o.name);
        vyn_source_t *source = source_of(o);
        EXPECT_TRUE(vyn_test::WaitForSourceFile(source)) << "the file did not open once let go";
        if (o.shows)
            EXPECT_GT(vyn_source_get_width(source), 0u);
    }
    EXPECT_EQ(vyn_source_get_width(media), 32u);
    EXPECT_EQ(vyn_source_media_get_duration(media), 4000);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_PLAYING);
    EXPECT_EQ(started.Count(), 1u) << "the media did not say it started once its file opened";
    EXPECT_FALSE(hold.TimedOut());
    for (vyn_source_t *source : sources)
        vyn_source_release(source);
}

TEST_F(MediaFiles, TheEngineShutsDownWhileAFileIsStillOpening)
{
    // The program ends while an image's file has not opened (its thread
    // blocked in a read that nothing can interrupt): the shutdown does not
    // wait for it. Let go afterwards, the thread finds its source gone and
    // lets the file go, touching nothing that went with the engine.
    TempDir dir;
    const std::string picture = dir.File("animation.gif");
    std::filesystem::copy_file(DataFile("red-blue-green.gif"), picture);
    vyn_test::FileEventWatch closes(picture, IN_CLOSE_NOWRITE);
    ASSERT_TRUE(closes.Watching());
    vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
    hold.Begin(picture);
    auto settings = Settings(("{\"file\":\"" + picture + "\"}").c_str());
    vyn_source_t *image = nullptr;
    {
        Call create([&] { image = vyn_source_create("image_source", "Picture", settings, nullptr); });
        EXPECT_TRUE(create.WaitEnded(kStuck)) << "the source's creation waited for its file";
        while (!create.Ended()) {
            hold.End();
            create.WaitEnded(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(hold.WaitForHeld());
    vyn_source_release(image);
    {
        Call shutdown([] { vyn_shutdown(); });
        EXPECT_TRUE(shutdown.WaitEnded(kStuck)) << "the shutdown waited for the file to open";
        while (!shutdown.Ended()) {
            hold.End();
            shutdown.WaitEnded(std::chrono::milliseconds(10));
        }
    }
    EXPECT_FALSE(hold.TimedOut());
    hold.End();
    EXPECT_TRUE(closes.WaitFor(kStuck)) << "the open did not end once let go";
}

TEST_F(MediaFiles, ANetworkInputSounds)
{
    // The sound of a network input (here a file: address) reaches the mix
    // as it is read: a file of sound alone and one with a picture.
    for (const char *name : {"sine-1k.flac", "red-blue-sine.mkv"}) {
        SCOPED_TRACE(name);
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_bool(settings, "is_local_file", false);
        vyn_data_set_string(settings, "input", ("file:" + DataFile(name)).c_str());
        VYNSourceAutoRelease media = vyn_source_create("ffmpeg_source", name, settings, nullptr);
        ASSERT_NE(media.Get(), nullptr);
        SoundingTicks ticks(media);
        ASSERT_TRUE(vyn_test::WaitForSourceFile(media));
        EXPECT_TRUE(ticks.WaitFor(10)) << "the input sounded in " << ticks.Count() << " ticks";
    }
}
