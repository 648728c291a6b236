/* Video filters of the bundle's modules applying their effect, read back
 * from the canvas on the OpenGL module, and the engine's filter chain. The
 * canvas is read as colours premultiplied by alpha (what a translucent
 * picture gives over black). */

#include "gl_canvas_fixture.hpp"
#include "source_file_wait.hpp"

using namespace engine_test;

namespace
{

class FilterRender : public GLCanvasTest
{
protected:
    /* A 64x64 colour source with one filter of `type` and `settings`, its
     * image (if it has one) decoded. */
    vyn_source_t *Filtered(uint32_t abgr, const char *type, const std::string &settings)
    {
        std::string name = "Filtered " + std::to_string(++count);
        vyn_source_t *source = Colour(name.c_str(), abgr, 64, 64);
        VYNDataAutoRelease data = vyn_data_create_from_json(settings.c_str());
        VYNSourceAutoRelease filter = vyn_source_create_private(type, "Effect", data);
        EXPECT_TRUE(vyn_test::WaitForSourceFile(filter)) << settings;
        vyn_source_filter_add(source, filter);
        return source;
    }

    int count = 0;
};

} // namespace

TEST_F(FilterRender, ColourCorrectionTable)
{
    struct Case {
        const char *settings;
        uint32_t input;    /* 0xAABBGGRR */
        uint32_t expected; /* 0xRRGGBB, premultiplied */
    } cases[] = {
        {R"({})", 0xFF336699, 0x996633},
        {R"({"brightness": 0.25})", 0xFF808080, 0xC0C0C0},
        {R"({"brightness": -1.0})", 0xFFFFFFFF, 0x000000},
        {R"({"contrast": 1.0})", 0xFF6060C0, 0xFF4040},
        {R"({"contrast": -1.0})", 0xFF0000FF, 0xBF4040},
        {R"({"gamma": 1.0})", 0xFF404040, 0x808080},
        {R"({"gamma": -1.0})", 0xFF808080, 0x404040},
        {R"({"color_multiply": 4278255360})", 0xFFFFFFFF, 0x00FF00}, /* 0xFF00FF00: green only */
        {R"({"color_multiply": 2164260863})", 0xFFFFFFFF, 0x808080}, /* 0x80FFFFFF: half alpha */
        /* A translucent source is corrected on its own colours. */
        {R"({})", 0x80FF0000, 0x000080},
        {R"({"brightness": -0.5})", 0x80FF0000, 0x000040},
    };
    for (const Case &c : cases) {
        VYNSourceAutoRelease source = Filtered(c.input, "color_filter", c.settings);
        CanvasFrame frame = Draw(source);
        ASSERT_TRUE(frame.Valid()) << c.settings;
        EXPECT_PRED3(RgbNear, frame.Rgb(32, 32), c.expected, 3)
            << c.settings << " on " << Hex(c.input) << ": " << Hex(frame.Rgb(32, 32));
        /* The filter keeps the source's size and place. */
        EXPECT_EQ(frame.Rgb(100, 100), 0u) << c.settings;
    }
}

TEST_F(FilterRender, ImageMaskAndBlendTable)
{
    struct Case {
        const char *type;
        const char *image;
        uint32_t input;    /* 0xAABBGGRR */
        uint32_t expected; /* 0xRRGGBB, premultiplied */
    } cases[] = {
        {"mask_color", "mask-gray.png", 0xFFFFFFFF, 0x808080},
        {"mask_color", "mask-red.png", 0xFFFFFFFF, 0x363636}, /* red's brightness is 0.2126 */
        {"mask_alpha", "mask-white-quarter.png", 0xFFFFFFFF, 0x404040},
        {"mask_alpha", "mask-gray.png", 0xFF00FFFF, 0xFFFF00},
        {"blend_multiply", "mask-red.png", 0xFF808080, 0x800000},
        {"blend_add", "mask-red.png", 0xFF808080, 0xFF8080},
        {"blend_subtract", "mask-red.png", 0xFF808080, 0x008080},
        {"blend_multiply", "mask-white-quarter.png", 0xFF0000FF, 0xFF0000},
        /* Without an image the source shows unchanged. */
        {"mask_alpha", "no-such-image.png", 0xFF00FF00, 0x00FF00},
    };
    for (const Case &c : cases) {
        std::string settings = std::string(R"({"type": ")") + c.type + R"(", "image_path": ")" +
                               TestData(std::string("images/") + c.image) + "\"}";
        VYNSourceAutoRelease source = Filtered(c.input, "mask_filter", settings);
        CanvasFrame frame = Draw(source);
        ASSERT_TRUE(frame.Valid()) << c.type;
        EXPECT_PRED3(RgbNear, frame.Rgb(32, 32), c.expected, 3)
            << c.type << " with " << c.image << ": " << Hex(frame.Rgb(32, 32));
    }
}

