/* What outputs carry: the program's frames and the audio mix of its sources,
 * timed by the canvas clock. Frames are pumped one by one, so the canvas time
 * a recording covers is known exactly whatever the machine's speed; files and
 * streams are read back with FFmpeg. */

#include "media_reader.hpp"
#include "output_test_util.hpp"
#include "source_file_wait.hpp"

#include <audio/vyn-audio.h>
#include <graphics/vec2.h>
#include <render/video-frames.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include "frame_wait.hpp"

using namespace engine_test;
using namespace output_test;

namespace
{

constexpr uint32_t kWidth = 640, kHeight = 360;
constexpr double kFrame = 1.0 / 30.0;
constexpr uint32_t kRed = 0xff0000ff, kGreen = 0xff00ff00, kBlue = 0xffff0000; /* 0xAABBGGRR */

/* RGBA of a pixel as 0xRRGGBBAA. */
uint32_t Rgba(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* The two colours differ by at most `tolerance` in each of R, G and B. */
bool Near(uint32_t a, uint32_t b, int tolerance = 8)
{
    for (int shift = 8; shift < 32; shift += 8)
        if (std::abs((int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

std::string RgbaHex(uint32_t v)
{
    char text[16];
    snprintf(text, sizeof(text), "%08x", v);
    return text;
}

/* The last levels a meter reported. */
struct MeterLevels {
    std::mutex mutex;
    float magnitude[MAX_AUDIO_CHANNELS] = {};
    int calls = 0;

    static void Callback(void *param, const float magnitude[MAX_AUDIO_CHANNELS], const float *, const float *)
    {
        auto *self = static_cast<MeterLevels *>(param);
        std::lock_guard lock(self->mutex);
        std::copy(magnitude, magnitude + MAX_AUDIO_CHANNELS, self->magnitude);
        self->calls++;
    }
    float Magnitude(int channel)
    {
        std::lock_guard lock(mutex);
        return magnitude[channel];
    }
};

/* Each quarter second of a track's first channel, but the last, at
 * `expected_db` within `tolerance`: the tone has no gap of silence. */
::testing::AssertionResult ToneThroughout(const media_test::AudioTrack &track, double expected_db,
                                          double tolerance = 1.0)
{
    for (double from = 0.0; from + 0.5 <= track.Seconds(); from += 0.25) {
        double level = track.RmsDb(0, from, from + 0.25);
        if (!(std::fabs(level - expected_db) <= tolerance))
            return ::testing::AssertionFailure() << level << " dB from " << from << " s";
    }
    return ::testing::AssertionSuccess();
}

/* The engine with audio, and video whose frames the test pumps: on the
 * OpenGL module where pixels matter, else on the recording module. */
class ProgramTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        struct vyn_audio_info2 audio = {48000, SPEAKERS_STEREO, 0, false};
        ASSERT_TRUE(vyn_reset_audio2(&audio));
        vyn_video_set_manual_frames(true);

        RegisterColourType();
        scene = vyn_scene_create("Program");
    }

    void TearDown() override
    {
        vyn_set_output_source(0, nullptr);
        for (vyn_source_t *source : sources)
            vyn_source_release(source);
        vyn_scene_release(scene);
        EngineTest::TearDown();
        vyn_video_set_manual_frames(false);
    }

    /* False (and the test skips) when the OpenGL module is not complete. */
    bool StartVideo(bool opengl)
    {
        vyn_video_info info = vyn_graphics_test::RecorderVideoInfo(kWidth, kHeight);
        if (opengl)
            info.graphics_module = "libvyn-opengl.1.dylib";
        if (vyn_reset_video(&info) != VYN_VIDEO_SUCCESS)
            return false;
        vyn_set_output_source(0, vyn_scene_get_source(scene));
        return true;
    }

    /* The program of kQuarters on the OpenGL module; false when the module
     * is not complete here. */
    bool ShowQuarters();

    vyn_source_t *AddColour(uint32_t abgr, float x, float y, int cx, int cy)
    {
        auto settings = Settings("{}");
        vyn_data_set_int(settings, "color", abgr);
        vyn_data_set_int(settings, "width", cx);
        vyn_data_set_int(settings, "height", cy);
        vyn_source_t *source =
            vyn_source_create("color_source", ("colour " + RgbaHex(abgr)).c_str(), settings, nullptr);
        vec2 pos;
        vec2_set(&pos, x, y);
        vyn_sceneitem_set_pos(vyn_scene_add(scene, source), &pos);
        sources.push_back(source);
        return source;
    }

    /* An audio source (the stand-in's tone); in the program unless not. */
    vyn_source_t *AddTone(const char *name, bool in_program = true)
    {
        vyn_source_t *source = vyn_source_create(kInput, name, nullptr, nullptr);
        if (in_program)
            vyn_scene_add(scene, source);
        sources.push_back(source);
        return source;
    }

    /* A media source playing a file of tests/data, from now on (its file
     * has opened when it returns); in the program unless not. */
    vyn_source_t *AddMedia(const char *name, const char *file, bool looping = false, bool in_program = true)
    {
        auto settings = Settings("{}");
        std::string path = std::string(vyn_test::Location("VYN_ENGINE_TEST_DATA_DIR")) + "/" + file;
        vyn_data_set_string(settings, "local_file", path.c_str());
        vyn_data_set_bool(settings, "looping", looping);
        vyn_source_t *source = vyn_source_create("ffmpeg_source", name, settings, nullptr);
        EXPECT_TRUE(vyn_test::WaitForSourceFile(source)) << file;
        if (in_program)
            vyn_scene_add(scene, source);
        sources.push_back(source);
        return source;
    }

    /* The bundle's modules: the media source and the filters. */
    static void LoadModules()
    {
        vyn_module_failure_info failures{};
        vyn_load_all_modules2(&failures);
        vyn_module_failure_info_free(&failures);
    }

    bool Pump(uint32_t frames) { return vyn_video_pump_frames(frames, vyn_test::kFrameWaitMs); }

    /* Starts the output, renders `frames` frames of the program, runs
     * `before_stop` and stops the output; it must end without an error. */
    static ::testing::AssertionResult Record(vyn_output_t *output, OutputEvents &events, uint32_t frames,
                                             const std::function<void()> &before_stop = nullptr)
    {
        if (!vyn_output_start(output) || !events.WaitFor("start"))
            return ::testing::AssertionFailure() << "the output did not start";
        if (!vyn_video_pump_frames(frames, vyn_test::kFrameWaitMs))
            return ::testing::AssertionFailure() << "the frames were not rendered";
        if (before_stop)
            before_stop();
        vyn_output_stop(output);
        if (!events.WaitFor("stop"))
            return ::testing::AssertionFailure() << "the output did not stop";
        if (events.Last("stop").code != 0)
            return ::testing::AssertionFailure() << "stop code " << events.Last("stop").code;
        return ::testing::AssertionSuccess();
    }

    /* Records the program, whose video runs, with the clip `file` of
     * tests/data in it (not playing yet) while `play` drives the clip and
     * pumps the frames; `visit` sees the recorded frames. */
    ::testing::AssertionResult RecordClip(const char *file, const std::function<void(vyn_source_t *clip)> &play,
                                          media_test::Media &recorded, const media_test::FrameVisitor &visit = nullptr)
    {
        LoadModules();
        vyn_source_t *clip = AddMedia("Clip", file);
        vyn_source_media_play_pause(clip, true);
        vyn_source_media_set_time(clip, 0);
        TempDir dir;
        std::string path = dir.File("clip.mkv");
        Recorder rec("ffmpeg_muxer", "{\"path\":\"" + path + "\"}");
        OutputEvents events(rec.output);
        if (!vyn_output_start(rec.output) || !events.WaitFor("start"))
            return ::testing::AssertionFailure() << "the output did not start";
        play(clip);
        vyn_output_stop(rec.output);
        if (!events.WaitFor("stop"))
            return ::testing::AssertionFailure() << "the output did not stop";
        recorded = media_test::ReadMedia(path, visit);
        if (!recorded.ok)
            return ::testing::AssertionFailure() << recorded.error;
        if (recorded.audio.size() != 1)
            return ::testing::AssertionFailure() << recorded.audio.size() << " audio tracks";
        return ::testing::AssertionSuccess();
    }

    /* RGBA (0xRRGGBBAA) of the canvas pixel after the last frame. */
    uint32_t CanvasPixel(uint32_t x, uint32_t y)
    {
        uint32_t rgba = 0;
        vyn_enter_graphics();
        gs_stagesurf_t *surface = gs_stagesurface_create(kWidth, kHeight, GS_RGBA);
        gs_stage_texture(surface, vyn_get_main_texture());
        uint8_t *data;
        uint32_t linesize;
        if (gs_stagesurface_map(surface, &data, &linesize)) {
            rgba = Rgba(data + (size_t)y * linesize + (size_t)x * 4);
            gs_stagesurface_unmap(surface);
        }
        gs_stagesurface_destroy(surface);
        vyn_leave_graphics();
        return rgba;
    }

    /* A scene "Grey" filled with grey, to switch to. */
    struct GreyScene {
        vyn_scene_t *scene = vyn_scene_create("Grey");

        GreyScene()
        {
            auto settings = Settings("{}");
            vyn_data_set_int(settings, "color", 0xff808080);
            vyn_data_set_int(settings, "width", kWidth);
            vyn_data_set_int(settings, "height", kHeight);
            VYNSourceAutoRelease colour = vyn_source_create("color_source", "grey", settings, nullptr);
            vyn_scene_add(scene, colour);
        }
        ~GreyScene() { vyn_scene_release(scene); }
        vyn_source_t *Source() const { return vyn_scene_get_source(scene); }
    };

    /* A stinger playing red-blue-sine.mkv (a red second, then a blue one
     * with a sine) with its transition point at 1 s. */
    static vyn_source_t *Stinger()
    {
        const std::string clip =
            std::string(vyn_test::Location("VYN_ENGINE_TEST_DATA_DIR")) + "/media/red-blue-sine.mkv";
        auto settings = Settings(("{\"path\":\"" + clip + "\",\"transition_point\":1000}").c_str());
        return vyn_source_create_private("vyn_stinger_transition", "Sting", settings);
    }

    /* A recording output with an x264 encoder and one AAC encoder per mix
     * listed (track n takes mixes[n]). */
    struct Recorder {
        vyn_output_t *output = nullptr;
        vyn_encoder_t *video = nullptr;
        std::vector<vyn_encoder_t *> audio;

        Recorder(const char *type, const std::string &json, std::vector<size_t> mixes = {0}, int keyint_sec = 2)
        {
            auto s = Settings(json.c_str());
            output = vyn_output_create(type, "program_output", s, nullptr);
            auto vs = Settings(
                ("{\"rate_control\":\"CBR\",\"bitrate\":3000,\"keyint_sec\":" + std::to_string(keyint_sec) + "}")
                    .c_str());
            video = vyn_video_encoder_create("vyn_x264", "program_x264", vs, nullptr);
            vyn_output_set_video_encoder(output, video);
            for (size_t i = 0; i < mixes.size(); i++) {
                auto as = Settings("{\"bitrate\":192}");
                audio.push_back(vyn_audio_encoder_create("ffmpeg_aac", "program_aac", as, mixes[i], nullptr));
                vyn_output_set_audio_encoder(output, audio.back(), i);
            }
        }
        ~Recorder()
        {
            vyn_output_release(output);
            vyn_encoder_release(video);
            for (vyn_encoder_t *a : audio)
                vyn_encoder_release(a);
        }
    };

    vyn_scene_t *scene = nullptr;
    std::vector<vyn_source_t *> sources;
};

/* Colours of the program: three quarters coloured, the fourth left empty. */
struct Quarter {
    uint32_t x, y;
    uint32_t rgba;
};
const Quarter kQuarters[] = {
    {160, 90, 0xff0000ff},  /* red */
    {480, 90, 0x00ff00ff},  /* green */
    {160, 270, 0x0000ffff}, /* blue */
    {480, 270, 0x000000ff}, /* no source: black */
};

bool ProgramTest::ShowQuarters()
{
    if (!StartVideo(true))
        return false;
    AddColour(kRed, 0, 0, 320, 180);
    AddColour(kGreen, 320, 0, 320, 180);
    AddColour(kBlue, 0, 180, 320, 180);
    return true;
}

} // namespace

TEST_F(ProgramTest, RecordingHoldsTheProgramsFramesAndToneForTheCanvasTimeItCovered)
{
    if (!ShowQuarters())
        GTEST_SKIP() << "the OpenGL module is not complete here";
    vyn_source_t *mic = AddTone("Mic");
    vyn_volmeter_t *meter = vyn_volmeter_create(VYN_FADER_LOG);
    vyn_volmeter_attach_source(meter, mic);
    MeterLevels levels;
    vyn_volmeter_add_callback(meter, MeterLevels::Callback, &levels);

    TempDir dir;
    std::string path = dir.File("program.mkv");
    Recorder rec("ffmpeg_muxer", "{\"path\":\"" + path + "\"}");
    OutputEvents events(rec.output);
    ASSERT_TRUE(Record(rec.output, events, 150)); /* 5 s of canvas time */
    for (const Quarter &q : kQuarters)
        ASSERT_EQ(RgbaHex(CanvasPixel(q.x, q.y)), RgbaHex(q.rgba)) << "the program itself";
    float meter_db = levels.Magnitude(0);
    vyn_volmeter_remove_callback(meter, MeterLevels::Callback, &levels);
    vyn_volmeter_destroy(meter);

    int checked = 0;
    media_test::Media media =
        media_test::ReadMedia(path, [&](int index, double, const uint8_t *rgba, int linesize, int width, int height) {
            if (index % 50 != 25)
                return;
            ASSERT_EQ(width, (int)kWidth);
            ASSERT_EQ(height, (int)kHeight);
            for (const Quarter &q : kQuarters) {
                uint32_t got = Rgba(rgba + (size_t)q.y * linesize + (size_t)q.x * 4);
                EXPECT_TRUE(Near(got, q.rgba))
                    << "frame " << index << " at " << q.x << "," << q.y << ": " << RgbaHex(got);
            }
            checked++;
        });
    ASSERT_TRUE(media.ok) << media.error;
    EXPECT_EQ(checked, 3);
    EXPECT_EQ(media.video_frames, 150) << "every frame of the canvas time";
    EXPECT_NEAR(media.video_seconds, 5.0, kFrame);
    EXPECT_NEAR(media.duration, 5.0, kFrame);
    ASSERT_EQ(media.audio.size(), 1u);
    EXPECT_NEAR(media.audio[0].Seconds(), 5.0, kFrame);
    ASSERT_TRUE(std::isfinite(meter_db));
    EXPECT_NEAR(meter_db, -9.03, 0.2);
    for (int channel = 0; channel < 2; channel++)
        EXPECT_NEAR(media.audio[0].RmsDb(channel, 0.5, 4.5), meter_db, 1.0) << "channel " << channel;
}

TEST_F(ProgramTest, TracksCarryTheMixesOfTheirSourcesWithVolumeBalanceMuteAndSyncOffset)
{
    ASSERT_TRUE(StartVideo(false));
    vyn_source_t *first = AddTone("First");
    vyn_source_set_audio_mixers(first, 1 << 0);
    vyn_source_t *second = AddTone("Second");
    vyn_source_set_audio_mixers(second, 1 << 1);
    vyn_source_set_volume(second, vyn_db_to_mul(-12.0f));
    vyn_source_set_balance_value(second, 0.0f); /* left only */
    vyn_source_set_sync_offset(second, 1000000000LL);
    vyn_source_t *muted = AddTone("Muted");
    vyn_source_set_audio_mixers(muted, 0x3f);
    vyn_source_set_muted(muted, true);
    vyn_source_t *elsewhere = AddTone("Not shown", false);
    vyn_source_set_audio_mixers(elsewhere, 0x3f);

    TempDir dir;
    std::string path = dir.File("tracks.mkv");
    Recorder rec("ffmpeg_muxer", "{\"path\":\"" + path + "\"}", {0, 1});
    OutputEvents events(rec.output);
    ASSERT_TRUE(Record(rec.output, events, 75));

    media_test::Media media = media_test::ReadMedia(path);
    ASSERT_TRUE(media.ok) << media.error;
    ASSERT_EQ(media.audio.size(), 2u);
    for (const auto &track : media.audio)
        EXPECT_NEAR(track.Seconds(), 2.5, kFrame);
    const media_test::AudioTrack &one = media.audio[0], &two = media.audio[1];
    EXPECT_NEAR(one.RmsDb(0, 0.2, 2.3), -9.03, 0.5) << "the first source alone";
    EXPECT_NEAR(one.RmsDb(1, 0.2, 2.3), -9.03, 0.5);
    EXPECT_LT(two.RmsDb(0, 0.0, 0.95), -60.0) << "a second of sync offset";
    EXPECT_NEAR(two.RmsDb(0, 1.1, 2.3), -21.03, 0.5) << "12 dB down";
    EXPECT_LT(two.RmsDb(1, 1.1, 2.3), -60.0) << "balanced to the left";
}

TEST_F(ProgramTest, AudioFiltersChangeTheSoundTheMixAndTheMeterCarry)
{
    ASSERT_TRUE(StartVideo(false));
    vyn_module_failure_info failures{};
    vyn_load_all_modules2(&failures);
    vyn_module_failure_info_free(&failures);

    /* Each source on its own track: the gain filter's level, or the tone's
     * own while the filter is off. */
    struct Case {
        const char *name;
        double gain_db;
        bool enabled;
        double expected_db;
    } cases[] = {
        {"Quieter", -6.0, true, -15.03},
        {"Louder", 3.0, true, -6.03},
        {"Filter off", -20.0, false, -9.03},
    };
    std::vector<vyn_source_t *> filters;
    std::vector<std::unique_ptr<MeterLevels>> levels;
    std::vector<vyn_volmeter_t *> meters;
    for (size_t i = 0; i < std::size(cases); i++) {
        vyn_source_t *tone = AddTone(cases[i].name);
        vyn_source_set_audio_mixers(tone, 1u << i);
        auto settings = Settings("{}");
        vyn_data_set_double(settings, "db", cases[i].gain_db);
        vyn_source_t *gain = vyn_source_create("gain_filter", "Gain", settings, nullptr);
        ASSERT_NE(gain, nullptr);
        vyn_source_filter_add(tone, gain);
        vyn_source_set_enabled(gain, cases[i].enabled);
        filters.push_back(gain);
        levels.push_back(std::make_unique<MeterLevels>());
        meters.push_back(vyn_volmeter_create(VYN_FADER_LOG));
        vyn_volmeter_attach_source(meters.back(), tone);
        vyn_volmeter_add_callback(meters.back(), MeterLevels::Callback, levels.back().get());
    }

    TempDir dir;
    std::string path = dir.File("filtered.mkv");
    Recorder rec("ffmpeg_muxer", "{\"path\":\"" + path + "\"}", {0, 1, 2});
    OutputEvents events(rec.output);
    ASSERT_TRUE(Record(rec.output, events, 45));
    for (size_t i = 0; i < meters.size(); i++) {
        vyn_volmeter_remove_callback(meters[i], MeterLevels::Callback, levels[i].get());
        vyn_volmeter_destroy(meters[i]);
        vyn_source_release(filters[i]);
    }

    media_test::Media media = media_test::ReadMedia(path);
    ASSERT_TRUE(media.ok) << media.error;
    ASSERT_EQ(media.audio.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        for (int channel = 0; channel < 2; channel++)
            EXPECT_NEAR(media.audio[i].RmsDb(channel, 0.2, 1.3), cases[i].expected_db, 0.5)
                << cases[i].name << ", channel " << channel;
        EXPECT_NEAR(levels[i]->Magnitude(0), cases[i].expected_db, 0.5) << cases[i].name << ": the meter";
    }
}

/* Media clips of tests/data, made with FFmpeg's lavfi sources:
 * red-blue-sine.mkv, 32x32 at 10 frames a second, one second red and silent,
 * then one second blue with the sound 0.25 sin(2 pi 1000 t) (mono FLAC at
 * 16 kHz); sine-1k.flac, one second of that sound alone. The sine's level
 * is -15.05 dBFS RMS on both sides of the mix. */
constexpr double kSineDb = -15.05;

TEST_F(ProgramTest, MediaSourcePlaysTheSoundOfItsFileInStepWithItsPicture)
{
    if (!StartVideo(true))
        GTEST_SKIP() << "the OpenGL module is not complete here";
    /* Half a second held, then the clip from its start: red and silent
     * from 0.5 s, blue and sounding from 1.5 s, ended from 2.5 s. */
    double blue_from = -1.0;
    media_test::Media media;
    ASSERT_TRUE(RecordClip(
        "media/red-blue-sine.mkv",
        [&](vyn_source_t *clip) {
            ASSERT_TRUE(Pump(15));
            vyn_source_media_restart(clip);
            ASSERT_TRUE(Pump(75));
        },
        media,
        [&](int, double time, const uint8_t *rgba, int linesize, int, int) {
            uint32_t pixel = Rgba(rgba + (size_t)16 * linesize + 16 * 4);
            if (blue_from < 0 && Near(pixel, 0x0000ffff, 24))
                blue_from = time;
        }));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NEAR(blue_from, 1.5, kFrame / 2) << "the picture";
    const media_test::AudioTrack &track = media.audio[0];
    EXPECT_NEAR(track.Seconds(), 3.0, kFrame);
    for (int channel = 0; channel < 2; channel++) {
        SCOPED_TRACE(channel);
        EXPECT_LT(track.RmsDb(channel, 0.0, 1.45), -60.0) << "held, then the silent second";
        /* The sound starts with the blue picture. */
        EXPECT_NEAR(track.Onset(channel, 0.0, -40.0), blue_from, kFrame / 4);
        EXPECT_NEAR(track.RmsDb(channel, 1.55, 2.45), kSineDb, 0.5);
        EXPECT_NEAR(track.ToneDb(channel, 1000.0, 1.55, 2.45), kSineDb, 0.5) << "the clip's sine";
        EXPECT_LT(track.ToneDb(channel, 440.0, 1.55, 2.45), -60.0) << "no test tone";
        EXPECT_LT(track.RmsDb(channel, 2.55, 3.0), -60.0) << "after its end";
    }
}

TEST_F(ProgramTest, MediaSoundTakesTheSourcesVolumeBalanceMuteSyncOffsetFiltersAndTracks)
{
    ASSERT_TRUE(StartVideo(false));
    LoadModules();
    /* Each source on a track of its own, looping its sine; a clip without
     * sound is silent. */
    struct Case {
        const char *name;
        double left_db, right_db; /* from 1.1 s on */
        bool late;                /* silent for its first second */
    } cases[] = {
        {"Plain", kSineDb, kSineDb, false},
        {"Quieter, left", kSineDb - 12.0, -INFINITY, false},
        {"A second late", kSineDb, kSineDb, true},
        {"Muted", -INFINITY, -INFINITY, false},
        {"Gain", kSineDb - 6.0, kSineDb - 6.0, false},
        {"Not shown", -INFINITY, -INFINITY, false},
    };
    std::vector<vyn_source_t *> filters;
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string name = cases[i].name;
        vyn_source_t *media = AddMedia(cases[i].name, "media/sine-1k.flac", true, name != "Not shown");
        vyn_source_set_audio_mixers(media, 1u << i);
        if (name == "Quieter, left") {
            vyn_source_set_volume(media, vyn_db_to_mul(-12.0f));
            vyn_source_set_balance_value(media, 0.0f);
        } else if (name == "A second late") {
            vyn_source_set_sync_offset(media, 1000000000LL);
        } else if (name == "Muted") {
            vyn_source_set_muted(media, true);
        } else if (name == "Gain") {
            auto settings = Settings("{\"db\":-6.0}");
            filters.push_back(vyn_source_create("gain_filter", "Gain", settings, nullptr));
            ASSERT_NE(filters.back(), nullptr);
            vyn_source_filter_add(media, filters.back());
        }
    }
    vyn_source_t *silent = AddMedia("No sound", "media/red-blue-green.mkv");
    vyn_source_set_audio_mixers(silent, 1u << 0);

    TempDir dir;
    std::string path = dir.File("media-tracks.mkv");
    Recorder rec("ffmpeg_muxer", "{\"path\":\"" + path + "\"}", {0, 1, 2, 3, 4, 5});
    OutputEvents events(rec.output);
    ASSERT_TRUE(Record(rec.output, events, 75));
    for (vyn_source_t *filter : filters)
        vyn_source_release(filter);

    media_test::Media media = media_test::ReadMedia(path);
    ASSERT_TRUE(media.ok) << media.error;
    ASSERT_EQ(media.audio.size(), std::size(cases));
    auto expect_level = [](double got, double expected) {
        if (std::isinf(expected))
            EXPECT_LT(got, -60.0);
        else
            EXPECT_NEAR(got, expected, 0.5);
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        const media_test::AudioTrack &track = media.audio[i];
        EXPECT_NEAR(track.Seconds(), 2.5, kFrame);
        expect_level(track.RmsDb(0, 1.1, 2.4), cases[i].left_db);
        expect_level(track.RmsDb(1, 1.1, 2.4), cases[i].right_db);
        expect_level(track.RmsDb(0, 0.05, 0.9), cases[i].late ? -INFINITY : cases[i].left_db);
        if (!std::isinf(cases[i].left_db))
            EXPECT_NEAR(track.ToneDb(0, 1000.0, 1.1, 2.4), cases[i].left_db, 0.5) << "the file's sine";
    }
}

TEST_F(ProgramTest, MediaSoundFollowsTheMediaControls)
{
    ASSERT_TRUE(StartVideo(false));
    media_test::Media media;
    ASSERT_TRUE(RecordClip(
        "media/sine-1k.flac",
        [&](vyn_source_t *media) {
            /* Half a second at a time (15 frames), the one-second clip: */
            ASSERT_TRUE(Pump(15)); /* 0.0: paused at its start */
            vyn_source_media_restart(media);
            ASSERT_TRUE(Pump(15)); /* 0.5: its first half */
            vyn_source_media_play_pause(media, true);
            ASSERT_TRUE(Pump(15)); /* 1.0: paused */
            vyn_source_media_play_pause(media, false);
            ASSERT_TRUE(Pump(30)); /* 1.5: its second half, 2.0: ended */
            EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_ENDED);
            auto looping = Settings("{\"looping\":true}");
            vyn_source_update(media, looping);
            vyn_source_media_restart(media);
            ASSERT_TRUE(Pump(60)); /* 2.5: twice round */
            vyn_source_media_stop(media);
            ASSERT_TRUE(Pump(15)); /* 4.5: stopped */
        },
        media));
    ASSERT_FALSE(HasFatalFailure());
    const media_test::AudioTrack &track = media.audio[0];

    EXPECT_NEAR(track.Seconds(), 5.0, kFrame);
    struct Span {
        double from, to;
        bool sounds;
    } spans[] = {{0.0, 0.45, false},  {0.55, 0.95, true}, {1.05, 1.45, false}, {1.55, 1.95, true},
                 {2.05, 2.45, false}, {2.55, 4.45, true}, {4.55, 5.0, false}};
    for (const Span &span : spans) {
        double level = track.RmsDb(0, span.from, span.to);
        if (span.sounds)
            EXPECT_NEAR(level, kSineDb, 0.5) << span.from << " to " << span.to << " s";
        else
            EXPECT_LT(level, -60.0) << span.from << " to " << span.to << " s";
    }
}

TEST_F(ProgramTest, MediaSoundMixedLateFollowsTheControlsOfItsTime)
{
    ASSERT_TRUE(StartVideo(false));
    media_test::Media media;
    ASSERT_TRUE(RecordClip(
        "media/sine-1k.flac",
        [&](vyn_source_t *media) {
            /* The audio thread is kept off its core, as on a busy machine,
             * while a second plays and the media is paused at its end: it
             * mixes that second only after the pause. */
            auto looping = Settings("{\"looping\":true}");
            vyn_source_update(media, looping);
            vyn_source_media_restart(media);
            AudioThreadHold hold(media);
            hold.Arm();
            ASSERT_TRUE(Pump(1));
            ASSERT_TRUE(hold.Held());
            ASSERT_TRUE(Pump(29));
            vyn_source_media_play_pause(media, true);
            ASSERT_TRUE(Pump(15));
            hold.Release();
            ASSERT_TRUE(Pump(15));
        },
        media));
    ASSERT_FALSE(HasFatalFailure());
    const media_test::AudioTrack &track = media.audio[0];

    EXPECT_NEAR(track.Seconds(), 2.0, kFrame);
    EXPECT_NEAR(track.RmsDb(0, 0.05, 0.95), kSineDb, 0.5) << "played before the pause";
    EXPECT_LT(track.RmsDb(0, 1.05, 1.95), -60.0) << "paused";
}

/* A stinger with red-blue-sine.mkv and its transition point at 1 s, from a
 * green scene to a grey one, started at 0.5 s: its red picture over green
 * until 1.5 s, its blue picture over grey and its sine until 2.5 s, then
 * the grey scene alone. The switch follows the video clock: the frames'
 * time, whatever the machine's speed and however late the engine's other
 * threads run. */
TEST_F(ProgramTest, StingerSwitchRecordsItsVideoOverTheScenesAndItsSound)
{
    if (!StartVideo(true))
        GTEST_SKIP() << "the OpenGL module is not complete here";
    LoadModules();
    AddColour(kGreen, 0, 0, kWidth, kHeight);
    GreyScene grey;
    VYNSourceAutoRelease stinger = Stinger();
    ASSERT_TRUE(vyn_test::WaitForSourceFile(stinger));
    vyn_transition_set(stinger, vyn_scene_get_source(scene));
    vyn_set_output_source(0, stinger);

    TempDir dir;
    std::string path = dir.File("stinger.mkv");
    Recorder rec("ffmpeg_muxer", "{\"path\":\"" + path + "\"}");
    OutputEvents events(rec.output);
    ASSERT_TRUE(Record(rec.output, events, 15, [&] {
        ASSERT_TRUE(vyn_transition_start(stinger, VYN_TRANSITION_MODE_AUTO, 300, grey.Source()));
        /* From the next frame at 0.5 s: the frame at 2.5 s is the 61st. */
        ASSERT_TRUE(Pump(60));
        EXPECT_TRUE(vyn_transition_active(stinger)) << "the switch lasts as long as the clip";
        ASSERT_TRUE(Pump(1));
        EXPECT_FALSE(vyn_transition_active(stinger)) << "the frame at its end shows it ended";
        ASSERT_TRUE(Pump(14));
    }));
    vyn_set_output_source(0, nullptr);

    /* The middle of the canvas, where the clip shows, and a corner. */
    struct Expected {
        double from, to;
        uint32_t middle, corner;
    } expected[] = {
        {0.0, 0.45, 0x00ff00ff, 0x00ff00ff},
        {0.55, 1.45, 0xff0000ff, 0x00ff00ff},
        {1.55, 2.45, 0x0000ffff, 0x808080ff},
        {2.55, 3.0, 0x808080ff, 0x808080ff},
    };
    int checked = 0;
    media_test::Media media =
        media_test::ReadMedia(path, [&](int index, double time, const uint8_t *rgba, int linesize, int, int) {
            for (const Expected &e : expected) {
                if (time < e.from || time > e.to)
                    continue;
                uint32_t middle = Rgba(rgba + (size_t)(kHeight / 2) * linesize + (size_t)(kWidth / 2) * 4);
                uint32_t corner = Rgba(rgba + (size_t)10 * linesize + (size_t)10 * 4);
                EXPECT_TRUE(Near(middle, e.middle, 24)) << "frame " << index << ", middle: " << RgbaHex(middle);
                EXPECT_TRUE(Near(corner, e.corner, 24)) << "frame " << index << ", corner: " << RgbaHex(corner);
                checked++;
            }
        });
    ASSERT_TRUE(media.ok) << media.error;
    EXPECT_GT(checked, 75);
    ASSERT_EQ(media.audio.size(), 1u);
    const media_test::AudioTrack &track = media.audio[0];
    for (int channel = 0; channel < 2; channel++) {
        SCOPED_TRACE(channel);
        EXPECT_LT(track.RmsDb(channel, 0.0, 1.45), -60.0) << "before the switch and its silent second";
        EXPECT_NEAR(track.Onset(channel, 0.0, -40.0), 1.5, kFrame / 4);
        EXPECT_NEAR(track.ToneDb(channel, 1000.0, 1.55, 2.45), kSineDb, 0.5) << "the clip's sine";
        EXPECT_LT(track.RmsDb(channel, 2.55, 3.0), -60.0) << "after the switch";
    }
}

/* Transitions follow the video clock: a transition started between frames
 * begins at the next frame, each frame shows the progress of its own time,
 * and the frame at its end shows the destination alone, at once, without
 * waiting for any other thread. The T-bar's end shows at the next frame
 * too. */
TEST_F(ProgramTest, TransitionsEndAtTheFrameOfTheirEndOnTheVideoClock)
{
    if (!StartVideo(true))
        GTEST_SKIP() << "the OpenGL module is not complete here";
    LoadModules();
    AddColour(kGreen, 0, 0, kWidth, kHeight);
    GreyScene grey;
    struct Case {
        const char *id;
        enum vyn_transition_mode mode;
        uint32_t frames; /* its duration: 1 s, or the stinger's clip */
    } cases[] = {
        {"fade_transition", VYN_TRANSITION_MODE_AUTO, 30},
        {"fade_to_color_transition", VYN_TRANSITION_MODE_AUTO, 30},
        {"vyn_stinger_transition", VYN_TRANSITION_MODE_AUTO, 60},
        {"fade_transition", VYN_TRANSITION_MODE_MANUAL, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.mode == VYN_TRANSITION_MODE_MANUAL ? " (T-bar)" : ""));
        VYNSourceAutoRelease transition = std::string(c.id) == "vyn_stinger_transition"
                                              ? Stinger()
                                              : vyn_source_create_private(c.id, "Transition", nullptr);
        ASSERT_TRUE(vyn_test::WaitForSourceFile(transition));
        vyn_transition_set(transition, vyn_scene_get_source(scene));
        vyn_set_output_source(0, transition);
        ASSERT_TRUE(Pump(3));
        ASSERT_TRUE(vyn_transition_start(transition, c.mode, 1000, grey.Source()));
        ASSERT_TRUE(Pump(c.frames / 2 + 1));
        if (c.mode == VYN_TRANSITION_MODE_MANUAL) {
            vyn_transition_set_manual_time(transition, 0.5f);
            ASSERT_TRUE(Pump(1));
            EXPECT_NEAR(vyn_transition_get_time(transition), 0.5f, 1e-6);
            vyn_transition_set_manual_time(transition, 1.0f);
        } else {
            EXPECT_NEAR(vyn_transition_get_time(transition), 0.5f, 1e-4) << "the time of the frame shown";
            ASSERT_TRUE(Pump(c.frames / 2 - 1));
            EXPECT_TRUE(vyn_transition_active(transition)) << "the frame before its end";
            EXPECT_NEAR(vyn_transition_get_time(transition), 1.0f - 1.0f / (float)c.frames, 1e-4);
            EXPECT_FALSE(Near(CanvasPixel(kWidth / 2, kHeight / 2), 0x808080ff, 2))
                << "still under way: " << RgbaHex(CanvasPixel(kWidth / 2, kHeight / 2));
        }
        ASSERT_TRUE(Pump(1));
        EXPECT_FALSE(vyn_transition_active(transition)) << "the frame at its end";
        EXPECT_TRUE(Near(CanvasPixel(kWidth / 2, kHeight / 2), 0x808080ff, 2))
            << RgbaHex(CanvasPixel(kWidth / 2, kHeight / 2));
        vyn_set_output_source(0, vyn_scene_get_source(scene));
    }
}

