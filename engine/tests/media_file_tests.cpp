/* How the sources of the bundle's modules open their files: on threads of
 * the modules, never on the thread that creates or updates them nor on a
 * lock that the audio thread takes, a bounded number at once and one at a
 * time for each source, and never a file that is not a regular file; how
 * the missing-files check looks them up; and how media sources go at
 * shutdown. */

#include "collection_sources.hpp"
#include "file_open_watch.hpp"
#include "log_capture.hpp"
#include "media_open_hold.hpp"
#include "output_test_util.hpp"
#include "source_file_wait.hpp"

#include <audio/vyn-audio.h>
#include <core/vyn-test.h>
#include <core/vyn-transition.h>
#include <modules/synthetic/file_threads.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

TEST_F(MediaFiles, AKernelFileIsRefusedAsAMediaFile)
{
    // The kernel's files call themselves regular, yet FFmpeg's blocking
    // reads of some wait for ever (/proc/kmsg), and others hold the
    // process's secrets: no picture or film opens one.
    const std::string file = "/proc/self/environ";
    const std::string list = "[{\"value\":\"" + file + "\"}]";
    struct Case {
        const char *type;
        std::string settings;
    } cases[] = {
        {"ffmpeg_source", "{\"local_file\":\"" + file + "\"}"},
        {"vlc_source", "{\"playlist\":" + list + "}"},
        {"image_source", "{\"file\":\"" + file + "\"}"},
        {"slideshow", "{\"files\":" + list + "}"},
    };
    const std::string refused = "Media file '" + file + "' is not a regular file: it is not opened";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        vyn_test::LogCapture log;
        VYNSourceAutoRelease source = vyn_source_create(c.type, c.type, Settings(c.settings.c_str()), nullptr);
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(vyn_test::WaitForSourceFile(source));
        EXPECT_EQ(vyn_source_get_width(source), 0u);
        EXPECT_TRUE(log.Contains(refused, LOG_WARNING)) << refused;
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
    // FFmpeg's opens are held, and so is the read of the text file.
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
    std::ofstream(text) << "Hello";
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

    // Six opens through FFmpeg and the text's read are held at once.
    EXPECT_TRUE(hold.WaitForHeld(7));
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

namespace
{

/* The threads of this process. */
size_t ThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        count++;
    return count;
}

/* The resident size of this process, in bytes. */
size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (size_t)sysconf(_SC_PAGESIZE);
}

std::string ImageFile(const char *name)
{
    return std::string(vyn_test::Location("VYN_ENGINE_TEST_DATA_DIR")) + "/images/" + name;
}

std::string TextFileSettings(const std::string &path, uint32_t color = 0xFFFFFFFF)
{
    return "{\"from_file\": true, \"text_file\": \"" + path + "\", \"color1\": " + std::to_string(color) +
           ", \"font\": {\"face\": \"Sans Serif\", \"size\": 32}}";
}

/* A collection's sources as the program loads them, with the missing files
 * that its check gathers on the way. */
struct LoadedCollection {
    std::vector<vyn_source_t *> sources;
    vyn_missing_files_t *files = vyn_missing_files_create();

    ~LoadedCollection()
    {
        vyn_missing_files_destroy(files);
        for (vyn_source_t *source : sources)
            vyn_source_release(source);
    }

    /* Whether the load returned in time; one that waits is let go. */
    bool Load(vyn_data_t *collection, vyn_test::MediaOpenHold &hold)
    {
        Call load([&] {
            VYNDataArrayAutoRelease array = vyn_data_get_array(collection, "sources");
            vyn_load_sources(
                array,
                [](void *param, vyn_source_t *source) {
                    auto *loaded = static_cast<LoadedCollection *>(param);
                    loaded->sources.push_back(vyn_source_get_ref(source));
                    vyn_missing_files_t *own = vyn_source_get_missing_files(source);
                    vyn_missing_files_append(loaded->files, own);
                    vyn_missing_files_destroy(own);
                },
                this);
        });
        const bool returned = load.WaitEnded(kStuck);
        while (!load.Ended()) {
            hold.End();
            load.WaitEnded(std::chrono::milliseconds(10));
        }
        return returned;
    }
};

} // namespace

