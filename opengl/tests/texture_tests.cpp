// 2D, volume and cube textures and stage surfaces, uploaded and read back.

#include "gl_test_support.hpp"

#include <cstring>

using namespace gl_test;

namespace
{

// Each instance describes one colour format and how the round-trip test fills and compares its
// pixels.
struct FormatCase {
    enum gs_color_format format;
    const char *name;
    uint32_t bytes; // bytes per pixel
    // This chooses what fill_pattern writes: any byte values, 16-bit halves between 1.0 and 2.0,
    // or 32-bit floats between 1.0 and 2.0.
    enum { BYTES, HALF, FLOAT } values;
    // The two BGRX cases compare 3 of 4 bytes, leaving the fourth byte of each pixel out; every
    // other case compares the whole pixel.
    uint32_t compared; // leading bytes of each pixel that must survive
};

// gtest calls this to print a parameter, so a failure names the format instead of dumping raw
// bytes.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

// This writes width*bytes bytes for row y, each value depending on the row and the byte offset.
// For BYTES at y 1, i 0: n is 977, and 977*31+7 is 30294, which is stored as 86.
void fill_pattern(const FormatCase &c, uint8_t *row, uint32_t width, uint32_t y)
{
    uint32_t count = width * c.bytes;
    // The step is 2 or 4 for HALF and FLOAT, and ends exactly at count because each such format's
    // byte size is a multiple of its element size.
    for (uint32_t i = 0; i < count;) {
        uint32_t n = y * 977 + i;
        if (c.values == FormatCase::HALF) {
            // The added value is at most 1023, which fits in the half's 10 mantissa bits, so the
            // exponent of 1.0 is never changed.
            uint16_t half = static_cast<uint16_t>(0x3C00 + (n * 7) % 1024); // 1.0 to 2.0
            memcpy(row + i, &half, 2);
            i += 2;
        } else if (c.values == FormatCase::FLOAT) {
            // % binds tighter than +, so only a mantissa below 0x7FFFFF is added to 1.0f's bits.
            // For n 0 the result is exactly 0x3F800000.
            uint32_t bits = 0x3F800000u + n * 4099u % 0x7FFFFF; // 1.0 to 2.0
            memcpy(row + i, &bits, 4);
            i += 4;
        } else {
            row[i] = static_cast<uint8_t>(n * 31 + 7);
            i += 1;
        }
    }
}

class TextureRoundTrip : public DeviceTest, public ::testing::WithParamInterface<FormatCase>
{
};

} // namespace

// A dynamic texture written through map/unmap, staged and mapped back gives
// the same bytes, for widths that are not a multiple of 4.
TEST_P(TextureRoundTrip, DynamicTextureStagesBackTheSameBytes)
{
    const FormatCase &c = GetParam();

    // These widths give rows that are not a multiple of 4 bytes for the 1- and 2-byte formats: 33,
    // 6 and 1 bytes for A8, or 66, 12 and 2 bytes for R16.
    for (uint32_t width : {33u, 6u, 1u}) {
        SCOPED_TRACE(width);
        const uint32_t height = 5;

        gs_texture_t *tex = m.device_texture_create(device, width, height, c.format, 1, nullptr, GS_DYNAMIC);
        ASSERT_NE(tex, nullptr);
        gs_stagesurf_t *stage = m.device_stagesurface_create(device, width, height, c.format);
        ASSERT_NE(stage, nullptr);

        uint8_t *ptr = nullptr;
        uint32_t linesize = 0;
        ASSERT_TRUE(m.gs_texture_map(tex, &ptr, &linesize));
        // The mapped row is the pixel row rounded up to 4 bytes. For A8 at width 33 that is
        // (33+3)/4*4 = 36; for R16 at width 33 it is 68.
        EXPECT_EQ(linesize, (width * c.bytes + 3) / 4 * 4);
        // The expected rows have no padding, exactly width*bytes each, and are kept until the
        // staged data is compared.
        std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width * c.bytes));
        for (uint32_t y = 0; y < height; y++) {
            fill_pattern(c, rows[y].data(), width, y);
            // Each row is written at y*linesize, so the padding bytes at the end of each mapped
            // row are never touched.
            memcpy(ptr + y * linesize, rows[y].data(), rows[y].size());
        }
        m.gs_texture_unmap(tex);

        m.device_stage_texture(device, stage, tex);

        uint8_t *data = nullptr;
        uint32_t stage_linesize = 0;
        ASSERT_TRUE(m.gs_stagesurface_map(stage, &data, &stage_linesize));
        // The staged row may carry padding, so it only has to hold one row's pixels; reads step by
        // stage_linesize.
        ASSERT_GE(stage_linesize, width * c.bytes);
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                const uint8_t *got = data + y * stage_linesize + x * c.bytes;
                const uint8_t *want = rows[y].data() + x * c.bytes;
                // Only the first c.compared bytes of each pixel are compared, which leaves BGRX's
                // fourth byte out.
                ASSERT_EQ(memcmp(got, want, c.compared), 0) << "pixel " << x << "," << y;
            }
        }
        m.gs_stagesurface_unmap(stage);

        m.gs_stagesurface_destroy(stage);
        m.gs_texture_destroy(tex);
    }
    // The message is only evaluated on failure, so [0] is never read from an empty list.
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty()) << log.lines_at(LOG_ERROR)[0];
}

