/* Image and media sources of the bundle's modules, drawn on the OpenGL
 * module and read back: pictures in each format FFmpeg reads, and the
 * frames of a video at their time. Every picture fixture is 8x4: its left
 * half 0x336699, its right half 0xCC9933 (half transparent where the format
 * has alpha, fully transparent in the GIF). The canvas reads as colours
 * premultiplied by alpha. Sources open their files on threads of their own:
 * each test waits for the open before it looks. */

#include "bmp_file.hpp"
#include "gl_canvas_fixture.hpp"
#include "frame_wait.hpp"
#include "output_test_util.hpp"
#include "source_file_wait.hpp"

#include <malloc.h>

#include <fstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/* The sanitizers' own count (their allocator replaces malloc's). */
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

using namespace engine_test;
using output_test::TempDir;
using output_test::WaitUntil;

namespace
{

class ImageRender : public GLCanvasTest
{
};

} // namespace

TEST_F(ImageRender, EachFormatDecodesToItsPixels)
{
    const uint32_t left = 0x336699, right = 0xCC9933, right_half_alpha = 0x664C19;
    struct Case {
        const char *file;
        uint32_t left;
        uint32_t right;
        int tolerance;
    } cases[] = {
        {"halves-rgb48.png", left, right, 1},
        {"halves-rgba64.png", left, right_half_alpha, 2},
        {"halves-gray16.png", 0x404040, 0xC0C0C0, 1},
        {"halves.jpg", left, right, 4},
        {"halves.gif", left, 0x000000, 1},
        {"halves-lossless.webp", left, right_half_alpha, 2},
        {"halves-lossy.webp", left, right_half_alpha, 4},
        {"halves.bmp", left, right, 1},
        {"halves.tga", left, right_half_alpha, 2},
        {"red-3x2.png", 0xFF0000, 0xFF0000, 1},
    };
    for (const Case &c : cases) {
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_string(settings, "file", TestData(std::string("images/") + c.file).c_str());
        VYNSourceAutoRelease image = vyn_source_create("image_source", c.file, settings, nullptr);
        ASSERT_TRUE(vyn_test::WaitForSourceFile(image)) << c.file;
        uint32_t width = vyn_source_get_width(image), height = vyn_source_get_height(image);
        EXPECT_GT(width, 0u) << c.file;
        EXPECT_GT(height, 0u) << c.file;
        CanvasFrame frame = Draw(image);
        ASSERT_TRUE(frame.Valid()) << c.file;
        if (!width || !height)
            continue;
        EXPECT_PRED3(RgbNear, frame.Rgb(0, 1), c.left, c.tolerance) << c.file << ": " << Hex(frame.Rgb(0, 1));
        EXPECT_PRED3(RgbNear, frame.Rgb(width - 1, height - 2), c.right, c.tolerance)
            << c.file << ": " << Hex(frame.Rgb(width - 1, height - 2));
        /* Nothing is drawn outside the picture. */
        EXPECT_EQ(frame.Rgb(width + 2, height + 2), 0u) << c.file;
    }
}

TEST_F(ImageRender, FileThatDoesNotDecodeDrawsNothing)
{
    for (const char *file : {"images/not-a-png.png", "images/no-such-file.png"}) {
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_string(settings, "file", TestData(file).c_str());
        VYNSourceAutoRelease image = vyn_source_create("image_source", file, settings, nullptr);
        ASSERT_TRUE(vyn_test::WaitForSourceFile(image)) << file;
        EXPECT_EQ(vyn_source_get_width(image), 0u) << file;
        CanvasFrame frame = Draw(image);
        ASSERT_TRUE(frame.Valid());
        EXPECT_EQ(frame.Rgb(0, 0), 0u) << file;
    }
}

/* The clip: one second red, one second blue, two seconds green, ten frames
 * a second with a key frame every five. */
TEST_F(ImageRender, MediaSourceShowsTheFrameDueAtItsTime)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "local_file", TestData("media/red-blue-green.mkv").c_str());
    VYNSourceAutoRelease media = vyn_source_create("ffmpeg_source", "Clip", settings, nullptr);
    ASSERT_TRUE(vyn_test::WaitForSourceFile(media));
    EXPECT_EQ(vyn_source_get_width(media), 32u);
    EXPECT_EQ(vyn_source_get_height(media), 32u);
    vyn_source_media_play_pause(media, true);
    struct Step {
        int64_t ms;
        uint32_t rgb;
    } steps[] = {
        {0, 0xFF0000},    {3500, 0x00FF00},                   /* far ahead */
        {500, 0xFF0000},                                      /* back */
        {1500, 0x0000FF},                                     /* a little ahead */
        {1950, 0x0000FF}, {2050, 0x00FF00}, {4000, 0x00FF00}, /* the end keeps the last frame */
    };
    for (const Step &step : steps) {
        vyn_source_media_set_time(media, step.ms);
        CanvasFrame frame = Draw(media);
        ASSERT_TRUE(frame.Valid());
        EXPECT_PRED3(RgbNear, frame.Rgb(16, 16), step.rgb, 8) << step.ms << " ms: " << Hex(frame.Rgb(16, 16));
    }

    /* A file without video shows nothing. */
    vyn_data_set_string(settings, "local_file", TestData("images/not-a-png.png").c_str());
    vyn_source_update(media, settings);
    ASSERT_TRUE(vyn_test::WaitForSourceFile(media));
    EXPECT_EQ(vyn_source_get_width(media), 0u);
    CanvasFrame frame = Draw(media);
    ASSERT_TRUE(frame.Valid());
    EXPECT_EQ(frame.Rgb(16, 16), 0u);
}