/* A frame rendered late, as on a busy machine, is drawn for its own time: a
 * frame of a transition held until the transition's end has passed on the
 * wall clock still shows the transition, at the time of its own canvas time
 * (not at its start, nor at the wall clock's time), and the next frame (the
 * frames between are skipped, their time gone) shows it ended. */
TEST_F(ProgramTest, ALateFrameShowsTheTransitionAtItsOwnTime)
{
    ASSERT_TRUE(StartVideo(false));
    LoadModules();
    GreyScene grey;
    VYNSourceAutoRelease fade = vyn_source_create_private("fade_transition", "Fade", nullptr);
    vyn_transition_set(fade, vyn_scene_get_source(scene));
    vyn_set_output_source(0, fade);
    SignalRecorder stop(vyn_source_get_signal_handler(fade), "transition_stop");

    /* Long enough that the video's frames, however far behind the wall
     * clock a busy machine lets them fall, come to one inside it. */
    static constexpr uint64_t kDurationNs = 1500000000;
    static constexpr uint64_t kFrameNs = (uint64_t)(kFrame * 1e9);
    struct Late {
        vyn_source_t *fade;
        std::mutex mutex;
        std::condition_variable changed;
        /* The canvas times just before and just after the start: the
         * transition started between them. */
        uint64_t started_from = 0, started_to = 0;
        bool armed = false;
        int stage = 0; /* 0: before the held frame, 1: after it, 2: the next frame ticked */
        uint64_t held_frame = 0;
        float t_before = 0.0f, t_after = 0.0f;
        bool active_after = false, active_next = true;
    } late{fade};
    auto tick = [](void *param, float) {
        auto *l = static_cast<Late *>(param);
        std::lock_guard lock(l->mutex);
        if (l->stage == 1) {
            l->active_next = vyn_transition_active(l->fade);
            l->stage = 2;
            l->changed.notify_all();
        }
        if (!l->armed || l->stage != 0 || !vyn_transition_active(l->fade))
            return;
        /* The first frame that shows the transition a frame or more after
         * its start is held past its end, so that its own time is well
         * away from the start; on a busy machine any of the transition's
         * later frames may be the one rendered. */
        const uint64_t frame = vyn_get_video_frame_time();
        if (frame < l->started_to + kFrameNs)
            return;
        l->held_frame = frame;
        l->t_before = vyn_transition_get_time(l->fade);
        /* Held until the wall clock (the canvas clock while frames are not
         * pumped) has passed the transition's end: a wait for a time, as a
         * busy machine holds a frame, not for another thread, since what
         * ends the transition is this thread's next frame. */
        const uint64_t end = l->started_to + kDurationNs + 2 * kFrameNs;
        for (uint64_t now; (now = vyn_get_canvas_time()) < end;)
            std::this_thread::sleep_for(std::chrono::nanoseconds(end - now));
        l->t_after = vyn_transition_get_time(l->fade);
        l->active_after = vyn_transition_active(l->fade);
        l->stage = 1;
    };
    vyn_video_set_manual_frames(false);
    vyn_add_tick_callback(tick, &late);
    late.started_from = vyn_get_canvas_time();
    const bool started =
        vyn_transition_start(fade, VYN_TRANSITION_MODE_AUTO, (uint32_t)(kDurationNs / 1000000), grey.Source());
    {
        std::lock_guard lock(late.mutex);
        late.started_to = vyn_get_canvas_time();
        late.armed = true;
    }
    const bool stopped = started && stop.WaitFor(1);
    bool next_ticked;
    {
        std::unique_lock lock(late.mutex);
        next_ticked = started && late.changed.wait_for(lock, std::chrono::seconds(5), [&] { return late.stage == 2; });
    }
    vyn_remove_tick_callback(tick, &late);
    vyn_video_set_manual_frames(true);
    vyn_set_output_source(0, vyn_scene_get_source(scene));
    ASSERT_TRUE(started);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(next_ticked) << "a frame of the transition was held";

    /* The time of the held frame: from its canvas time, for a start
     * between the two canvas times read around it. */
    auto at = [&](uint64_t start) {
        const double elapsed = late.held_frame > start ? (double)(late.held_frame - start) : 0.0;
        return std::clamp(elapsed / (double)kDurationNs, 0.0001, 0.9999);
    };
    const double earliest = at(late.started_to), latest = at(late.started_from);
    EXPECT_GE(earliest, (double)kFrameNs / (double)kDurationNs) << "a frame well after the start";
    EXPECT_GE(late.t_before, earliest - 1e-4) << "the time of the frame's canvas time";
    EXPECT_LE(late.t_before, latest + 1e-4) << "the time of the frame's canvas time";
    EXPECT_TRUE(late.active_after) << "the late frame still shows the transition";
    EXPECT_EQ(late.t_after, late.t_before) << "at its own time";
    EXPECT_FALSE(late.active_next) << "the next frame shows it ended";
}