// The name generator turns each FormatCase name into the test's name, for example
// Formats/TextureRoundTrip.DynamicTextureStagesBackTheSameBytes/RGBA16F.
INSTANTIATE_TEST_SUITE_P(Formats, TextureRoundTrip,
                         ::testing::Values(FormatCase{GS_A8, "A8", 1, FormatCase::BYTES, 1},
                                           FormatCase{GS_R8, "R8", 1, FormatCase::BYTES, 1},
                                           FormatCase{GS_RGBA, "RGBA", 4, FormatCase::BYTES, 4},
                                           FormatCase{GS_BGRX, "BGRX", 4, FormatCase::BYTES, 3},
                                           FormatCase{GS_BGRA, "BGRA", 4, FormatCase::BYTES, 4},
                                           FormatCase{GS_R10G10B10A2, "R10G10B10A2", 4, FormatCase::BYTES, 4},
                                           FormatCase{GS_RGBA16, "RGBA16", 8, FormatCase::BYTES, 8},
                                           FormatCase{GS_R16, "R16", 2, FormatCase::BYTES, 2},
                                           FormatCase{GS_RGBA16F, "RGBA16F", 8, FormatCase::HALF, 8},
                                           FormatCase{GS_RGBA32F, "RGBA32F", 16, FormatCase::FLOAT, 16},
                                           FormatCase{GS_RG16F, "RG16F", 4, FormatCase::HALF, 4},
                                           FormatCase{GS_RG32F, "RG32F", 8, FormatCase::FLOAT, 8},
                                           FormatCase{GS_R16F, "R16F", 2, FormatCase::HALF, 2},
                                           FormatCase{GS_R32F, "R32F", 4, FormatCase::FLOAT, 4},
                                           FormatCase{GS_R8G8, "R8G8", 2, FormatCase::BYTES, 2},
                                           FormatCase{GS_RGBA_UNORM, "RGBA_UNORM", 4, FormatCase::BYTES, 4},
                                           FormatCase{GS_BGRX_UNORM, "BGRX_UNORM", 4, FormatCase::BYTES, 3},
                                           FormatCase{GS_BGRA_UNORM, "BGRA_UNORM", 4, FormatCase::BYTES, 4},
                                           FormatCase{GS_RG16, "RG16", 4, FormatCase::BYTES, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

class Texture : public DeviceTest
{
protected:
    // This binds the texture, reads one parameter and binds 0 again, so it leaves nothing bound on
    // that target, not the previous binding.
    GLint tex_param(GLenum target, GLuint name, GLenum param)
    {
        GLint value = -1;
        glBindTexture(target, name);
        glGetTexParameteriv(target, param, &value);
        glBindTexture(target, 0);
        return value;
    }
    GLint level_width(GLenum target, GLuint name, GLint level)
    {
        GLint value = -1;
        glBindTexture(target, name);
        // Level queries take a face target, so a cube map is read through its +X face.
        glGetTexLevelParameteriv(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target, level,
                                 GL_TEXTURE_WIDTH, &value);
        glBindTexture(target, 0);
        return value;
    }
};

// A level count of 0 asks for a full chain counted from the largest side. For 1920x1080 that is
// 1920, 960, ... 1, which is 11 levels, with a maximum level of 10 and a level-10 width of 1.
TEST_F(Texture, FullChainCountsLevelsOfTheLargestSide)
{
    gs_texture_t *tex = m.device_texture_create(device, 1920, 1080, GS_BGRA, 0, nullptr, GS_RENDER_TARGET);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->levels, 11u);
    EXPECT_EQ(tex_param(GL_TEXTURE_2D, tex->gl_texture, GL_TEXTURE_MAX_LEVEL), 10);
    EXPECT_EQ(level_width(GL_TEXTURE_2D, tex->gl_texture, 10), 1);
    EXPECT_EQ(m.gs_texture_get_width(tex), 1920u);
    EXPECT_EQ(m.gs_texture_get_height(tex), 1080u);
    EXPECT_EQ(m.gs_texture_get_color_format(tex), GS_BGRA);
    EXPECT_EQ(m.device_get_texture_type(tex), GS_TEXTURE_2D);
    EXPECT_FALSE(m.gs_texture_is_rect(tex));
    // gs_texture_get_obj returns a pointer to the GL texture name, not the name itself.
    EXPECT_EQ(*static_cast<GLuint *>(m.gs_texture_get_obj(tex)), tex->gl_texture);
    m.gs_texture_destroy(tex);

    // The cases are: 3x3 gives two levels (3 and 1), 2x1 gives two, and 1x1920 gives 11, because
    // the taller side decides.
    for (auto [w, h, levels] : {std::tuple{1u, 1u, 1u}, {2u, 1u, 2u}, {3u, 3u, 2u}, {1u, 1920u, 11u}}) {
        tex = m.device_texture_create(device, w, h, GS_RGBA, 0, nullptr, 0);
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->levels, levels) << w << "x" << h;
        m.gs_texture_destroy(tex);
    }
}

TEST_F(Texture, StorageOnlyAllocatesLevelZeroOnly)
{
    // Even with 5 levels and GS_DYNAMIC requested, storage-only gets no unpack buffer and only
    // level 0: level 1 then reports width 0.
    gs_texture_t *tex = m.device_texture_create(device, 64, 32, GS_RGBA, 5, nullptr, GS_STORAGE_ONLY | GS_DYNAMIC);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->unpack_buffer, 0u);
    EXPECT_EQ(tex_param(GL_TEXTURE_2D, tex->gl_texture, GL_TEXTURE_MAX_LEVEL), 0);
    EXPECT_EQ(level_width(GL_TEXTURE_2D, tex->gl_texture, 0), 64);
    EXPECT_EQ(level_width(GL_TEXTURE_2D, tex->gl_texture, 1), 0);
    m.gs_texture_destroy(tex);
}