/* The animation: red, blue and green for 200 ms each, looping. Frames are
 * pumped at 30 a second, so frame n shows the picture due at n x 33.3 ms. */
TEST_F(ImageRender, AnimatedPictureShowsEachFrameForItsTimeOverAndOver)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "file", TestData("media/red-blue-green.gif").c_str());
    VYNSourceAutoRelease image = vyn_source_create("image_source", "Animation", settings, nullptr);
    ASSERT_TRUE(vyn_test::WaitForSourceFile(image));
    ASSERT_EQ(vyn_source_get_width(image), 8u);
    struct Step {
        int frame;
        uint32_t rgb;
    } steps[] = {
        {3, 0xFF0000},  {9, 0x0000FF},  {15, 0x00FF00}, /* the first time through */
        {21, 0xFF0000}, {27, 0x0000FF}, {33, 0x00FF00}, /* and again */
    };
    int shown = 0;
    for (const Step &step : steps) {
        ASSERT_TRUE(vyn_video_pump_frames(step.frame - shown - 1, vyn_test::kFrameWaitMs));
        CanvasFrame frame = Draw(image);
        shown = step.frame;
        ASSERT_TRUE(frame.Valid());
        EXPECT_PRED3(RgbNear, frame.Rgb(4, 2), step.rgb, 8) << "frame " << step.frame << ": " << Hex(frame.Rgb(4, 2));
    }
}

/* Two pictures, 150 ms each: frame n of 33.3 ms shows the first up to
 * frame 4, the second from frame 5 to 9, the first again from frame 10. */
TEST_F(ImageRender, SlideShowShowsEachPictureForTheSlideTime)
{
    const uint32_t red = 0xFF0000, blue = 0x336699; /* the left half of "halves" */
    VYNDataAutoRelease settings = vyn_data_create_from_json(R"({"slide_time": 150, "loop": true})");
    VYNDataArrayAutoRelease files = vyn_data_array_create();
    for (const char *file : {"images/red-3x2.png", "images/not-a-png.png", "images/halves.bmp"}) {
        VYNDataAutoRelease item = vyn_data_create();
        vyn_data_set_string(item, "value", TestData(file).c_str());
        vyn_data_array_push_back(files, item);
    }
    vyn_data_set_array(settings, "files", files);
    VYNSourceAutoRelease show = vyn_source_create("slideshow", "Slides", settings, nullptr);
    EXPECT_EQ(vyn_source_media_get_state(show), VYN_MEDIA_STATE_PLAYING);

    /* A picture decodes off the frame tick once its turn has come: the
     * frames wait for it one by one, as a machine that decodes it within a
     * frame shows it. */
    auto shows = [&](int frames) {
        if (!vyn_test::WaitForSourceFile(show))
            return 0u;
        for (int i = 1; i < frames; i++)
            if (!vyn_video_pump_frames(1, vyn_test::kFrameWaitMs) || !vyn_test::WaitForSourceFile(show))
                return 0u;
        CanvasFrame frame = Draw(show);
        return frame.Valid() ? frame.Rgb(0, 0) : 0u;
    };
    /* A picture that does not decode is passed over. */
    struct Step {
        int frames;
        uint32_t rgb;
    } steps[] = {{2, red}, {4, blue}, {5, red}, {5, blue}};
    for (const Step &step : steps) {
        uint32_t rgb = shows(step.frames);
        EXPECT_PRED3(RgbNear, rgb, step.rgb, 4) << Hex(rgb);
    }

    /* Paused it stays; the media controls step through the pictures. */
    vyn_source_media_play_pause(show, true);
    EXPECT_PRED3(RgbNear, shows(10), blue, 4);
    vyn_source_media_next(show);
    EXPECT_PRED3(RgbNear, shows(1), red, 4);
    vyn_source_media_previous(show);
    EXPECT_PRED3(RgbNear, shows(1), blue, 4);

    /* Without looping it ends on the last picture. */
    vyn_data_set_bool(settings, "loop", false);
    vyn_source_update(show, settings);
    EXPECT_PRED3(RgbNear, shows(1), red, 4);
    EXPECT_PRED3(RgbNear, shows(15), blue, 4);
    EXPECT_EQ(vyn_source_media_get_state(show), VYN_MEDIA_STATE_ENDED);
}