TEST_F(ProgramTest, PausedCanvasTimeIsLeftOutOfTheRecording)
{
    ASSERT_TRUE(StartVideo(false));
    AddTone("Mic");
    TempDir dir;
    std::string path = dir.File("paused.mkv");
    Recorder rec("ffmpeg_muxer", "{\"path\":\"" + path + "\"}");
    OutputEvents events(rec.output);
    ASSERT_TRUE(vyn_output_start(rec.output));
    ASSERT_TRUE(events.WaitFor("start"));
    ASSERT_TRUE(Pump(30));
    ASSERT_TRUE(vyn_output_pause(rec.output, true));
    ASSERT_TRUE(Pump(45));
    ASSERT_TRUE(vyn_output_pause(rec.output, false));
    ASSERT_TRUE(Pump(30));
    vyn_output_stop(rec.output);
    ASSERT_TRUE(events.WaitFor("stop"));

    media_test::Media media = media_test::ReadMedia(path);
    ASSERT_TRUE(media.ok) << media.error;
    EXPECT_EQ(media.video_frames, 60);
    EXPECT_NEAR(media.video_seconds, 2.0, kFrame);
    ASSERT_EQ(media.audio.size(), 1u);
    EXPECT_NEAR(media.audio[0].Seconds(), 2.0, kFrame);
    EXPECT_EQ(video_output_get_skipped_frames(vyn_get_video()), 0u);
}