TEST_F(Texture, NarrowFormatsUseFourByteRows)
{
    gs_texture_t *tex = m.device_texture_create(device, 33, 10, GS_A8, 1, nullptr, GS_DYNAMIC);
    ASSERT_NE(tex, nullptr);
    // An A8 row of 33 bytes is padded to 36, so the unpack buffer holds 36*10 = 360 bytes.
    EXPECT_EQ(buffer_size(GL_PIXEL_UNPACK_BUFFER, tex->unpack_buffer), 36 * 10);
    uint8_t *ptr;
    uint32_t linesize = 0;
    ASSERT_TRUE(m.gs_texture_map(tex, &ptr, &linesize));
    EXPECT_EQ(linesize, 36u);
    m.gs_texture_unmap(tex);
    m.gs_texture_destroy(tex);

    gs_stagesurf_t *stage = m.device_stagesurface_create(device, 33, 10, GS_R8);
    ASSERT_NE(stage, nullptr);
    // The staging pack buffer pads rows the same way, giving 360 bytes for 33x10 R8.
    EXPECT_EQ(buffer_size(GL_PIXEL_PACK_BUFFER, stage->pack_buffer), 36 * 10);
    ASSERT_TRUE(m.gs_stagesurface_map(stage, &ptr, &linesize));
    // the row the buffer really has, so rows after the first are not skewed
    EXPECT_EQ(linesize, 36u);
    m.gs_stagesurface_unmap(stage);
    EXPECT_EQ(m.gs_stagesurface_get_width(stage), 33u);
    EXPECT_EQ(m.gs_stagesurface_get_height(stage), 10u);
    EXPECT_EQ(m.gs_stagesurface_get_color_format(stage), GS_R8);
    m.gs_stagesurface_destroy(stage);
    m.gs_stagesurface_destroy(nullptr);
}