TEST_F(MediaFiles, AnUpdateStormOnSourcesWhoseFilesBlockKeepsTheThreadsBounded)
{
    // Twenty text and twenty image sources name files on a mount that hung
    // (their reads and opens are held). Each is updated fifty times, as a
    // dragged colour slider or a script that animates one does; every tenth
    // update names the other of two files. Each module opens a bounded
    // number of files at once, however many sources and updates there are,
    // and once let go, every source shows what its last update named.
    TempDir dir;
    constexpr int kSources = 20, kUpdates = 50;
    const std::string wide = "Wide, wider, widest";
    auto file_of = [&](const char *kind, int source, int update) {
        const bool second = (update + 1) / 10 % 2 == 1;
        return dir.File(std::string(kind) + "-" + std::to_string(source) + (second ? "-b" : "-a") +
                        (kind[0] == 't' ? ".txt" : ".png"));
    };
    for (int i = 0; i < kSources; i++) {
        std::ofstream(file_of("text", i, 0)) << "A";
        std::ofstream(file_of("text", i, kUpdates - 1)) << wide;
        std::filesystem::copy_file(ImageFile("red-3x2.png"), file_of("picture", i, 0));
        std::filesystem::copy_file(ImageFile("mask-red.png"), file_of("picture", i, kUpdates - 1));
    }
    ASSERT_NE(file_of("text", 0, 0), file_of("text", 0, kUpdates - 1));

    vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
    hold.Begin(dir.path + "/");
    const size_t before = ThreadCount();
    std::vector<VYNSourceAutoRelease> texts, pictures;
    for (int i = 0; i < kSources; i++) {
        texts.emplace_back(vyn_source_create("text_ft2_source", ("Text " + std::to_string(i)).c_str(),
                                             Settings(TextFileSettings(file_of("text", i, 0)).c_str()), nullptr));
        pictures.emplace_back(vyn_source_create("image_source", ("Picture " + std::to_string(i)).c_str(),
                                                Settings(("{\"file\": \"" + file_of("picture", i, 0) + "\"}").c_str()),
                                                nullptr));
    }
    // A picture set to unload while it is not shown opens at the next
    // update that keeps it, the last one among them.
    for (int update = 0; update < kUpdates; update++) {
        for (int i = 0; i < kSources; i++) {
            vyn_source_update(texts[i],
                              Settings(TextFileSettings(file_of("text", i, update), 0xFF000000 | update).c_str()));
            vyn_source_update(pictures[i], Settings(("{\"file\": \"" + file_of("picture", i, update) +
                                                     "\", \"unload\": " + (update % 2 ? "false" : "true") + "}")
                                                        .c_str()));
        }
    }
    // Every thread the two modules give the files of a mount is stuck in
    // one now.
    ASSERT_TRUE(hold.WaitForHeld(2 * synthetic::kThreadsPerMount));
    const size_t during = ThreadCount();
    EXPECT_LE(during, before + 2 * synthetic::kFileThreads + 2)
        << (during - before) << " threads for " << 2 * kSources << " sources updated " << kUpdates << " times";

    hold.End();
    VYNSourceAutoRelease reference = vyn_source_create(
        "text_ft2_source", "Reference",
        Settings(("{\"text\": \"" + wide + "\", \"font\": {\"face\": \"Sans Serif\", \"size\": 32}}").c_str()),
        nullptr);
    ASSERT_GT(vyn_source_get_width(reference), 0u);
    for (int i = 0; i < kSources; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(vyn_test::WaitForSourceFile(texts[i]));
        EXPECT_EQ(vyn_source_get_width(texts[i]), vyn_source_get_width(reference));
        EXPECT_TRUE(vyn_test::WaitForSourceFile(pictures[i]));
        EXPECT_EQ(vyn_source_get_width(pictures[i]), 4u) << "the picture of an earlier update shows";
    }
    EXPECT_FALSE(hold.TimedOut());
}