/* tests/data/slides: slide-a.png red, slide-b.png green, slide-c.PNG blue;
 * a yellow picture in a file named .txt, in a hidden file and in a folder
 * inside, none of which the slide show takes. */
TEST_F(ImageRender, SlideShowOfAFolderShowsItsPicturesInNameOrder)
{
    const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, halves = 0x336699;
    VYNDataAutoRelease settings = vyn_data_create_from_json(R"({"slide_time": 60000})");
    VYNDataArrayAutoRelease files = vyn_data_array_create();
    for (const char *entry : {"slides", "images/halves.bmp"}) {
        VYNDataAutoRelease item = vyn_data_create();
        vyn_data_set_string(item, "value", TestData(entry).c_str());
        vyn_data_array_push_back(files, item);
    }
    vyn_data_set_array(settings, "files", files);
    VYNSourceAutoRelease show = vyn_source_create("slideshow", "Folder", settings, nullptr);
    ASSERT_TRUE(vyn_test::WaitForSourceFile(show));
    EXPECT_EQ(vyn_source_get_width(show), 8u);
    EXPECT_EQ(vyn_source_media_get_state(show), VYN_MEDIA_STATE_PLAYING);

    /* The folder's pictures, then the file after it, then round again. */
    for (uint32_t expected : {red, green, blue, halves, red}) {
        ASSERT_TRUE(vyn_test::WaitForSourceFile(show));
        CanvasFrame frame = Draw(show);
        ASSERT_TRUE(frame.Valid());
        EXPECT_PRED3(RgbNear, frame.Rgb(0, 1), expected, 4) << Hex(frame.Rgb(0, 1));
        vyn_source_media_next(show);
    }

    /* A folder without pictures leaves nothing to show. */
    VYNDataAutoRelease empty =
        vyn_data_create_from_json((R"({"files": [{"value": ")" + TestData("collections") + R"("}]})").c_str());
    vyn_source_update(show, empty);
    ASSERT_TRUE(vyn_test::WaitForSourceFile(show));
    EXPECT_EQ(vyn_source_get_width(show), 0u);
    EXPECT_EQ(vyn_source_media_get_state(show), VYN_MEDIA_STATE_NONE);
}

/* A playlist of the folder tests/data/media: red-blue-green.mkv (4 s),
 * red-blue-sine.mkv (2 s) and sine-1k.flac (1 s, no picture), in name
 * order; the animated picture there is no media file of a playlist. */
TEST_F(ImageRender, PlaylistPlaysItsFilesOneAfterTheOther)
{
    for (bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "looping" : "not looping");
        VYNDataAutoRelease settings =
            vyn_data_create_from_json((R"({"playlist": [{"value": ")" + TestData("media") + R"("}]})").c_str());
        vyn_data_set_bool(settings, "loop", loop);
        /* A name of its own: the last case's source goes on the engine's
         * destroy thread. */
        VYNSourceAutoRelease playlist =
            vyn_source_create("vlc_source", loop ? "Looping" : "Not looping", settings, nullptr);
        engine_test::SignalRecorder ended(vyn_source_get_signal_handler(playlist), "media_ended");
        ASSERT_TRUE(vyn_test::WaitForSourceFile(playlist));
        EXPECT_EQ(vyn_source_media_get_state(playlist), VYN_MEDIA_STATE_PLAYING) << "it plays once opened";
        CanvasFrame first = Draw(playlist);
        ASSERT_TRUE(first.Valid());
        EXPECT_PRED3(RgbNear, first.Rgb(16, 16), 0xFF0000, 8) << Hex(first.Rgb(16, 16));

        /* Each file plays to its end, then the next one from its start. */
        for (int64_t duration : {4000, 2000, 1000}) {
            ASSERT_EQ(vyn_source_media_get_duration(playlist), duration);
            vyn_source_media_set_time(playlist, duration - 50);
            ASSERT_TRUE(vyn_video_pump_frames(3, vyn_test::kFrameWaitMs));
            ASSERT_TRUE(vyn_test::WaitForSourceFile(playlist));
        }
        if (loop) {
            EXPECT_EQ(vyn_source_media_get_duration(playlist), 4000) << "round again";
            EXPECT_EQ(vyn_source_media_get_state(playlist), VYN_MEDIA_STATE_PLAYING);
            EXPECT_EQ(ended.Count(), 0u);
        } else {
            EXPECT_EQ(vyn_source_media_get_duration(playlist), 1000) << "the last file";
            EXPECT_EQ(vyn_source_media_get_state(playlist), VYN_MEDIA_STATE_ENDED);
            EXPECT_EQ(ended.Count(), 1u);
        }
        /* The media controls step through it. */
        vyn_source_media_previous(playlist);
        ASSERT_TRUE(vyn_test::WaitForSourceFile(playlist));
        EXPECT_EQ(vyn_source_media_get_duration(playlist), loop ? 1000 : 2000);
        vyn_set_output_source(0, nullptr);
    }
}