TEST_F(ProgramTest, StreamServerReceivesTheProgramsFramesAndSound)
{
    if (!ShowQuarters())
        GTEST_SKIP() << "the OpenGL module is not complete here";
    AddTone("Mic");

    LoopbackServer server(false, 0, true);
    auto s = Settings("{\"key\":\"live_1\"}");
    vyn_data_set_string(s, "server", server.Url().c_str());
    VYNServiceAutoRelease service = vyn_service_create("rtmp_custom", "service", s, nullptr);
    Recorder stream("rtmp_output", "{}");
    vyn_output_set_service(stream.output, service);
    OutputEvents events(stream.output);
    ASSERT_TRUE(Record(stream.output, events, 60));
    ASSERT_TRUE(server.WaitForBytes(vyn_output_get_total_bytes(stream.output) - 1));
    EXPECT_EQ(vyn_output_get_frames_dropped(stream.output), 0);

    TempDir dir;
    std::string path = dir.File("received.ts");
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<uint8_t> data = server.Data();
        out.write(reinterpret_cast<const char *>(data.data()), (std::streamsize)data.size());
    }
    int checked = 0;
    media_test::Media media =
        media_test::ReadMedia(path, [&](int index, double, const uint8_t *rgba, int linesize, int, int) {
            if (index != 30)
                return;
            for (const Quarter &q : kQuarters)
                EXPECT_TRUE(Near(Rgba(rgba + (size_t)q.y * linesize + (size_t)q.x * 4), q.rgba)) << q.x << "," << q.y;
            checked++;
        });
    ASSERT_TRUE(media.ok) << media.error;
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(media.video_frames, 60);
    ASSERT_EQ(media.audio.size(), 1u);
    EXPECT_NEAR(media.audio[0].Seconds(), 2.0, 2 * kFrame);
    EXPECT_NEAR(media.audio[0].RmsDb(0, 0.3, 1.7), -9.03, 1.0);
}