TEST_F(MediaFiles, AnUpdateThatLeavesTheFileAsItIsOpensNothing)
{
    // A source of each type that opens a file is updated in everything but
    // its file, as a dragged slider or a script that animates it does: its
    // file, opened once when the source was made, is not opened again.
    TempDir dir;
    const std::string picture = dir.File("picture.png"), text = dir.File("text.txt"), clip = dir.File("clip.mkv");
    std::filesystem::copy_file(ImageFile("red-3x2.png"), picture);
    std::filesystem::copy_file(DataFile("red-blue-green.mkv"), clip);
    std::ofstream(text) << "Text";
    const std::string pictures = "[{\"value\": \"" + picture + "\"}]", clips = "[{\"value\": \"" + clip + "\"}]";
    struct Case {
        const char *type;
        std::string file;
        std::function<std::string(int)> settings; /* of the update numbered */
        bool is_private;
    } cases[] = {
        {"text_ft2_source", text, [&](int n) { return TextFileSettings(text, 0xFF000000 | (uint32_t)n); }, false},
        // An image's other setting (unload) opens or lets go of its file:
        // its properties window applies the same settings again.
        {"image_source", picture, [&](int) { return "{\"file\": \"" + picture + "\", \"unload\": false}"; }, false},
        {"mask_filter", picture,
         [&](int n) { return "{\"image_path\": \"" + picture + "\", \"color\": " + std::to_string(n) + "}"; }, true},
        {"vyn_stinger_transition", clip,
         [&](int n) { return "{\"path\": \"" + clip + "\", \"transition_point\": " + std::to_string(100 + n) + "}"; },
         true},
        {"slideshow", picture,
         [&](int n) { return "{\"files\": " + pictures + ", \"slide_time\": " + std::to_string(1000 + n) + "}"; },
         false},
        {"vlc_source", clip,
         [&](int n) { return "{\"playlist\": " + clips + ", \"loop\": " + (n % 2 ? "true" : "false") + "}"; }, false},
        {"ffmpeg_source", clip,
         [&](int n) { return "{\"local_file\": \"" + clip + "\", \"looping\": " + (n % 2 ? "true" : "false") + "}"; },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        auto settings = Settings(c.settings(0).c_str());
        VYNSourceAutoRelease source = c.is_private ? vyn_source_create_private(c.type, c.type, settings)
                                                   : vyn_source_create(c.type, c.type, settings, nullptr);
        ASSERT_TRUE(vyn_test::WaitForSourceFile(source));
        vyn_test::FileEventWatch opens(c.file, IN_OPEN);
        ASSERT_TRUE(opens.Watching());
        for (int n = 1; n <= 20; n++)
            vyn_source_update(source, Settings(c.settings(n).c_str()));
        EXPECT_TRUE(vyn_test::WaitForSourceFile(source));
        EXPECT_FALSE(opens.Happened()) << "an update that left the file as it was opened it again";
    }
}

TEST_F(MediaFiles, AnOpenSupersededWhileItsFileBlocksReadsNothingOnceLetGo)
{
    // A source's file is on a mount that hung; the source is then pointed at
    // another file, which opens once the first open has ended. When the
    // first file comes back, its open, useless now, reads nothing of it.
    const std::string media = std::string(vyn_test::Location("VYN_ENGINE_TEST_DATA_DIR")) + "/media/";
    struct Case {
        const char *type;
        std::string blocked, next; /* copied from */
        const char *suffix;
        std::function<std::string(const std::string &)> settings;
        uint32_t width; /* of the next file */
    } cases[] = {
        {"image_source", ImageFile("red-3x2.png"), ImageFile("mask-red.png"), ".png",
         [](const std::string &file) { return "{\"file\": \"" + file + "\"}"; }, 4},
        {"ffmpeg_source", media + "red-blue-sine.mkv", media + "red-blue-green.mkv", ".mkv",
         [](const std::string &file) { return "{\"local_file\": \"" + file + "\"}"; }, 32},
        {"text_ft2_source", "", "", ".txt", [](const std::string &file) { return TextFileSettings(file); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        TempDir dir;
        const std::string blocked = dir.File(std::string("blocked") + c.suffix),
                          next = dir.File(std::string("next") + c.suffix);
        if (c.blocked.empty()) {
            std::ofstream(blocked) << "Blocked";
            std::ofstream(next) << "Next";
        } else {
            std::filesystem::copy_file(c.blocked, blocked);
            std::filesystem::copy_file(c.next, next);
        }
        vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
        hold.Begin(blocked);
        vyn_test::FileEventWatch reads(blocked, IN_ACCESS);
        ASSERT_TRUE(reads.Watching());
        vyn_source_t *source = vyn_source_create(c.type, c.type, Settings(c.settings(blocked).c_str()), nullptr);
        ASSERT_TRUE(hold.WaitForHeld());
        vyn_source_update(source, Settings(c.settings(next).c_str()));
        EXPECT_FALSE(vyn_test::WaitForSourceFile(source, 0)) << "the next file opened while the first held its open";
        hold.End();
        EXPECT_TRUE(vyn_test::WaitForSourceFile(source));
        if (c.width)
            EXPECT_EQ(vyn_source_get_width(source), c.width);
        else
            EXPECT_GT(vyn_source_get_width(source), 0u);
        EXPECT_FALSE(reads.Happened()) << "the superseded open read its file";
        EXPECT_FALSE(hold.TimedOut());
        vyn_source_release(source);
    }
}

TEST_F(MediaFiles, AnOpenWithoutAThreadIsLoggedAndALaterRequestOpens)
{
    // No thread can be started (the process is at its limit) when a source
    // asks to open its file: the log says so, the source is not left
    // opening for good, and once threads start again, playing the media or
    // updating the text opens the same file. The two types live in modules
    // of their own, each with its own threads.
    const std::string clip = DataFile("red-blue-green.mkv");
    TempDir dir;
    const std::string text = dir.File("text.txt");
    std::ofstream(text) << "Text";
    vyn_test::LogCapture log;
    vyn_test_set_fail(VYN_TEST_FAIL_FILE_THREAD, true);
    VYNSourceAutoRelease media =
        vyn_source_create("ffmpeg_source", "Clip", Settings(("{\"local_file\": \"" + clip + "\"}").c_str()), nullptr);
    VYNSourceAutoRelease words =
        vyn_source_create("text_ft2_source", "Words", Settings(TextFileSettings(text).c_str()), nullptr);
    for (const char *name : {"Clip", "Words"})
        EXPECT_TRUE(log.Contains(std::string("Source '") + name + "': no thread could be started to open its file",
                                 LOG_WARNING))
            << name;
    EXPECT_TRUE(vyn_test::WaitForSourceFile(media, 0)) << "an open that never started is still pending";
    EXPECT_TRUE(vyn_test::WaitForSourceFile(words, 0)) << "an open that never started is still pending";
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_STOPPED);
    EXPECT_EQ(vyn_source_get_width(words), 0u);

    vyn_test_set_fail(VYN_TEST_FAIL_FILE_THREAD, false);
    engine_test::SignalRecorder started(vyn_source_get_signal_handler(media), "media_started");
    vyn_source_media_play_pause(media, false);
    vyn_source_update(words, Settings(TextFileSettings(text).c_str()));
    EXPECT_TRUE(vyn_test::WaitForSourceFile(media));
    EXPECT_TRUE(vyn_test::WaitForSourceFile(words));
    EXPECT_EQ(vyn_source_media_get_duration(media), 4000) << "playing did not open the file";
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_PLAYING);
    EXPECT_EQ(started.Count(), 1u);
    EXPECT_GT(vyn_source_get_width(words), 0u) << "the update did not read the file";
}

TEST_F(MediaFiles, ASourceLetGoWhileItsOpenEndsGoesOnTheThreadThatLetItGo)
{
    // A media source opens its file, to play it once open; the program lets
    // go of the source just as the open ends and the source says it started.
    // The source goes where the program let go of it, or where the engine
    // let go of it last (its "destroy" signal and its hotkeys' removal run
    // there), never on the thread that opened the file.
    const std::string clip = DataFile("red-blue-green.mkv");
    vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
    hold.Begin(clip);
    vyn_source_t *media =
        vyn_source_create("ffmpeg_source", "Clip", Settings(("{\"local_file\": \"" + clip + "\"}").c_str()), nullptr);
    ASSERT_TRUE(hold.WaitForHeld());

    struct Started {
        std::mutex mutex;
        std::condition_variable cv;
        bool inside = false, let_go = false;
        std::thread::id opener;
    } started;
    VYNSignal on_started(
        vyn_source_get_signal_handler(media), "media_started",
        [](void *param, calldata_t *) {
            auto *s = static_cast<Started *>(param);
            std::unique_lock lock(s->mutex);
            s->inside = true;
            s->opener = std::this_thread::get_id();
            s->cv.notify_all();
            s->cv.wait_for(lock, kStuck, [&] { return s->let_go; });
        },
        &started);
    engine_test::SignalRecorder destroyed(vyn_source_get_signal_handler(media), "destroy");
    hold.End();
    {
        std::unique_lock lock(started.mutex);
        ASSERT_TRUE(started.cv.wait_for(lock, kStuck, [&] { return started.inside; }));
    }
    vyn_source_release(media);
    {
        std::lock_guard lock(started.mutex);
        started.let_go = true;
        started.cv.notify_all();
    }
    ASSERT_TRUE(destroyed.WaitFor(1, kStuck));
    // Here, or on the audio thread when a tick still held it.
    EXPECT_NE(destroyed.At(0).thread, started.opener) << "the source went on the thread that opened its file";
    vyn_wait_for_destroy_queue();
}

TEST_F(MediaFiles, TheSlowOpenNoticeNamesEveryOpenStillUnderWay)
{
    // A picture's file hangs; the source is pointed at another file before
    // the first has opened. The first open, superseded but still stuck, is
    // named in the log after five seconds, as is another source's.
    TempDir dir;
    const std::string first = dir.File("first.png"), second = dir.File("second.png"), other = dir.File("other.png");
    for (const std::string &file : {first, second, other})
        std::filesystem::copy_file(ImageFile("red-3x2.png"), file);
    vyn_test::LogCapture log;
    vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
    hold.Begin(dir.path + "/");
    VYNSourceAutoRelease picture =
        vyn_source_create("image_source", "Picture", Settings(("{\"file\": \"" + first + "\"}").c_str()), nullptr);
    VYNSourceAutoRelease another =
        vyn_source_create("image_source", "Another", Settings(("{\"file\": \"" + other + "\"}").c_str()), nullptr);
    ASSERT_TRUE(hold.WaitForHeld(2));
    vyn_source_update(picture, Settings(("{\"file\": \"" + second + "\"}").c_str()));
    for (const auto &[name, file] : {std::pair{"Picture", first}, std::pair{"Another", other}}) {
        const std::string slow =
            std::string("Source '") + name + "': file '" + file + "' has not opened after 5 seconds";
        EXPECT_TRUE(log.WaitFor(slow, LOG_WARNING, kStuck)) << slow;
    }
    hold.End();
    EXPECT_TRUE(vyn_test::WaitForSourceFile(picture));
    EXPECT_EQ(vyn_source_get_width(picture), 3u);
    EXPECT_FALSE(hold.TimedOut());
}

TEST_F(MediaFiles, ATextFileIsReadOnlyWhenItIsARegularFileOfATextsSize)
{
    // A text source pointed at a device, a FIFO, a folder or a file too large
    // for a text refuses it with a log line, reading nothing into the
    // process; a text file of a text's size shows.
    TempDir dir;
    const std::string fifo = dir.File("pipe.txt"), large = dir.File("large.txt"), fine = dir.File("fine.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream out(large);
        out << std::string(4 * 1024 * 1024, 'a');
    }
    std::ofstream(fine) << std::string(2000, 'b');
    struct Case {
        std::string path;
        const char *refused; /* the end of the log line */
    } cases[] = {
        {"/dev/zero", "is not a regular file: it is not opened"},
        {fifo, "is not a regular file: it is not opened"},
        {dir.path, "is not a regular file: it is not opened"},
        {large, "is larger than 1024 KiB: it is not read"},
        {fine, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        vyn_test::LogCapture log;
        const size_t resident = ResidentBytes();
        VYNSourceAutoRelease text =
            vyn_source_create("text_ft2_source", "Text", Settings(TextFileSettings(c.path).c_str()), nullptr);
        EXPECT_TRUE(vyn_test::WaitForSourceFile(text)) << "the read waited";
        const std::string line = "Text file '" + c.path + "' " + (c.refused ? c.refused : "");
        if (c.refused) {
            EXPECT_EQ(vyn_source_get_width(text), 0u);
            EXPECT_TRUE(log.Contains(line, LOG_WARNING)) << line;
            EXPECT_LT(ResidentBytes(), resident + 16 * 1024 * 1024) << "the process grew";
        } else {
            EXPECT_GT(vyn_source_get_width(text), 0u);
            EXPECT_FALSE(log.Contains(line, LOG_WARNING));
        }
    }
}

TEST_F(MediaFiles, ACollectionLoadsWhileTheLookupsOfItsFilesBlock)
{
    // The missing-files check of a collection's load looks up every file of
    // its sources. The lookups of one folder block (a hung mount): the load
    // returns all the same, within a few seconds, with the file that is
    // missing elsewhere in its list; the files of the folder are named in the
    // log instead. Once the folder answers, a check finds a file missing
    // there.
    TempDir dir, elsewhere;
    const std::string present = dir.File("present.png"), gone = dir.File("gone.png"),
                      missing = elsewhere.File("missing.png");
    std::filesystem::copy_file(ImageFile("red-3x2.png"), present);
    auto collection = Settings((R"({"sources": [
        {"id": "image_source", "name": "Present", "settings": {"file": ")" +
                                present + R"("}},
        {"id": "image_source", "name": "Gone", "settings": {"file": ")" +
                                gone + R"("}},
        {"id": "ffmpeg_source", "name": "Missing", "settings": {"local_file": ")" +
                                missing + R"("}}
    ]})")
                                   .c_str());
    vyn_test::LogCapture log;
    vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
    hold.Begin(dir.path + "/", vyn_test::MediaOpenHold::Lookups);
    LoadedCollection loaded;
    EXPECT_TRUE(loaded.Load(collection, hold)) << "the load waited for the lookups";
    EXPECT_TRUE(hold.WaitForHeld(2)) << "the lookups were not held";
    ASSERT_EQ(vyn_missing_files_count(loaded.files), 1u);
    EXPECT_EQ(vyn_missing_file_get_path(vyn_missing_files_get_file(loaded.files, 0)), missing);
    for (const auto &[name, file] : {std::pair{"Present", present}, std::pair{"Gone", gone}}) {
        const std::string late = std::string("Source '") + name + "': file '" + file +
                                 "' could not be looked up within 3 seconds: it is not listed as missing";
        EXPECT_TRUE(log.Contains(late, LOG_WARNING)) << late;
    }

    hold.End();
    vyn_source_t *gone_source = Named(loaded.sources, "Gone");
    ASSERT_NE(gone_source, nullptr);
    const std::string gone_too = dir.File("gone-too.png");
    vyn_source_update(gone_source, Settings(("{\"file\": \"" + gone_too + "\"}").c_str()));
    vyn_missing_files_t *later = vyn_source_get_missing_files(gone_source);
    EXPECT_EQ(vyn_missing_files_count(later), 1u);
    if (vyn_missing_files_count(later) == 1)
        EXPECT_EQ(vyn_missing_file_get_path(vyn_missing_files_get_file(later, 0)), gone_too);
    vyn_missing_files_destroy(later);
    EXPECT_FALSE(hold.TimedOut());
}

