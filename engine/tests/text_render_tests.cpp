/* Text sources of the bundle's modules drawn with FreeType on the OpenGL
 * module and read back: their colour within their bounds, their size
 * following the font size, the lines and the wrapping, the gradient,
 * outline and shadow, and a text read from a file following the file. */

#include "gl_canvas_fixture.hpp"

#include <filesystem>
#include <fstream>
#include "frame_wait.hpp"
#include "source_file_wait.hpp"

using namespace engine_test;
namespace fs = std::filesystem;

namespace
{

/* Colours are 0xAABBGGRR. */
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kBlue = 0xFFFF0000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

class TextRender : public GLCanvasTest
{
protected:
    /* A text source in DejaVu Sans (shipped with the build's packages). */
    vyn_source_t *Text(const std::string &text, int size, const std::string &extra = "")
    {
        std::string json = R"({"font": {"face": "DejaVu Sans", "style": "Book", "size": )" + std::to_string(size) +
                           R"(}, "color1": )" + std::to_string(kRed) + R"(, "color2": )" + std::to_string(kRed) +
                           extra + "}";
        VYNDataAutoRelease settings = vyn_data_create_from_json(json.c_str());
        vyn_data_set_string(settings, "text", text.c_str());
        std::string name = "Text " + std::to_string(++count);
        return vyn_source_create("text_ft2_source", name.c_str(), settings, nullptr);
    }

    /* A scene showing a white background with `source` at (x, y) over it. */
    vyn_scene_t *OverWhite(vyn_source_t *source, float x, float y)
    {
        vyn_scene_t *scene = vyn_scene_create_private("Scene");
        VYNSourceAutoRelease white =
            Colour(("White " + std::to_string(++count)).c_str(), kWhite, kCanvasWidth, kCanvasHeight);
        vyn_scene_add(scene, white);
        vyn_sceneitem_t *item = vyn_scene_add(scene, source);
        vec2 pos;
        vec2_set(&pos, x, y);
        vyn_sceneitem_set_pos(item, &pos);
        return scene;
    }

    static uint32_t Width(vyn_source_t *s) { return vyn_source_get_width(s); }
    static uint32_t Height(vyn_source_t *s) { return vyn_source_get_height(s); }

    int count = 0;
};

} // namespace

