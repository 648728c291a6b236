/* Image sources of the bundle's modules decoding each picture format FFmpeg
 * reads, drawn on the OpenGL module and read back. Every fixture is 8x4:
 * its left half 0x336699, its right half 0xCC9933 (half transparent where
 * the format has alpha, fully transparent in the GIF). The canvas reads as
 * colours premultiplied by alpha. */

#include "gl_canvas_fixture.hpp"

using namespace engine_test;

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
        EXPECT_EQ(vyn_source_get_width(image), 0u) << file;
        CanvasFrame frame = Draw(image);
        ASSERT_TRUE(frame.Valid());
        EXPECT_EQ(frame.Rgb(0, 0), 0u) << file;
    }
}
