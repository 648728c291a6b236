/* Each type of the bundle's modules that shows a picture, set up as a user
 * sets it up (its main settings, a switch under way for a transition) and
 * read back from the program on the OpenGL module. The types of devices
 * this machine does not have (captures, browser, network video) show
 * nothing and have no row; gain changes sound only. */

#include "gl_canvas_fixture.hpp"
#include "source_file_wait.hpp"

#include <functional>

using namespace engine_test;

namespace
{

class TypeFrames : public GLCanvasTest
{
protected:
    /* A source of the bundle's modules whose files have opened. */
    static vyn_source_t *Opened(const char *type, const std::string &name, const std::string &json)
    {
        VYNDataAutoRelease settings = vyn_data_create_from_json(json.c_str());
        vyn_source_t *source = vyn_source_create(type, name.c_str(), settings, nullptr);
        EXPECT_TRUE(vyn_test::WaitForSourceFile(source)) << type;
        return source;
    }

    /* A transition of `type` from a yellow scene to a magenta one, running
     * by hand and set to time `t`. */
    static vyn_source_t *Switching(const char *type, const std::string &json, float t)
    {
        VYNDataAutoRelease settings = vyn_data_create_from_json(json.c_str());
        vyn_source_t *transition = vyn_source_create_private(type, type, settings);
        EXPECT_TRUE(vyn_test::WaitForSourceFile(transition)) << type;
        /* Scenes of names of their own: the last case's transition lets
         * its scenes go only once the engine's destroy thread has ended
         * it. */
        static int count = 0;
        const std::string name = std::string(type) + " " + std::to_string(++count);
        VYNSourceAutoRelease from = Colour((name + " from").c_str(), 0xFF00FFFF, kCanvasWidth, kCanvasHeight);
        VYNSourceAutoRelease to = Colour((name + " to").c_str(), 0xFFFF00FF, kCanvasWidth, kCanvasHeight);
        vyn_transition_set(transition, from);
        EXPECT_TRUE(vyn_transition_start(transition, VYN_TRANSITION_MODE_MANUAL, 0, to)) << type;
        vyn_transition_set_manual_time(transition, t);
        return transition;
    }

    /* A grey canvas-sized colour source with a filter of `type`, its image
     * (if it has one) decoded. */
    static vyn_source_t *Filtered(const char *type, const std::string &json)
    {
        vyn_source_t *source = Colour((std::string(type) + " target").c_str(), 0xFF808080, kCanvasWidth, kCanvasHeight);
        VYNDataAutoRelease settings = vyn_data_create_from_json(json.c_str());
        VYNSourceAutoRelease filter = vyn_source_create_private(type, type, settings);
        EXPECT_TRUE(vyn_test::WaitForSourceFile(filter)) << type;
        vyn_source_filter_add(source, filter);
        return source;
    }

    static std::string Data(const char *name) { return TestData(name); }
};

} // namespace

TEST_F(TypeFrames, EachTypeShowsWhatItsSettingsSay)
{
    const uint32_t yellow = 0xFFFF00, magenta = 0xFF00FF, red = 0xFF0000, blue = 0x0000FF;
    struct Point {
        uint32_t x, y;
        uint32_t rgb; /* 0xRRGGBB, premultiplied */
    };
    struct Case {
        const char *what;
        std::function<vyn_source_t *()> make;
        std::vector<Point> points;
    } cases[] = {
        {"colour", [] { return Colour("Colour", 0xFF0000FF, 64, 64); }, {{10, 10, red}, {100, 10, 0}}},
        {"image",
         [] { return Opened("image_source", "Image", R"({"file": ")" + Data("images/halves.bmp") + R"("})"); },
         {{0, 1, 0x336699}, {7, 2, 0xCC9933}}},
        {"slide show of files",
         [] {
             return Opened("slideshow", "Slides", R"({"files": [{"value": ")" + Data("images/halves.bmp") + R"("}]})");
         },
         {{0, 1, 0x336699}}},
        {"slide show of a folder",
         [] { return Opened("slideshow", "Folder", R"({"files": [{"value": ")" + Data("slides") + R"("}]})"); },
         {{4, 4, red}}},
        {"media file",
         [] {
             return Opened("ffmpeg_source", "Media",
                           R"({"local_file": ")" + Data("media/red-blue-green.mkv") + R"("})");
         },
         {{16, 16, red}}},
        {"playlist of files",
         [] {
             return Opened("vlc_source", "Playlist",
                           R"({"playlist": [{"value": ")" + Data("media/red-blue-green.mkv") + R"("}]})");
         },
         {{16, 16, red}}},
        {"playlist of a folder",
         [] {
             return Opened("vlc_source", "Media folder", R"({"playlist": [{"value": ")" + Data("media") + R"("}]})");
         },
         {{16, 16, red}}},
        {"text",
         /* A full block, white. */
         [] { return Opened("text_ft2_source", "Text", R"({"text": "\u2588", "font": {"size": 64}})"); },
         {{10, 30, 0xFFFFFF}}},
        {"fade half way", [] { return Switching("fade_transition", "{}", 0.5f); }, {{10, 10, 0xFF8080}}},
        {"cut", [] { return Switching("cut_transition", "{}", 0.5f); }, {{10, 10, magenta}}},
        {"fade to colour half way",
         [] { return Switching("fade_to_color_transition", R"({"color": 4278190335})", 0.5f); }, /* red */
         {{10, 10, red}}},
        /* The clip, 32x32: a second red, a second blue, two seconds green.
         * At 1.5 s of 4 s, past the transition point at 1 s: its blue frame
         * as large as the canvas holds it, over the second scene. */
        {"stinger after its transition point",
         [] {
             return Switching("vyn_stinger_transition",
                              R"({"path": ")" + Data("media/red-blue-green.mkv") + R"(", "transition_point": 1000})",
                              0.375f);
         },
         {{160, 90, blue}, {10, 90, magenta}, {310, 90, magenta}}},
        {"stinger before its transition point",
         [] {
             return Switching("vyn_stinger_transition",
                              R"({"path": ")" + Data("media/red-blue-green.mkv") + R"(", "transition_point": 1000})",
                              0.125f);
         },
         {{160, 90, red}, {10, 90, yellow}}},
        {"colour correction", [] { return Filtered("color_filter", R"({"brightness": 0.25})"); }, {{10, 10, 0xC0C0C0}}},
        {"image mask/blend",
         [] {
             return Filtered("mask_filter",
                             R"({"type": "blend_multiply", "image_path": ")" + Data("images/mask-red.png") + R"("})");
         },
         {{10, 10, 0x800000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VYNSourceAutoRelease shown = c.make();
        ASSERT_NE(shown.Get(), nullptr);
        CanvasFrame frame = Draw(shown);
        ASSERT_TRUE(frame.Valid());
        for (const Point &p : c.points)
            EXPECT_PRED3(RgbNear, frame.Rgb(p.x, p.y), p.rgb, 4)
                << "at " << p.x << "," << p.y << ": " << Hex(frame.Rgb(p.x, p.y));
        vyn_set_output_source(0, nullptr);
        if (vyn_source_get_type(shown) == VYN_SOURCE_TYPE_TRANSITION)
            vyn_transition_force_stop(shown);
    }
}
