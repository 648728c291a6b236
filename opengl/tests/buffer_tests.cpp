// Vertex, index and depth-stencil buffers: what each makes in OpenGL, flushes
// of dynamic buffers, and the inputs a vertex shader needs at a draw.

#include "draw_test_support.hpp"

#include <graphics/vec3.h>

using namespace gl_test;

namespace
{

// Reads the first count floats of a GL buffer through the array-buffer binding and unbinds it
// afterwards; a context must be current.
std::vector<float> buffer_floats(GLuint buffer, size_t count)
{
    std::vector<float> values(count);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(count * sizeof(float)), values.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return values;
}

// Builds count zeroed points and one texture-coordinate set per entry of widths, every float set
// to value. For example, count 3 with widths {2, 4} gives sets of 6 and 12 floats. The memory
// comes from bzalloc and bmalloc, so gs_vertex_data_destroy can release it, as the dynamic test
// does.
struct vertex_data *data_with_sets(size_t count, const std::vector<size_t> &widths, float value)
{
    auto *data = static_cast<struct vertex_data *>(bzalloc(sizeof(struct vertex_data)));
    data->count = count;
    data->points = static_cast<struct vec3 *>(bzalloc(count * sizeof(struct vec3)));
    data->uv_count = widths.size();
    data->uv_arrays = static_cast<struct gs_tvertarray *>(bzalloc(widths.size() * sizeof(struct gs_tvertarray)));
    for (size_t i = 0; i < widths.size(); i++) {
        data->uv_arrays[i].width = widths[i];
        auto *floats = static_cast<float *>(bmalloc(count * widths[i] * sizeof(float)));
        for (size_t j = 0; j < count * widths[i]; j++)
            floats[j] = value;
        data->uv_arrays[i].data = floats;
    }
    return data;
}

using Buffers = DeviceTest;

TEST_F(Buffers, EachVertexAttributeHasItsOwnBuffer)
{
    gs_vertbuffer_t *vb = m.device_vertexbuffer_create(device, data_with_sets(3, {2, 4}, 1.0f), 0);
    ASSERT_NE(vb, nullptr);
    // Each point takes 16 bytes here, so three points make 48; each uv buffer holds count * width
    // floats, giving 3*2*4 = 24 and 3*4*4 = 48 bytes.
    EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER, vb->position_buffer), 3 * 16);
    ASSERT_EQ(vb->num_uv_buffers, 2u);
    EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER, vb->uv_buffers[0]), 3 * 8);
    EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER, vb->uv_buffers[1]), 3 * 16);
    // No normals or colours were given, so neither gets a buffer name.
    EXPECT_EQ(vb->normal_buffer, 0u);
    EXPECT_EQ(vb->color_buffer, 0u);
    // a static buffer keeps nothing of the engine's arrays
    EXPECT_EQ(m.gs_vertexbuffer_get_data(vb), nullptr);

    m.gs_vertexbuffer_flush(vb);
    // Each failing flush logs two errors: the cause first, then the generic failure line.
    EXPECT_EQ(log.lines_at(LOG_ERROR),
              (std::vector<std::string>{"vertex buffer is not dynamic", "gs_vertexbuffer_flush (GL) failed"}));
    m.gs_vertexbuffer_destroy(vb);
    m.gs_vertexbuffer_destroy(nullptr);
}

