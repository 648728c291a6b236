// Sampler states and the device's texture units and sampler slots.

#include "gl_test_support.hpp"

using namespace gl_test;

class Sampler : public DeviceTest
{
protected:
    // Builds a sampler_desc with one address mode on all three axes. The brace order is filter,
    // address u, v and w, anisotropy, then border, the same order FiltersAndAddressModesTranslate
    // spells out by hand.
    gs_samplerstate_t *create(enum gs_sample_filter filter, enum gs_address_mode address, int anisotropy = 1,
                              uint32_t border = 0)
    {
        struct sampler_desc desc = {filter, address, address, address, anisotropy, border};
        return m.device_samplerstate_create(device, &desc);
    }

    // Reads one integer parameter of the texture bound to target on the active unit, so callers
    // pick the unit with glActiveTexture first. The preset -1 means a query that writes nothing
    // reads as -1 rather than garbage.
    GLint param(GLenum pname, GLenum target = GL_TEXTURE_2D)
    {
        GLint value = -1;
        glGetTexParameteriv(target, pname, &value);
        return value;
    }

    // A pixel shader record as the shader family makes it: `num_textures`
    // texture parameters on units 0.., parameter i reading sampler slot
    // slots[i] (-1 for the device's default sampler).
    void make_pixel_shader(std::vector<size_t> slots, std::vector<gs_samplerstate_t *> samplers)
    {
        // The texture unit equals the index. For example, slots {1, -1} gives param 0 on unit 0
        // reading sampler slot 1, and param 1 on unit 1 reading the default sampler. Each param
        // stores &shader, a member whose address survives the reset below.
        params.assign(slots.size(), shader_param{});
        for (size_t i = 0; i < slots.size(); i++) {
            params[i].type = GS_SHADER_PARAM_TEXTURE;
            params[i].shader = &shader;
            params[i].texture_unit = static_cast<GLint>(i);
            params[i].sampler_slot = slots[i];
        }
        // The samplers are kept in a member because shader.samplers points into this vector's
        // storage. That pointer stays valid until the next call reassigns the vector.
        shader_samplers = samplers;
        // Clearing shader after the params were filled works only because each param holds the
        // shader's address, not a copy of its fields.
        shader = {};
        shader.device = device;
        shader.kind = GS_SHADER_PIXEL;
        shader.params = params.data();
        shader.num_params = params.size();
        shader.samplers = shader_samplers.data();
        shader.num_samplers = shader_samplers.size();
    }

    // The record handed to the device by address, so the fixture must outlive any load of it.
    struct gs_shader shader = {};
    // Storage behind shader.params; reassigning it moves what the device was given.
    std::vector<shader_param> params;
    // Storage behind shader.samplers, with the same rule as params.
    std::vector<gs_samplerstate_t *> shader_samplers;
};