TEST_F(ProgramTest, ReplayBufferSavesTheLastSecondsOfTheProgram)
{
    if (!StartVideo(true))
        GTEST_SKIP() << "the OpenGL module is not complete here";
    vyn_source_t *colour = AddColour(kRed, 0, 0, kWidth, kHeight);
    TempDir dir;
    std::string json =
        "{\"directory\":\"" + dir.path + "\",\"format\":\"Replay\",\"extension\":\"mkv\"," + "\"max_time_sec\":1}";
    /* Key frames every second: the replay starts at the latest key frame
     * that leaves a whole second. */
    Recorder replay("replay_buffer", json, {0}, 1);
    OutputEvents events(replay.output);
    ASSERT_TRUE(vyn_output_start(replay.output));
    ASSERT_TRUE(events.WaitFor("start"));
    ASSERT_TRUE(Pump(75));
    auto green = Settings("{}");
    vyn_data_set_int(green, "color", kGreen);
    vyn_source_update(colour, green);
    ASSERT_TRUE(Pump(15));

    calldata_t cd;
    calldata_init(&cd);
    ASSERT_TRUE(proc_handler_call(vyn_output_get_proc_handler(replay.output), "save", &cd));
    ASSERT_TRUE(events.WaitFor("saved"));
    ASSERT_TRUE(proc_handler_call(vyn_output_get_proc_handler(replay.output), "get_last_replay", &cd));
    std::string path = calldata_get_string(&cd, "path");
    calldata_free(&cd);
    vyn_output_stop(replay.output);
    ASSERT_TRUE(events.WaitFor("stop"));

    std::vector<uint32_t> colours;
    media_test::Media media =
        media_test::ReadMedia(path, [&](int, double, const uint8_t *rgba, int linesize, int, int) {
            colours.push_back(Rgba(rgba + (size_t)180 * linesize + 320 * 4));
        });
    ASSERT_TRUE(media.ok) << media.error;
    EXPECT_EQ(media.video_frames, 30) << "frames 60 to 89";
    EXPECT_NEAR(media.video_seconds, 1.0, kFrame);
    ASSERT_EQ(colours.size(), 30u);
    EXPECT_TRUE(Near(colours.front(), 0xff0000ff)) << RgbaHex(colours.front());
    EXPECT_TRUE(Near(colours.back(), 0x00ff00ff)) << "the last frame before the save: " << RgbaHex(colours.back());
    EXPECT_EQ(std::count_if(colours.begin(), colours.end(), [](uint32_t c) { return Near(c, 0x00ff00ff); }), 15);
}