TEST_F(Buffers, DirectFlushUpdatesOnlyTheSetsItHas)
{
    // Two vertices with two sets of width 2, so each uv buffer holds 4 floats, all 1.
    gs_vertbuffer_t *vb = m.device_vertexbuffer_create(device, data_with_sets(2, {2, 2}, 1.0f), GS_DYNAMIC);
    ASSERT_NE(vb, nullptr);
    ASSERT_NE(m.gs_vertexbuffer_get_data(vb), nullptr);

    struct vertex_data *update = data_with_sets(2, {2}, 5.0f);
    // The update carries only set 0, so only uv buffer 0 changes and set 1 keeps its 1s.
    m.gs_vertexbuffer_flush_direct(vb, update);
    EXPECT_EQ(buffer_floats(vb->uv_buffers[0], 4), (std::vector<float>{5, 5, 5, 5}));
    EXPECT_EQ(buffer_floats(vb->uv_buffers[1], 4), (std::vector<float>{1, 1, 1, 1}));
    gs_vertex_data_destroy(update);

    // the kept data flushed again after a change
    struct vertex_data *kept = m.gs_vertexbuffer_get_data(vb);
    // Float 3 of set 1 is the second vertex's second coordinate; a plain flush uploads the kept
    // arrays, so only that value becomes 9.
    static_cast<float *>(kept->uv_arrays[1].data)[3] = 9.0f;
    m.gs_vertexbuffer_flush(vb);
    EXPECT_EQ(buffer_floats(vb->uv_buffers[1], 4), (std::vector<float>{1, 1, 1, 9}));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
    m.gs_vertexbuffer_destroy(vb);
}

TEST_F(Buffers, IndexBuffersBySize)
{
    struct Case {
        enum gs_index_type type;
        GLint bytes;
        GLenum gl_type;
    } cases[] = {
        {GS_UNSIGNED_LONG, 24, GL_UNSIGNED_INT},
        {GS_UNSIGNED_SHORT, 12, GL_UNSIGNED_SHORT},
    };
    for (const auto &c : cases) {
        // 24 zero bytes cover six indices of either type: 6*4 = 24 for 32-bit and 6*2 = 12 for
        // 16-bit.
        void *indices = bzalloc(24);
        gs_indexbuffer_t *ib = m.device_indexbuffer_create(device, c.type, indices, 6, 0);
        ASSERT_NE(ib, nullptr);
        EXPECT_EQ(buffer_size(GL_ELEMENT_ARRAY_BUFFER, ib->buffer), c.bytes);
        EXPECT_EQ(ib->gl_index_type, c.gl_type);
        EXPECT_EQ(m.gs_indexbuffer_get_num_indices(ib), 6u);
        EXPECT_EQ(m.gs_indexbuffer_get_type(ib), c.type);
        EXPECT_EQ(m.gs_indexbuffer_get_data(ib), nullptr);

        m.gs_indexbuffer_flush(ib);
        EXPECT_EQ(log.lines_at(LOG_ERROR),
                  (std::vector<std::string>{"Index buffer is not dynamic", "gs_indexbuffer_flush (GL) failed"}));
        // Clearing keeps the next case's error check from seeing this case's lines.
        log.clear();
        m.gs_indexbuffer_destroy(ib);
    }

    auto *indices = static_cast<uint32_t *>(bzalloc(3 * sizeof(uint32_t)));
    gs_indexbuffer_t *ib = m.device_indexbuffer_create(device, GS_UNSIGNED_LONG, indices, 3, GS_DYNAMIC);
    // A dynamic index buffer keeps the very pointer it was given, so the test neither frees nor
    // copies indices.
    ASSERT_EQ(m.gs_indexbuffer_get_data(ib), indices);
    const uint32_t fresh[3] = {7, 8, 9};
    // flush_direct uploads from the caller's array rather than the kept one; the result is read
    // back from GL itself.
    m.gs_indexbuffer_flush_direct(ib, fresh);
    uint32_t stored[3] = {};
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->buffer);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, sizeof(stored), stored);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EXPECT_EQ(stored[2], 9u);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
    m.gs_indexbuffer_destroy(ib);
}