TEST_F(MediaFiles, TheFilesOfOtherMountsOpenWhileOneMountHangs)
{
    // More pictures than a module has file threads lie on a mount that hung
    // (their lookups and opens are held); a picture and a missing file lie
    // on another mount. The collection loads, the other mount's picture
    // shows and its missing file is offered while the hung mount's files
    // still hold their threads.
    char shm_template[] = "/dev/shm/vyn-files-XXXXXX";
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string mount_list((std::istreambuf_iterator<char>(mounts)), std::istreambuf_iterator<char>());
    if (mount_list.find(" /dev/shm ") == std::string::npos || !mkdtemp(shm_template))
        GTEST_SKIP() << "no memory file system at /dev/shm to stand for another mount";
    const std::string shm = shm_template;
    TempDir dir;
    const std::string elsewhere = shm + "/elsewhere.png", lost = shm + "/lost.png";
    std::filesystem::copy_file(ImageFile("red-3x2.png"), elsewhere);
    std::string records;
    for (size_t i = 0; i < synthetic::kFileThreads + 4; i++) {
        const std::string file = dir.File("picture-" + std::to_string(i) + ".png");
        std::filesystem::copy_file(ImageFile("red-3x2.png"), file);
        records += R"({"id": "image_source", "name": "Hung )" + std::to_string(i) + R"(", "settings": {"file": ")" +
                   file + R"("}}, )";
    }
    auto collection = Settings(
        (R"({"sources": [)" + records + R"({"id": "image_source", "name": "Elsewhere", "settings": {"file": ")" +
         elsewhere + R"("}}, {"id": "image_source", "name": "Lost", "settings": {"file": ")" + lost + R"("}}]})")
            .c_str());
    vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
    hold.Begin(dir.path + "/", vyn_test::MediaOpenHold::Opens | vyn_test::MediaOpenHold::Lookups);
    LoadedCollection loaded;
    EXPECT_TRUE(loaded.Load(collection, hold)) << "the load waited for the hung mount";
    EXPECT_EQ(vyn_missing_files_count(loaded.files), 1u);
    if (vyn_missing_files_count(loaded.files) == 1)
        EXPECT_EQ(vyn_missing_file_get_path(vyn_missing_files_get_file(loaded.files, 0)), lost);
    vyn_source_t *shown = Named(loaded.sources, "Elsewhere");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(vyn_test::WaitForSourceFile(shown)) << "the other mount's picture waited for the hung one";
    EXPECT_EQ(vyn_source_get_width(shown), 3u);
    EXPECT_TRUE(hold.WaitForHeld(synthetic::kThreadsPerMount)) << "the hung mount's files were not held";
    EXPECT_FALSE(hold.TimedOut());
    hold.End();
    std::error_code error;
    std::filesystem::remove_all(shm, error);
}