TEST_F(ProgramTest, AudioKeptOffItsCoreWhilePumpedFramesTakeOverStillFillsTheRecording)
{
    /* Until the graphics thread runs, the audio mixes on the monotonic
     * clock; it is held there while the pumped frames' clock takes over and
     * the recording runs, as when the machine is busy. */
    vyn_source_t *mic = AddTone("Mic");
    AudioThreadHold hold(mic);
    ASSERT_TRUE(hold.Hold());
    ASSERT_TRUE(StartVideo(false));

    TempDir dir;
    std::string path = dir.File("held.mkv");
    Recorder rec("ffmpeg_muxer", "{\"path\":\"" + path + "\"}");
    OutputEvents events(rec.output);
    ASSERT_TRUE(Record(rec.output, events, 60, [&] { hold.Release(); }));

    media_test::Media media = media_test::ReadMedia(path);
    ASSERT_TRUE(media.ok) << media.error;
    EXPECT_EQ(media.video_frames, 60);
    EXPECT_NEAR(media.duration, 2.0, kFrame);
    ASSERT_EQ(media.audio.size(), 1u);
    EXPECT_NEAR(media.audio[0].Seconds(), 2.0, kFrame) << "the canvas time the recording covered";
    EXPECT_TRUE(ToneThroughout(media.audio[0], -9.03));
}