TEST_F(FilterRender, MaskImageIsStretchedOverTheSource)
{
    std::string settings =
        R"({"type": "mask_color", "image_path": ")" + TestData("images/mask-black-white.png") + "\"}";
    VYNSourceAutoRelease source = Filtered(0xFF0000FF, "mask_filter", settings);
    CanvasFrame frame = Draw(source);
    ASSERT_TRUE(frame.Valid());
    /* The image's black left half hides the source, its white right half
     * shows it. */
    EXPECT_EQ(frame.Rgb(4, 32), 0u);
    EXPECT_EQ(frame.Rgb(60, 32), 0xFF0000u);
}

TEST_F(FilterRender, FiltersApplyInOrderAndDisabledOnesAreSkipped)
{
    VYNSourceAutoRelease source = Colour("Grey", 0xFF808080, 64, 64);
    VYNDataAutoRelease darker = vyn_data_create_from_json(R"({"brightness": -0.25})");
    std::string red_json = R"({"type": "blend_multiply", "image_path": ")" + TestData("images/mask-red.png") + "\"}";
    VYNDataAutoRelease red = vyn_data_create_from_json(red_json.c_str());
    VYNSourceAutoRelease first = vyn_source_create_private("color_filter", "Darker", darker);
    VYNSourceAutoRelease second = vyn_source_create_private("mask_filter", "Red", red);
    ASSERT_TRUE(vyn_test::WaitForSourceFile(second));
    vyn_source_filter_add(source, first);
    vyn_source_filter_add(source, second);
    EXPECT_EQ(vyn_filter_get_target(second), first.Get());
    EXPECT_EQ(vyn_filter_get_target(first), source.Get());

    /* Darkened first, then only the red is kept. */
    CanvasFrame both = Draw(source);
    ASSERT_TRUE(both.Valid());
    EXPECT_PRED3(RgbNear, both.Rgb(32, 32), 0x400000u, 3) << Hex(both.Rgb(32, 32));

    vyn_source_set_enabled(first, false);
    EXPECT_EQ(vyn_filter_get_target(second), source.Get());
    CanvasFrame second_only = Draw(source);
    EXPECT_PRED3(RgbNear, second_only.Rgb(32, 32), 0x800000u, 3) << Hex(second_only.Rgb(32, 32));

    /* Drawn on its own, a filter shows the chain up to itself. */
    vyn_source_set_enabled(first, true);
    CanvasFrame up_to_first = Draw(first);
    EXPECT_PRED3(RgbNear, up_to_first.Rgb(32, 32), 0x404040u, 3) << Hex(up_to_first.Rgb(32, 32));

    vyn_source_filter_remove(source, second);
    vyn_source_filter_remove(source, first);
    CanvasFrame none = Draw(source);
    EXPECT_PRED3(RgbNear, none.Rgb(32, 32), 0x808080u, 3) << Hex(none.Rgb(32, 32));
}

TEST_F(FilterRender, FilteredSourceInASceneDrawsAtItsItemsPlace)
{
    VYNSourceAutoRelease source = Filtered(0xFFFFFFFF, "color_filter", R"({"color_multiply": 4278190335})");
    EXPECT_EQ(vyn_source_get_width(source), 64u);
    EXPECT_EQ(vyn_source_get_height(source), 64u);
    VYNSceneAutoRelease scene = vyn_scene_create_private("Scene");
    vyn_sceneitem_t *item = vyn_scene_add(scene, source);
    vec2 pos;
    vec2_set(&pos, 100.0f, 50.0f);
    vyn_sceneitem_set_pos(item, &pos);

    CanvasFrame frame = Draw(vyn_scene_get_source(scene));
    ASSERT_TRUE(frame.Valid());
    EXPECT_EQ(frame.Rgb(132, 82), 0xFF0000u);
    EXPECT_EQ(frame.Rgb(32, 32), 0u);
    vyn_set_output_source(0, nullptr);
}