TEST_F(TextRender, DrawsItsColourWithinItsBounds)
{
    VYNSourceAutoRelease text = Text("Hello", 64);
    uint32_t w = Width(text), h = Height(text);
    ASSERT_GT(w, 0u);
    ASSERT_GT(h, 0u);
    ASSERT_LT(w, kCanvasWidth);
    ASSERT_LT(h, kCanvasHeight);
    CanvasFrame frame = Draw(text);
    ASSERT_TRUE(frame.Valid());

    size_t inked = 0, solid = 0, other = 0, outside = 0;
    for (uint32_t y = 0; y < kCanvasHeight; y++) {
        for (uint32_t x = 0; x < kCanvasWidth; x++) {
            uint32_t rgb = frame.Rgb(x, y);
            if (!rgb)
                continue;
            if (x >= w || y >= h)
                outside++;
            inked++;
            /* Edges are red faded by their coverage, never another hue. */
            if ((rgb & 0xFFFF) > 0x0202)
                other++;
            if (RgbNear(rgb, 0xFF0000, 2))
                solid++;
        }
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(other, 0u);
    EXPECT_GT(solid, (size_t)w * h / 10) << "the letters are drawn in their colour";
    EXPECT_LT(inked, (size_t)w * h) << "the letters, not a box";
}

TEST_F(TextRender, SizeFollowsTheFontSizeAndTheLines)
{
    VYNSourceAutoRelease small = Text("Size", 24);
    VYNSourceAutoRelease large = Text("Size", 48);
    VYNSourceAutoRelease lines = Text("Size\nSize\nSize", 24);
    VYNSourceAutoRelease empty = Text("", 24);

    double width_ratio = (double)Width(large) / Width(small);
    double height_ratio = (double)Height(large) / Height(small);
    EXPECT_NEAR(width_ratio, 2.0, 0.2);
    EXPECT_NEAR(height_ratio, 2.0, 0.2);
    EXPECT_EQ(Width(lines), Width(small));
    EXPECT_NEAR((double)Height(lines) / Height(small), 3.0, 0.2);
    EXPECT_EQ(Width(empty), 0u);
    EXPECT_EQ(Height(empty), 0u);

    /* A new text or size is drawn at once. */
    VYNDataAutoRelease change = vyn_data_create_from_json(R"({"text": "Size Size"})");
    uint32_t before = Width(small);
    vyn_source_update(small, change);
    EXPECT_GT(Width(small), before * 3 / 2);
}

TEST_F(TextRender, WordWrapBreaksAtSpacesWithinTheWidth)
{
    const std::string words = "one two three four five";
    VYNSourceAutoRelease single = Text(words, 24);
    VYNSourceAutoRelease wrapped = Text(words, 24, R"(, "word_wrap": true, "custom_width": 120)");
    /* Without word wrap the width is only a wish. */
    VYNSourceAutoRelease unwrapped = Text(words, 24, R"(, "word_wrap": false, "custom_width": 120)");
    /* A word longer than the width is broken where it does not fit. */
    VYNSourceAutoRelease long_word =
        Text("abcdefghijklmnopqrstuvwxyz", 24, R"(, "word_wrap": true, "custom_width": 120)");

    ASSERT_GT(Width(single), 120u);
    EXPECT_EQ(Width(unwrapped), Width(single));
    EXPECT_LE(Width(wrapped), 120u);
    EXPECT_GE(Height(wrapped), Height(single) * 2);
    EXPECT_LE(Width(long_word), 120u);
    EXPECT_GE(Height(long_word), Height(single) * 2);

    CanvasFrame frame = Draw(wrapped);
    ASSERT_TRUE(frame.Valid());
    size_t right_of_width = 0;
    for (uint32_t y = 0; y < kCanvasHeight; y++)
        for (uint32_t x = 121; x < kCanvasWidth; x++)
            right_of_width += frame.Rgb(x, y) != 0;
    EXPECT_EQ(right_of_width, 0u);
}

TEST_F(TextRender, GradientRunsFromTheFirstColourAtTheTopToTheSecondAtTheBottom)
{
    /* U+2588 FULL BLOCK fills its cell from top to bottom. */
    VYNSourceAutoRelease block = Text("\u2588", 96);
    VYNDataAutoRelease colours = vyn_data_create();
    vyn_data_set_int(colours, "color2", kBlue);
    vyn_source_update(block, colours);
    CanvasFrame frame = Draw(block);
    ASSERT_TRUE(frame.Valid());

    uint32_t x = Width(block) / 2, top = 0, bottom = 0;
    for (uint32_t y = 0; y < Height(block); y++) {
        if (frame.Rgb(x, y)) {
            bottom = y;
            if (!top)
                top = y;
        }
    }
    ASSERT_GT(bottom, top + 10);
    uint32_t upper = frame.Rgb(x, top + 2), lower = frame.Rgb(x, bottom - 2);
    EXPECT_GT(upper >> 16, upper & 0xFF) << Hex(upper);
    EXPECT_GT(lower & 0xFF, lower >> 16) << Hex(lower);
}

TEST_F(TextRender, OutlineAndShadowAreDrawnBesideTheLetters)
{
    VYNSourceAutoRelease plain = Text("\u2588", 64);
    VYNSourceAutoRelease outlined = Text("\u2588", 64, R"(, "outline": true)");
    VYNSourceAutoRelease shadowed = Text("\u2588", 64, R"(, "drop_shadow": true)");
    ASSERT_GT(Width(plain), 0u);
    /* Both take room around the letters. */
    EXPECT_GT(Width(outlined), Width(plain));
    EXPECT_GT(Height(outlined), Height(plain));
    EXPECT_GT(Width(shadowed), Width(plain));
    EXPECT_GT(Height(shadowed), Height(plain));

    /* Over white: red letters, black around them (the outline) or below
     * right of them (the shadow), white elsewhere. */
    VYNSceneAutoRelease with_outline = OverWhite(outlined, 20.0f, 20.0f);
    CanvasFrame frame = Draw(vyn_scene_get_source(with_outline));
    ASSERT_TRUE(frame.Valid());
    uint32_t middle_y = 20 + Height(outlined) / 2;
    uint32_t left = 0;
    while (left < kCanvasWidth && frame.Rgb(left, middle_y) == 0xFFFFFF)
        left++;
    ASSERT_LT(left, kCanvasWidth);
    EXPECT_TRUE(RgbNear(frame.Rgb(left + 1, middle_y), 0x000000, 40)) << Hex(frame.Rgb(left + 1, middle_y));
    EXPECT_TRUE(RgbNear(frame.Rgb(20 + Width(outlined) / 2, middle_y), 0xFF0000, 2));

    VYNSceneAutoRelease with_shadow = OverWhite(shadowed, 20.0f, 20.0f);
    frame = Draw(vyn_scene_get_source(with_shadow));
    ASSERT_TRUE(frame.Valid());
    /* The bottom right corner is shadow, the top right corner is not. */
    uint32_t right = 20 + Width(shadowed) - 2, bottom = 20 + Height(shadowed) - 2;
    size_t dark_corner = 0, light_corner = 0;
    for (uint32_t y = 20; y < 20 + Height(shadowed); y++) {
        uint32_t rgb = frame.Rgb(right, y);
        dark_corner += RgbNear(rgb, 0x000000, 40);
        light_corner += rgb == 0xFFFFFF;
    }
    EXPECT_GT(dark_corner, 0u);
    EXPECT_GT(light_corner, 0u) << "the shadow is offset downwards";
    EXPECT_TRUE(RgbNear(frame.Rgb(right, bottom), 0x000000, 40)) << Hex(frame.Rgb(right, bottom));
    vyn_set_output_source(0, nullptr);
}

TEST_F(TextRender, TextFromAFileFollowsTheFile)
{
    fs::path file = fs::temp_directory_path() / ("vyn-text-" + std::to_string(getpid()) + ".txt");
    std::ofstream(file) << "Hi";
    std::string json = R"(, "from_file": true, "text_file": ")" + file.string() + "\"";
    VYNSourceAutoRelease text = Text("ignored while reading the file", 32, json);
    ASSERT_TRUE(vyn_test::WaitForSourceFile(text));
    uint32_t before = Width(text);
    ASSERT_GT(before, 0u);
    EXPECT_LT(before, 100u);

    std::ofstream(file) << "Hello, world";
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
    /* The frame tick has the file looked at once a second (30 frames). */
    vyn_set_output_source(0, text);
    ASSERT_TRUE(vyn_video_pump_frames(31, vyn_test::kFrameWaitMs));
    ASSERT_TRUE(vyn_test::WaitForSourceFile(text));
    EXPECT_GT(Width(text), before * 3);

    fs::remove(file);
}