TEST_F(ProgramTest, AudioThatFellBehindTheClockIsCaughtUpRatherThanLeftOut)
{
    vyn_video_set_manual_frames(false);
    ASSERT_TRUE(StartVideo(false));
    vyn_source_t *mic = AddTone("Mic");
    AudioThreadHold hold(mic);

    TempDir dir;
    std::string path = dir.File("late.mkv");
    Recorder rec("ffmpeg_muxer", "{\"path\":\"" + path + "\"}");
    OutputEvents events(rec.output);
    ASSERT_TRUE(vyn_output_start(rec.output));
    ASSERT_TRUE(events.WaitFor("start"));
    /* The audio thread is kept off its core for a second and a half of
     * canvas time, in the middle of the recording: a second after its first
     * frame, which on a busy machine can come well after the start (the
     * canvas skips the frames it was too late to render). */
    const uint64_t second = 1000000000ULL;
    ASSERT_TRUE(WaitUntil([&] { return vyn_output_get_total_frames(rec.output) > 0; }, std::chrono::seconds(20)));
    const uint64_t started = vyn_get_video_frame_time();
    ASSERT_TRUE(WaitUntil([&] { return vyn_get_video_frame_time() > started + second; }, std::chrono::seconds(20)));
    ASSERT_TRUE(hold.Hold());
    const uint64_t held = vyn_get_video_frame_time();
    ASSERT_TRUE(
        WaitUntil([&] { return vyn_get_video_frame_time() > held + 3 * second / 2; }, std::chrono::seconds(20)));
    hold.Release();
    const uint64_t released = vyn_get_video_frame_time();
    ASSERT_TRUE(
        WaitUntil([&] { return vyn_get_video_frame_time() > released + second / 2; }, std::chrono::seconds(20)));
    vyn_output_stop(rec.output);
    ASSERT_TRUE(events.WaitFor("stop"));
    EXPECT_EQ(events.Last("stop").code, 0);

    media_test::Media media = media_test::ReadMedia(path);
    ASSERT_TRUE(media.ok) << media.error;
    ASSERT_EQ(media.audio.size(), 1u);
    EXPECT_GT(media.video_seconds, 2.4) << "the hold and a second around it";
    EXPECT_NEAR(media.audio[0].Seconds(), media.video_seconds, kFrame);
    EXPECT_TRUE(ToneThroughout(media.audio[0], -9.03));
}

TEST_F(ProgramTest, FramesAReceiverCannotTakeAreSkippedAndRenderLagIsCountedApart)
{
    vyn_video_set_manual_frames(false);
    ASSERT_TRUE(StartVideo(false));
    video_t *video = vyn_get_video();

    /* A receiver that never takes its frames loses all but two. */
    uint32_t skipped_before = video_output_get_skipped_frames(video);
    auto stuck = vyn_frames::Connect(video, 2, nullptr);
    ASSERT_NE(stuck, nullptr);
    WaitUntil([&] { return video_output_get_skipped_frames(video) >= skipped_before + 3; }, std::chrono::seconds(10));
    EXPECT_GE(video_output_get_skipped_frames(video), skipped_before + 3);
    EXPECT_EQ(stuck->Queued(), 2u);
    stuck->Detach();

    /* A frame that takes four frame times to render: the loop falls behind,
     * the receiver still gets a frame for every frame time. */
    struct Slow {
        std::atomic<int> ticks{0};
        static void Tick(void *param, float)
        {
            if (static_cast<Slow *>(param)->ticks.fetch_add(1) == 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(140));
        }
    } slow;
    std::mutex mutex;
    std::condition_variable cv;
    auto receiver = vyn_frames::Connect(video, 64, [&] { cv.notify_all(); });
    vyn_add_tick_callback(Slow::Tick, &slow);
    std::vector<vyn_frames::TimedFrame> frames;
    uint32_t skipped = video_output_get_skipped_frames(video);
    uint32_t lagged = vyn_get_lagged_frames();
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [&] {
            vyn_frames::TimedFrame frame;
            while (receiver->Pop(frame))
                frames.push_back(frame);
            return slow.ticks.load() > 12;
        });
    }
    vyn_remove_tick_callback(Slow::Tick, &slow);
    receiver->Detach();
    vyn_frames::TimedFrame frame;
    while (receiver->Pop(frame))
        frames.push_back(frame);

    EXPECT_GE(vyn_get_lagged_frames() - lagged, 3u);
    EXPECT_EQ(video_output_get_skipped_frames(video), skipped) << "lag is not skipping";
    ASSERT_GE(frames.size(), 10u);
    const uint64_t interval = 1000000000ULL / 30;
    size_t repeated = 0;
    for (size_t i = 1; i < frames.size(); i++) {
        EXPECT_NEAR((double)(frames[i].timestamp - frames[i - 1].timestamp), (double)interval, 2.0) << i;
        repeated += frames[i].frame == frames[i - 1].frame;
    }
    EXPECT_GE(repeated, 3u) << "the frame before the lag stands in for the frames not rendered";
}

/* Frames take the buffers of the frames let go before them: rounds of three
 * frames, each round let go before the next, map three buffers between them
 * for good, which stay mapped from round to round (a pool that freed what
 * came back, or mapped anew, would not). A buffer comes back only once
 * nobody holds its frame: no two queued frames share one, none takes the
 * buffer of a frame a receiver keeps, and the kept frames keep their
 * pictures. */
TEST_F(ProgramTest, LaterFramesReuseTheBuffersOfFramesLetGoButNeverOfFramesStillHeld)
{
    if (!StartVideo(true))
        GTEST_SKIP() << "the OpenGL module is not complete here";
    vyn_source_t *grey = AddColour(0xff000000, 0, 0, kWidth, kHeight);
    auto receiver = vyn_frames::Connect(vyn_get_video(), 64, nullptr);
    ASSERT_NE(receiver, nullptr);
    const size_t mapped_before = vyn_frames::FramePool::Mapped();

    /* The next `count` frames, of the grey `level`, as the receiver gets
     * them: all of them wait in its queue at once. */
    auto frames_of = [&](uint32_t level, uint32_t count) {
        auto settings = Settings("{}");
        vyn_data_set_int(settings, "color", 0xff000000 | level << 16 | level << 8 | level);
        vyn_source_update(grey, settings);
        std::vector<std::shared_ptr<const vyn_frames::Frame>> frames;
        vyn_frames::TimedFrame timed;
        if (Pump(count))
            while (receiver->Pop(timed))
                frames.push_back(timed.frame);
        return frames;
    };
    auto luma = [](const vyn_frames::Frame &f) {
        return (int)f.data[0][(size_t)(f.height / 2) * f.linesize[0] + f.width / 2];
    };

    std::vector<std::shared_ptr<const vyn_frames::Frame>> held;
    std::vector<int> held_luma;
    for (uint32_t level : {40, 90, 140, 190}) {
        auto frames = frames_of(level, 1);
        ASSERT_EQ(frames.size(), 1u);
        held.push_back(frames[0]);
        held_luma.push_back(luma(*held.back()));
    }
    for (size_t i = 1; i < held_luma.size(); i++)
        ASSERT_GT(held_luma[i], held_luma[i - 1] + 20) << "the held frames differ, so an overwrite would show";

    /* Three frames at a time wait for the output, which then lets them go,
     * as an output that fell behind does. */
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto frames = frames_of(round % 2 ? 255 : 0, 3);
        ASSERT_EQ(frames.size(), 3u);
        for (size_t i = 0; i < frames.size(); i++) {
            EXPECT_NEAR(luma(*frames[i]), round % 2 ? 235 : 16, 2);
            for (size_t j = 0; j < i; j++)
                EXPECT_NE(frames[i]->data[0], frames[j]->data[0]) << "two queued frames share a buffer";
            for (const auto &kept : held)
                EXPECT_NE(frames[i]->data[0], kept->data[0]) << "a frame took the buffer of a held frame";
        }
        frames.clear();
        /* The held frames' buffers and the three this round let go, which
         * the next round takes again. */
        EXPECT_EQ(vyn_frames::FramePool::Mapped(), mapped_before + held.size() + 3)
            << "the buffers of the frames let go were not kept for the next frames";
    }
    for (size_t i = 0; i < held.size(); i++)
        EXPECT_EQ(luma(*held[i]), held_luma[i]) << "held frame " << i;
    receiver->Detach();
}