// Each raw filter number is cast to the enum. The out-of-range 99 is expected to fall back to the
// same min/mag pair as 0.
TEST_F(Sampler, FiltersAndAddressModesTranslate)
{
    struct {
        int filter;
        GLint min, mag;
    } filters[] = {
        {0, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST}, {1, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {2, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},    {3, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
        {4, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR},  {5, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},
        {6, GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST},  {7, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST},
        {8, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},   {99, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    };
    for (const auto &f : filters) {
        gs_samplerstate_t *ss = create(static_cast<enum gs_sample_filter>(f.filter), GS_ADDRESS_WRAP);
        EXPECT_EQ(ss->min_filter, f.min) << f.filter;
        EXPECT_EQ(ss->mag_filter, f.mag) << f.filter;
        // A new sampler starts with one reference, the caller's, which destroy gives back.
        EXPECT_EQ(ss->ref_count, 1);
        m.gs_samplerstate_destroy(ss);
    }

    struct {
        int mode;
        GLint gl;
    } modes[] = {{0, GL_CLAMP_TO_EDGE},   {1, GL_REPEAT},           {2, GL_MIRRORED_REPEAT},
                 {3, GL_CLAMP_TO_BORDER}, {4, GL_MIRROR_CLAMP_EXT}, {99, GL_REPEAT}};
    // Only address_u varies. v is fixed to clamp and w to wrap, so each case also checks that the
    // axes translate independently: clamp gives GL_CLAMP_TO_EDGE and wrap gives GL_REPEAT. The
    // out-of-range 99 gives GL_REPEAT.
    for (const auto &a : modes) {
        struct sampler_desc desc = {
            GS_FILTER_POINT, static_cast<enum gs_address_mode>(a.mode), GS_ADDRESS_CLAMP, GS_ADDRESS_WRAP, 1, 0};
        gs_samplerstate_t *ss = m.device_samplerstate_create(device, &desc);
        EXPECT_EQ(ss->address_u, a.gl) << a.mode;
        EXPECT_EQ(ss->address_v, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(ss->address_w, GL_REPEAT);
        m.gs_samplerstate_destroy(ss);
    }
    // Destroying a null sampler is expected to return without crashing.
    m.gs_samplerstate_destroy(nullptr);
}

// The border value is read low byte first as red, green, blue, alpha, each divided by 255. So
// 0xFF0000FF is opaque red, and 0x80FF4000 gives red 0, green 0x40 = 64/255, blue 0xFF, alpha 0x80
// = 128/255.
TEST_F(Sampler, BorderColourIsRedInTheLowestByte)
{
    gs_samplerstate_t *ss = create(GS_FILTER_POINT, GS_ADDRESS_BORDER, 1, 0xFF0000FF);
    EXPECT_FLOAT_EQ(ss->border_color[0], 1.0f);
    EXPECT_FLOAT_EQ(ss->border_color[1], 0.0f);
    EXPECT_FLOAT_EQ(ss->border_color[2], 0.0f);
    EXPECT_FLOAT_EQ(ss->border_color[3], 1.0f);
    m.gs_samplerstate_destroy(ss);

    ss = create(GS_FILTER_POINT, GS_ADDRESS_BORDER, 1, 0x80FF4000);
    EXPECT_FLOAT_EQ(ss->border_color[0], 0.0f);
    EXPECT_FLOAT_EQ(ss->border_color[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(ss->border_color[2], 1.0f);
    EXPECT_FLOAT_EQ(ss->border_color[3], 128.0f / 255.0f);
    m.gs_samplerstate_destroy(ss);
}

TEST_F(Sampler, AnisotropyIsClampedToTheDeviceRange)
{
    // limit stays 1 when the anisotropic extension is absent. The over-limit case then requests 2
    // and expects 1.
    GLint limit = 1;
    if (GLAD_GL_EXT_texture_filter_anisotropic)
        glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &limit);

    struct {
        int requested;
        int stored;
        bool logged;
    } cases[] = {{limit * 2, limit, true}, {0, 1, true}, {-3, 1, true}, {1, 1, false}, {limit, limit, false}};
    for (const auto &c : cases) {
        // Cleared per case so each expectation sees only its own create's log line.
        log.clear();
        gs_samplerstate_t *ss = create(GS_FILTER_ANISOTROPIC, GS_ADDRESS_WRAP, c.requested);
        EXPECT_EQ(ss->max_anisotropy, c.stored) << c.requested;
        std::string line = "convert_sampler_info: 1 <= max_anisotropy <= " + std::to_string(limit) +
                           " violated, selected: " + std::to_string(c.requested) + ", set: " + std::to_string(c.stored);
        EXPECT_EQ(log.lines_at(LOG_DEBUG), c.logged ? std::vector<std::string>{line} : std::vector<std::string>{});
        m.gs_samplerstate_destroy(ss);
    }
}

TEST_F(Sampler, PixelShaderInstallsItsSamplersIntoTheSlots)
{
    gs_samplerstate_t *a = create(GS_FILTER_POINT, GS_ADDRESS_CLAMP);
    gs_samplerstate_t *b = create(GS_FILTER_LINEAR, GS_ADDRESS_CLAMP);
    gs_samplerstate_t *c = create(GS_FILTER_LINEAR, GS_ADDRESS_WRAP);
    // Every unit slot is pre-filled with b, so the checks below prove that loading the shader
    // overwrote all of them, nulling the slots past its three samplers.
    for (auto &slot : device->unit_samplers)
        slot = b;

    // No texture parameters and three samplers: the samplers land in unit slots 0, 1 and 2 in
    // order.
    make_pixel_shader({}, {a, b, c});
    m.device_load_pixelshader(device, &shader);
    EXPECT_EQ(m.device_get_pixel_shader(device), &shader);
    EXPECT_EQ(device->unit_samplers[0], a);
    EXPECT_EQ(device->unit_samplers[1], b);
    EXPECT_EQ(device->unit_samplers[2], c);
    for (int i = 3; i < GS_MAX_TEXTURES; i++)
        EXPECT_EQ(device->unit_samplers[i], nullptr) << i;

    // the engine's release takes the sampler out of every slot
    m.gs_samplerstate_destroy(b);
    // After the load only slot 1 held b, so only that slot goes back to null.
    EXPECT_EQ(device->unit_samplers[1], nullptr);

    // a vertex shader is not installed as the pixel shader
    struct gs_shader vertex = {};
    vertex.kind = GS_SHADER_VERTEX;
    // A shader of the wrong kind is refused with two error lines, and the pixel shader loaded
    // before stays current.
    m.device_load_pixelshader(device, &vertex);
    EXPECT_EQ(log.lines_at(LOG_ERROR), (std::vector<std::string>{"Specified shader is not a pixel shader",
                                                                 "device_load_pixelshader (GL) failed"}));
    EXPECT_EQ(m.device_get_pixel_shader(device), &shader);

    log.clear();
    // The pixel shader is refused on the vertex path in the same way; the vertex record is then
    // accepted there.
    m.device_load_vertexshader(device, &shader);
    EXPECT_EQ(log.lines_at(LOG_ERROR), (std::vector<std::string>{"Specified shader is not a vertex shader",
                                                                 "device_load_vertexshader (GL) failed"}));
    m.device_load_vertexshader(device, &vertex);
    EXPECT_EQ(m.device_get_vertex_shader(device), &vertex);

    // Loading null clears the current pixel shader.
    m.device_load_pixelshader(device, nullptr);
    EXPECT_EQ(m.device_get_pixel_shader(device), nullptr);
    m.gs_samplerstate_destroy(a);
    m.gs_samplerstate_destroy(c);
}

// No pixel shader is loaded in this test. Without one, device_load_texture logs one error and unit
// 0 stays empty.
TEST_F(Sampler, LoadTextureNeedsAPixelShader)
{
    gs_texture_t *tex = m.device_texture_create(device, 4, 4, GS_RGBA, 1, nullptr, 0);
    m.device_load_texture(device, tex, 0);
    EXPECT_EQ(log.lines_at(LOG_ERROR), std::vector<std::string>{"device_load_texture (GL) failed"});
    EXPECT_EQ(device->unit_textures[0], nullptr);
    m.gs_texture_destroy(tex);
}

TEST_F(Sampler, LoadedTextureTakesTheSlotSamplerAndDecodeSetting)
{
    gs_samplerstate_t *linear = create(GS_FILTER_LINEAR, GS_ADDRESS_WRAP);
    // Param 0 on unit 0 reads slot 1, which holds linear. Param 1 on unit 1 reads the default
    // sampler. Slot 0 is null and no param reads it.
    make_pixel_shader({1, (size_t)-1}, {nullptr, linear});
    m.device_load_pixelshader(device, &shader);

    gs_texture_t *alpha = m.device_texture_create(device, 4, 4, GS_A8, 1, nullptr, 0);
    gs_texture_t *rgba = m.device_texture_create(device, 4, 4, GS_RGBA, 1, nullptr, 0);
    // A plain load on unit 0 and an sRGB load on unit 1, checked below through
    // GL_TEXTURE_SRGB_DECODE_EXT.
    m.device_load_texture(device, alpha, 0);
    m.device_load_texture_srgb(device, rgba, 1);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
    // Loading a texture also records it in the shader parameter that uses that unit.
    EXPECT_EQ(params[0].texture, alpha);
    EXPECT_EQ(params[1].texture, rgba);

    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(param(GL_TEXTURE_WRAP_S), GL_REPEAT);
    // The plain load turns sRGB decoding off for the texture.
    EXPECT_EQ(param(GL_TEXTURE_SRGB_DECODE_EXT), GL_SKIP_DECODE_EXT);
    // a one-channel alpha texture samples as white with that alpha
    EXPECT_EQ(param(GL_TEXTURE_SWIZZLE_R), GL_ONE);
    EXPECT_EQ(param(GL_TEXTURE_SWIZZLE_G), GL_ONE);
    EXPECT_EQ(param(GL_TEXTURE_SWIZZLE_B), GL_ONE);
    EXPECT_EQ(param(GL_TEXTURE_SWIZZLE_A), GL_RED);
    // The texture keeps a reference to the sampler applied to it, so linear has two references:
    // the creator's and the texture's.
    EXPECT_EQ(alpha->sampler, linear);
    EXPECT_EQ(linear->ref_count, 2);

    glActiveTexture(GL_TEXTURE1);
    // slot -1: the device's default sampler (point, border)
    EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(param(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_BORDER);
    // The sRGB load turns decoding on, and an RGBA texture keeps the identity swizzle.
    EXPECT_EQ(param(GL_TEXTURE_SRGB_DECODE_EXT), GL_DECODE_EXT);
    EXPECT_EQ(param(GL_TEXTURE_SWIZZLE_R), GL_RED);

    // loading the same texture again issues no call: a binding made behind
    // the device's back stays
    GLuint other;
    glGenTextures(1, &other);
    glActiveTexture(GL_TEXTURE0);
    // Binding another texture directly on unit 0 makes GL disagree with the device's record. The
    // reload below must leave this binding in place.
    glBindTexture(GL_TEXTURE_2D, other);
    m.device_load_texture(device, alpha, 0);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), other);
    // Restores the real binding so GL matches the device's record again before the sampler checks.
    glBindTexture(GL_TEXTURE_2D, alpha->gl_texture);
    glDeleteTextures(1, &other);

    // a new sampler in slot 1 is written into the textures that read it
    gs_samplerstate_t *point = create(GS_FILTER_POINT, GS_ADDRESS_MIRROR);
    m.device_load_samplerstate(device, point, 1);
    EXPECT_EQ(device->unit_samplers[1], point);
    glActiveTexture(GL_TEXTURE0);
    // Unit 0's parameter reads slot 1, so the point/mirror sampler now shows in its min filter and
    // its wrap mode.
    EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(param(GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);
    EXPECT_EQ(linear->ref_count, 1); // the texture let go of the old one

    // the engine lets go of its sampler; the texture keeps it alive
    m.gs_samplerstate_destroy(point);
    EXPECT_EQ(device->unit_samplers[1], nullptr);
    EXPECT_EQ(alpha->sampler, point);
    // The creator's reference is gone and the texture's remains, so destroy did not free point and
    // its fields are still readable.
    EXPECT_EQ(point->ref_count, 1);

    // begin_scene empties every unit record, and the unit-0 GL binding reads back as zero.
    m.device_begin_scene(device);
    for (int i = 0; i < GS_MAX_TEXTURES; i++)
        EXPECT_EQ(device->unit_textures[i], nullptr);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    // The shader is unloaded before the textures and samplers it refers to are destroyed.
    m.device_load_pixelshader(device, nullptr);
    m.gs_texture_destroy(alpha);
    m.gs_texture_destroy(rgba);
    m.gs_samplerstate_destroy(linear);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}