// With levels 0 and a 4x4 size, three levels are made (4, 2 and 1 pixels wide), and data[i] fills
// level i with 64, 16 and 4 bytes.
TEST_F(Texture, InitialDataOfEveryLevelIsUploaded)
{
    std::vector<uint8_t> level0(4 * 4 * 4), level1(2 * 2 * 4), level2(4);
    for (size_t i = 0; i < level0.size(); i++)
        level0[i] = static_cast<uint8_t>(i);
    std::fill(level1.begin(), level1.end(), 0x55);
    std::fill(level2.begin(), level2.end(), 0xAA);
    const uint8_t *data[] = {level0.data(), level1.data(), level2.data()};

    gs_texture_t *tex = m.device_texture_create(device, 4, 4, GS_RGBA_UNORM, 0, data, 0);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->levels, 3u);

    glBindTexture(GL_TEXTURE_2D, tex->gl_texture);
    std::vector<uint8_t> got(level0.size());
    // RGBA rows are a multiple of 4 bytes, so reading back with the default pack alignment adds no
    // padding and the vectors compare byte for byte.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    EXPECT_EQ(got, level0);
    got.resize(level1.size());
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    EXPECT_EQ(got, level1);
    got.resize(level2.size());
    glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    EXPECT_EQ(got, level2);
    glBindTexture(GL_TEXTURE_2D, 0);
    m.gs_texture_destroy(tex);
}

TEST_F(Texture, CompressedLevelsShrinkByFour)
{
    // The glad flag reports whether the context exposes S3TC; without it the DXT1 texture cannot
    // be created.
    if (!GLAD_GL_EXT_texture_compression_s3tc)
        GTEST_SKIP() << "no S3TC on this renderer";

    // DXT1 stores 8 bytes per 4x4 block. 256x256 is 64*64 blocks, giving 32768 bytes, and level 1
    // at 128x128 gives 8192.
    std::vector<uint8_t> level0(32768, 0), level1(8192, 0);
    const uint8_t *data[] = {level0.data(), level1.data()};
    gs_texture_t *tex = m.device_texture_create(device, 256, 256, GS_DXT1, 2, data, 0);
    ASSERT_NE(tex, nullptr);

    GLint size0 = 0, size1 = 0;
    glBindTexture(GL_TEXTURE_2D, tex->gl_texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size1);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(size0, 32768);
    EXPECT_EQ(size1, 8192);
    m.gs_texture_destroy(tex);
}