TEST_F(Buffers, DepthStencilFormats)
{
    struct Case {
        enum gs_zstencil_format format;
        GLenum attachment;
        GLenum internal_format;
    } cases[] = {
        {GS_Z16, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT16},
        {GS_Z24_S8, GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8},
        {GS_Z32F, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT32F},
        {GS_Z32F_S8X24, GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH32F_STENCIL8},
    };
    for (const auto &c : cases) {
        // The internal format is read back from the driver rather than from the struct, so the
        // check covers the storage GL actually made.
        gs_zstencil_t *zs = m.device_zstencil_create(device, 8, 8, c.format);
        ASSERT_NE(zs, nullptr);
        EXPECT_EQ(zs->attachment, c.attachment);
        GLint format = 0;
        glBindRenderbuffer(GL_RENDERBUFFER, zs->renderbuffer);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        EXPECT_EQ((GLenum)format, c.internal_format);
        m.gs_zstencil_destroy(zs);
    }
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());

    // GS_ZS_NONE falls to the zero format, storage fails, and creation logs and returns null.
    EXPECT_EQ(m.device_zstencil_create(device, 8, 8, GS_ZS_NONE), nullptr);
    EXPECT_TRUE(log.contains("device_zstencil_create (GL) failed"));
    m.gs_zstencil_destroy(nullptr);
}

// The position is read together with texture-coordinate set 2, so the shader's second input is a
// texcoord attribute with index 2, and a buffer needs at least three uv sets to feed it.
const char *uv2_vertex_shader = R"(
uniform float4x4 ViewProj;
struct VertIn {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD2;
};
struct VertOut {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
};
VertOut main(VertIn v_in)
{
	VertOut v_out;
	v_out.pos = mul(float4(v_in.pos.xyz, 1.0), ViewProj);
	v_out.uv = v_in.uv;
	return v_out;
}
)";

const char *uv_pixel_shader = R"(
struct VertOut {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
};
float4 main(VertOut v_in) : TARGET
{
	return float4(v_in.uv, 0.0, 1.0);
}
)";

TEST_F(DrawTest, BufferWithoutAnInputTheShaderReadsDrawsNothing)
{
    gs_shader_t *vs = vertex_shader(uv2_vertex_shader);
    gs_shader_t *ps = pixel_shader(uv_pixel_shader);
    ASSERT_TRUE(vs && ps);
    ASSERT_EQ(vs->num_attributes, 2u);
    EXPECT_EQ(vs->attributes[1].attribute_kind, ATTRIB_TEXCOORD);
    EXPECT_EQ(vs->attributes[1].index, 2u);

    clear(BLUE);
    m.device_load_vertexshader(device, vs);
    m.device_load_pixelshader(device, ps);
    log.clear();
    // The quad has uv sets 0 and 1 only, so set 2 is missing and the draw is refused before
    // anything is drawn.
    draw(quad(0, 0, 4, 4, 0, 2));
    EXPECT_EQ(log.lines_at(LOG_ERROR), (std::vector<std::string>{"Vertex buffer does not have the required inputs "
                                                                 "for vertex shader",
                                                                 "device_draw (GL) failed"}));
    for (uint32_t value : read_back())
        EXPECT_EQ(value, BLUE);

    // with a third set the same pair draws
    log.clear();
    draw(quad(0, 0, 4, 4, 0, 3));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
    // The pixel shader writes alpha 1 and blue 0, so the low byte is 0xFF and the pixel differs
    // from the blue clear.
    EXPECT_EQ(pixel(3, 3) & 0xFF, 0xFFu);
    EXPECT_NE(pixel(3, 3), BLUE);
}

TEST_F(DrawTest, InputTheCompilerRemovedNeedsNoBuffer)
{
    // the vertex shader declares a normal it never reads
    gs_shader_t *vs = vertex_shader(R"(
uniform float4x4 ViewProj;
struct VertIn {
	float4 pos : POSITION;
	float4 norm : NORMAL;
};
struct VertOut {
	float4 pos : POSITION;
};
VertOut main(VertIn v_in)
{
	VertOut v_out;
	v_out.pos = mul(float4(v_in.pos.xyz, 1.0), ViewProj);
	return v_out;
}
)");
    ASSERT_NE(vs, nullptr);
    clear(BLUE);
    m.device_load_vertexshader(device, vs);
    m.device_load_pixelshader(device, solid_ps);
    set_color(RED);
    draw(quad(0, 0, 4, 4));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
    EXPECT_EQ(pixel(0, 0), RED);
}

} // namespace