/* The clip: one second red, one second blue, two seconds green. */
TEST_F(ImageRender, MediaSourceRestartsWhenItBecomesActiveIfSetTo)
{
    for (bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "restarts" : "goes on");
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_string(settings, "local_file", TestData("media/red-blue-green.mkv").c_str());
        vyn_data_set_bool(settings, "restart_on_activate", restart);
        VYNSourceAutoRelease media =
            vyn_source_create("ffmpeg_source", restart ? "Restarting" : "Going on", settings, nullptr);
        ASSERT_TRUE(vyn_test::WaitForSourceFile(media));
        ASSERT_TRUE(Draw(media).Valid());
        vyn_source_media_set_time(media, 1500);
        CanvasFrame blue = Draw(media);
        ASSERT_TRUE(blue.Valid());
        EXPECT_PRED3(RgbNear, blue.Rgb(16, 16), 0x0000FF, 8) << Hex(blue.Rgb(16, 16));

        vyn_set_output_source(0, nullptr);
        CanvasFrame again = Draw(media);
        ASSERT_TRUE(again.Valid());
        EXPECT_PRED3(RgbNear, again.Rgb(16, 16), restart ? 0xFF0000u : 0x0000FFu, 8) << Hex(again.Rgb(16, 16));
        vyn_set_output_source(0, nullptr);
    }
}

namespace
{

/* The bytes the heap holds in use now. */
size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace

/* "Unload image when not showing": the decoded picture goes while the source
 * is shown nowhere and comes back when it shows; without it, the picture
 * stays. The picture, 3000x3000 RGBA, holds 36 MB. */
TEST_F(ImageRender, ImageSetToUnloadHoldsItsPictureOnlyWhileShowing)
{
    TempDir dir;
    const std::string file = dir.File("large.bmp");
    engine_test::WriteBmp(file, 3000, 3000, 0x336699);
    const size_t picture = 3000u * 3000u * 4u;
    for (bool unload : {true, false}) {
        SCOPED_TRACE(unload ? "unload" : "keep");
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_string(settings, "file", file.c_str());
        vyn_data_set_bool(settings, "unload", unload);
        /* The source of the case before has gone with its picture. */
        vyn_wait_for_destroy_queue();
        const size_t before = HeapInUse();
        VYNSourceAutoRelease image =
            vyn_source_create("image_source", unload ? "Large, unloaded" : "Large, kept", settings, nullptr);
        ASSERT_TRUE(vyn_test::WaitForSourceFile(image));
        /* Not shown yet: only a source that keeps its picture decodes it.
         * (A sanitizer counts what a thread that is ending allocated only
         * once it has ended: a count that is to grow is waited for.) */
        if (!unload)
            WaitUntil([&] { return HeapInUse() > before + picture * 9 / 10; });
        const size_t created = HeapInUse();
        if (unload)
            EXPECT_LT(created, before + picture / 2) << created - before << " bytes held";
        else
            EXPECT_GT(created, before + picture * 9 / 10) << created - before << " bytes held";

        for (int shown = 0; shown < 2; shown++) {
            SCOPED_TRACE(shown ? "shown again" : "shown");
            vyn_set_output_source(0, image);
            ASSERT_TRUE(vyn_test::WaitForSourceFile(image));
            EXPECT_EQ(vyn_source_get_width(image), 3000u);
            CanvasFrame frame = Draw(image);
            ASSERT_TRUE(frame.Valid());
            EXPECT_PRED3(RgbNear, frame.Rgb(10, 10), 0x336699u, 1) << Hex(frame.Rgb(10, 10));
            WaitUntil([&] { return HeapInUse() > before + picture * 9 / 10; });
            const size_t showing = HeapInUse();
            EXPECT_GT(showing, before + picture * 9 / 10) << showing - before << " bytes held";

            vyn_set_output_source(0, nullptr);
            ASSERT_TRUE(vyn_test::WaitForSourceFile(image));
            const size_t hidden = HeapInUse();
            if (unload)
                EXPECT_LT(hidden + picture * 9 / 10, showing) << showing - hidden << " bytes let go";
            else
                EXPECT_GT(hidden + picture / 10, showing) << showing - hidden << " bytes let go";
            /* Its place in the scene stays. */
            EXPECT_EQ(vyn_source_get_width(image), 3000u);
        }
    }
}