TEST_F(Texture, CubeFacesGetTheirOwnData)
{
    // Each face is 4x4 RGBA and filled with its own byte (10, 50, 90, 130, 170, 210), so any
    // swapped faces show up in the comparison.
    std::vector<std::vector<uint8_t>> faces(6, std::vector<uint8_t>(4 * 4 * 4));
    const uint8_t *data[6];
    for (int i = 0; i < 6; i++) {
        std::fill(faces[i].begin(), faces[i].end(), static_cast<uint8_t>(10 + i * 40));
        data[i] = faces[i].data();
    }

    gs_texture_t *cube = m.device_cubetexture_create(device, 4, GS_RGBA_UNORM, 1, data, 0);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(m.device_get_texture_type(cube), GS_TEXTURE_CUBE);
    EXPECT_EQ(m.gs_cubetexture_get_size(cube), 4u);
    EXPECT_EQ(m.gs_cubetexture_get_color_format(cube), GS_RGBA_UNORM);
    // A single requested level leaves the cube's maximum level at 0.
    EXPECT_EQ(tex_param(GL_TEXTURE_CUBE_MAP, cube->gl_texture, GL_TEXTURE_MAX_LEVEL), 0);

    glBindTexture(GL_TEXTURE_CUBE_MAP, cube->gl_texture);
    for (int i = 0; i < 6; i++) {
        std::vector<uint8_t> got(faces[i].size());
        // The six face targets are consecutive values starting at +X, so face i must hold data[i].
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        EXPECT_EQ(got, faces[i]) << "face " << i;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

    // wrong-kind queries answer 0 or null and say why
    EXPECT_EQ(m.gs_texture_get_width(cube), 0u);
    EXPECT_TRUE(log.contains("gs_texture_get_width (GL) failed:  Not a 2D texture"));
    EXPECT_EQ(m.gs_texture_get_obj(cube), nullptr);
    EXPECT_TRUE(log.contains("gs_texture_get_obj (GL) failed"));
    EXPECT_FALSE(m.gs_texture_is_rect(cube));
    EXPECT_TRUE(log.contains("gs_texture_is_rect (GL) failed:  Not a 2D texture"));
    // A failed gs_texture_is_rect logs two lines: the reason, then the general failure.
    EXPECT_TRUE(log.contains("gs_texture_is_rect (GL) failed"));
    m.gs_cubetexture_destroy(cube);

    // a full chain's last level is the maximum level
    cube = m.device_cubetexture_create(device, 8, GS_RGBA, 0, nullptr, GS_RENDER_TARGET);
    ASSERT_NE(cube, nullptr);
    // An 8-wide cube's full chain is 8, 4, 2 and 1, which is four levels, with a maximum level of
    // 3.
    EXPECT_EQ(cube->levels, 4u);
    EXPECT_EQ(tex_param(GL_TEXTURE_CUBE_MAP, cube->gl_texture, GL_TEXTURE_MAX_LEVEL), 3);
    m.gs_cubetexture_destroy(cube);
    m.gs_cubetexture_destroy(nullptr);

    gs_texture_t *tex = m.device_texture_create(device, 4, 4, GS_RGBA, 1, nullptr, 0);
    // Passing a 2D texture to a cube query answers 0 and logs why.
    EXPECT_EQ(m.gs_cubetexture_get_size(tex), 0u);
    EXPECT_TRUE(log.contains("gs_cubetexture_get_size (GL) failed:  Not a cubemap texture"));
    m.gs_texture_destroy(tex);
}

TEST_F(Texture, VolumeKeepsItsSizeAndData)
{
    // The data is 4*3*2 = 24 single bytes, laid out row by row and then slice by slice for R8.
    std::vector<uint8_t> voxels(4 * 3 * 2);
    for (size_t i = 0; i < voxels.size(); i++)
        voxels[i] = static_cast<uint8_t>(i * 9);
    const uint8_t *data[] = {voxels.data()};

    gs_texture_t *vol = m.device_voltexture_create(device, 4, 3, 2, GS_R8, 1, data, 0);
    ASSERT_NE(vol, nullptr);
    EXPECT_EQ(m.device_get_texture_type(vol), GS_TEXTURE_3D);
    EXPECT_EQ(m.gs_voltexture_get_width(vol), 4u);
    EXPECT_EQ(m.gs_voltexture_get_height(vol), 3u);
    EXPECT_EQ(m.gs_voltexture_get_depth(vol), 2u);
    EXPECT_EQ(m.gs_voltexture_get_color_format(vol), GS_R8);
    EXPECT_FALSE(m.gs_texture_is_rect(vol));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());

    std::vector<uint8_t> got(voxels.size());
    glBindTexture(GL_TEXTURE_3D, vol->gl_texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_BYTE, got.data());
    // The pack alignment is put back to GL's default of 4, so later reads in this context see the
    // default.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_EQ(got, voxels);
    m.gs_voltexture_destroy(vol);

    // The largest side, 64, gives 7 levels and a maximum level of 6. The dynamic unpack buffer
    // holds level 0 only: 16*4 pixels * 4 bytes * 64 slices = 16384 bytes.
    vol = m.device_voltexture_create(device, 16, 4, 64, GS_RGBA, 0, nullptr, GS_DYNAMIC);
    ASSERT_NE(vol, nullptr);
    EXPECT_EQ(vol->levels, 7u);
    EXPECT_EQ(tex_param(GL_TEXTURE_3D, vol->gl_texture, GL_TEXTURE_MAX_LEVEL), 6);
    EXPECT_EQ(buffer_size(GL_PIXEL_UNPACK_BUFFER, vol->unpack_buffer), 16 * 4 * 4 * 64);
    m.gs_voltexture_destroy(vol);
}