/* Frames held over a reset free their buffers as each is let go: their pool
 * was emptied with the reset, and a pool of the new size never gets them.
 * Once no receiver is left no frame memory stays. */
TEST_F(ProgramTest, FramesHeldOverAResetFreeTheirBuffersWhenLetGo)
{
    struct Case {
        const char *what;
        uint32_t cx, cy;
    } cases[] = {
        {"the same size", kWidth, kHeight},
        {"a larger size", kWidth * 2, kHeight * 2},
        {"a smaller size", kWidth / 2, kHeight / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(StartVideo(false));
        ASSERT_TRUE(Pump(1));
        ASSERT_EQ(vyn_frames::FramePool::Mapped(), 0u) << "no receiver, no frame memory";
        auto receiver = vyn_frames::Connect(vyn_get_video(), 8, nullptr);
        ASSERT_NE(receiver, nullptr);
        ASSERT_TRUE(Pump(3));
        vyn_frames::TimedFrame old[2], dropped;
        ASSERT_TRUE(receiver->Pop(old[0]));
        ASSERT_TRUE(receiver->Pop(old[1]));
        ASSERT_TRUE(receiver->Pop(dropped));
        dropped = {};

        vyn_video_info info = vyn_graphics_test::RecorderVideoInfo(c.cx, c.cy);
        ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
        EXPECT_EQ(vyn_frames::FramePool::Mapped(), 2u) << "the reset freed the idle buffer, not the held ones";
        ASSERT_TRUE(Pump(3));
        vyn_frames::TimedFrame frame;
        for (int i = 0; i < 3; i++) {
            ASSERT_TRUE(receiver->Pop(frame));
            EXPECT_EQ(frame.frame->width, c.cx);
            EXPECT_EQ(frame.frame->height, c.cy);
        }
        frame = {};
        const size_t mapped = vyn_frames::FramePool::Mapped();
        for (size_t i = 0; i < 2; i++) {
            old[i] = {};
            EXPECT_EQ(vyn_frames::FramePool::Mapped(), mapped - 1 - i) << "frame " << i << " from before the reset";
        }
        ASSERT_TRUE(Pump(3));
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(receiver->Pop(frame));
        frame = {};
        EXPECT_EQ(vyn_frames::FramePool::Mapped(), mapped - 2)
            << "the new size's later frames mapped buffers besides those its first frames left";

        receiver->Detach();
        ASSERT_TRUE(Pump(1));
        EXPECT_EQ(vyn_frames::FramePool::Mapped(), 0u);
    }
}

/* Outputs let their frames go on their own threads while the graphics thread
 * makes frames and resets change their size: nothing races (as the
 * ThreadSanitizer build sees), and once the outputs have gone no frame
 * buffer stays mapped. */
TEST_F(ProgramTest, FramesLetGoOnOtherThreadsAcrossSizeChangesLeaveNoBufferMapped)
{
    ASSERT_TRUE(StartVideo(false));
    struct Taker {
        std::mutex mutex;
        std::condition_variable cv;
        bool stop = false;
        std::shared_ptr<vyn_frames::Receiver> receiver;
        std::thread thread;
    };
    Taker takers[2];
    for (Taker &t : takers) {
        t.receiver = vyn_frames::Connect(vyn_get_video(), 3, [&t] {
            std::lock_guard lock(t.mutex);
            t.cv.notify_all();
        });
        ASSERT_NE(t.receiver, nullptr);
    }
    /* Each keeps the last two frames it took, as an encoder keeps a few. */
    for (Taker &t : takers) {
        t.thread = std::thread([&t] {
            std::deque<vyn_frames::TimedFrame> kept;
            for (;;) {
                vyn_frames::TimedFrame frame;
                if (t.receiver->Pop(frame)) {
                    kept.push_back(std::move(frame));
                    if (kept.size() > 2)
                        kept.pop_front();
                    continue;
                }
                std::unique_lock lock(t.mutex);
                t.cv.wait(lock, [&t] { return t.stop || t.receiver->Queued() > 0; });
                if (t.stop)
                    return;
            }
        });
    }
    /* The takers' threads are joined below whatever happens here. */
    for (int round = 0; round < 6; round++) {
        const uint32_t scale = round % 2 ? 2 : 1;
        vyn_video_info info = vyn_graphics_test::RecorderVideoInfo(kWidth * scale, kHeight * scale);
        EXPECT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
        EXPECT_TRUE(Pump(10));
    }
    for (Taker &t : takers) {
        {
            std::lock_guard lock(t.mutex);
            t.stop = true;
        }
        t.cv.notify_all();
        t.thread.join();
        t.receiver->Detach();
        vyn_frames::TimedFrame frame;
        while (t.receiver->Pop(frame))
            frame = {};
    }
    ASSERT_TRUE(Pump(1));
    EXPECT_EQ(vyn_frames::FramePool::Mapped(), 0u);
}

TEST_F(ProgramTest, ARecordingEndedBeforeItsFirstFrameStillHoldsOneWhenItsEndReturns)
{
    vyn_video_set_manual_frames(false);
    ASSERT_TRUE(StartVideo(false));
    AddTone("Mic");
    /* However the recording ends, its file is finished and holds a frame:
     * a stop and a forced stop by their "stop" signal, and the release of
     * a running output (as when the program closes) when it returns. */
    enum class End { Stop, ForceStop, Release };
    struct Case {
        End end;
        bool pause;
        const char *name;
    } cases[] = {
        {End::Stop, false, "stopped"},
        {End::Stop, true, "paused, resumed and stopped"},
        {End::ForceStop, false, "force-stopped"},
        {End::Release, false, "released while running"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string path = dir.File("short.mkv");
        Recorder rec("ffmpeg_muxer", "{\"path\":\"" + path + "\"}");
        auto events = std::make_unique<OutputEvents>(rec.output);
        ASSERT_TRUE(vyn_output_start(rec.output));
        ASSERT_TRUE(events->WaitFor("start"));
        if (c.pause) {
            ASSERT_TRUE(vyn_output_pause(rec.output, true));
            ASSERT_TRUE(vyn_output_pause(rec.output, false));
        }
        if (c.end == End::Release) {
            events.reset();
            vyn_output_release(rec.output);
            rec.output = nullptr;
        } else {
            (c.end == End::Stop ? vyn_output_stop : vyn_output_force_stop)(rec.output);
            ASSERT_TRUE(events->WaitFor("stop")) << c.name;
            EXPECT_EQ(events->Last("stop").code, 0) << c.name;
        }
        media_test::Media media = media_test::ReadMedia(path);
        ASSERT_TRUE(media.ok) << c.name << ": " << media.error;
        EXPECT_GE(media.video_frames, 1) << c.name;
    }
}