TEST_F(Texture, MapRefusesTexturesThatAreNotDynamic2D)
{
    gs_texture_t *tex = m.device_texture_create(device, 8, 8, GS_RGBA, 1, nullptr, 0);
    uint8_t *ptr = nullptr;
    uint32_t linesize = 0;
    // Mapping a texture that is not dynamic fails and logs the reason, then the general failure.
    EXPECT_FALSE(m.gs_texture_map(tex, &ptr, &linesize));
    EXPECT_EQ(log.lines_at(LOG_ERROR),
              (std::vector<std::string>{"Texture is not dynamic", "gs_texture_map (GL) failed"}));
    m.gs_texture_destroy(tex);

    log.clear();
    gs_texture_t *cube = m.device_cubetexture_create(device, 8, GS_RGBA, 1, nullptr, 0);
    EXPECT_FALSE(m.gs_texture_map(cube, &ptr, &linesize));
    EXPECT_EQ(log.lines_at(LOG_ERROR), (std::vector<std::string>{"gs_texture_map (GL) failed:  Not a 2D texture",
                                                                 "gs_texture_map (GL) failed"}));
    m.gs_cubetexture_destroy(cube);
}

TEST_F(Texture, StageRefusesMismatchedSurfaces)
{
    // Each case differs from a valid stage in exactly one point: source null, source not 2D,
    // destination null, format, or size.
    gs_texture_t *tex = m.device_texture_create(device, 1280, 720, GS_RGBA, 1, nullptr, GS_RENDER_TARGET);
    gs_texture_t *cube = m.device_cubetexture_create(device, 16, GS_RGBA, 1, nullptr, 0);
    gs_stagesurf_t *big = m.device_stagesurface_create(device, 1920, 1080, GS_RGBA);
    gs_stagesurf_t *bgra = m.device_stagesurface_create(device, 1280, 720, GS_BGRA);

    struct {
        gs_stagesurf_t *dst;
        gs_texture_t *src;
        const char *reason;
    } cases[] = {
        {big, nullptr, "Source texture is NULL"},
        {big, cube, "Source texture must be a 2D texture"},
        {nullptr, tex, "Destination surface is NULL"},
        {bgra, tex, "Source and destination formats do not match"},
        {big, tex, "Source and destination must have the same dimensions"},
    };
    for (const auto &c : cases) {
        log.clear();
        m.device_stage_texture(device, c.dst, c.src);
        // Each refusal logs exactly its reason followed by one general failure line, and stages
        // nothing.
        EXPECT_EQ(log.lines_at(LOG_ERROR), (std::vector<std::string>{c.reason, "device_stage_texture (GL) failed"}));
    }

    m.gs_stagesurface_destroy(big);
    m.gs_stagesurface_destroy(bgra);
    m.gs_cubetexture_destroy(cube);
    m.gs_texture_destroy(tex);
}

TEST_F(Texture, StageReadsWhatWasDrawnIntoARenderTarget)
{
    gs_texture_t *tex = m.device_texture_create(device, 7, 3, GS_BGRA, 1, nullptr, GS_RENDER_TARGET);
    ASSERT_NE(tex, nullptr);
    // Setting the texture as render target lets the GL clear below draw straight into it.
    m.device_set_render_target(device, tex, nullptr);
    EXPECT_EQ(m.device_get_render_target(device), tex);
    glViewport(0, 0, 7, 3);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    gs_stagesurf_t *stage = m.device_stagesurface_create(device, 7, 3, GS_BGRA);
    m.device_stage_texture(device, stage, tex);
    uint8_t *data;
    uint32_t linesize;
    ASSERT_TRUE(m.gs_stagesurface_map(stage, &data, &linesize));
    // 7 BGRA pixels take 28 bytes, already a multiple of 4, so the row has no padding.
    EXPECT_EQ(linesize, 28u);
    for (int i = 0; i < 7 * 3; i++) {
        // Pixel i lies in row i/7 and column i%7; for example i 9 is row 1, column 2.
        const uint8_t *px = data + (i / 7) * linesize + (i % 7) * 4;
        ASSERT_EQ(px[0], 0);   // blue
        ASSERT_EQ(px[1], 0);   // green
        ASSERT_EQ(px[2], 255); // red
        ASSERT_EQ(px[3], 255); // alpha
    }
    m.gs_stagesurface_unmap(stage);
    m.gs_stagesurface_destroy(stage);

    // a texture that goes away leaves the device's bookkeeping
    m.gs_texture_destroy(tex);
    // Destroying the bound render target resets both the device's render target and its current
    // framebuffer record to null.
    EXPECT_EQ(m.device_get_render_target(device), nullptr);
    EXPECT_EQ(device->current_fbo, nullptr);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}
