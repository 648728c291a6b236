/* The OpenGL 3.3 graphics device: creation, identity and debug markers. */

#include "gl-subsystem.h"

const char *device_get_name(void)
{
    return "OpenGL";
}

int device_get_type(void)
{
    return GS_DEVICE_OPENGL;
}

const char *device_preprocessor_name(void)
{
    return "_OPENGL";
}

/* OpenGL 3.3 and EXT_texture_sRGB_decode are required. The copy mode is ARB for version 4.3 and up
   or when ARB_copy_image is present, otherwise NV when NV_copy_image is present, otherwise the
   framebuffer path. Example: version 4.1 with only NV_copy_image gives GL_COPY_MODE_NV. */
static bool gl_init_extensions(gs_device_t *device)
{
    if (!GLAD_GL_VERSION_3_3) {
        blog(LOG_ERROR, "vyn-studio requires OpenGL version 3.3 or higher.");
        return false;
    }

    if (!GLAD_GL_EXT_texture_sRGB_decode) {
        blog(LOG_ERROR, "OpenGL extension EXT_texture_sRGB_decode is required.");
        return false;
    }

    /* Seamless cube-map filtering applies to the whole context, not to one texture. */
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);

    if (gl_loaded_version >= 43 || GLAD_GL_ARB_copy_image)
        device->copy_mode = GL_COPY_MODE_ARB;
    else if (GLAD_GL_NV_copy_image)
        device->copy_mode = GL_COPY_MODE_NV;
    else
        device->copy_mode = GL_COPY_MODE_FRAMEBUFFER;

    return true;
}

int device_create(gs_device_t **p_device, uint32_t adapter)
{
    struct gs_device *device = bzalloc(sizeof(struct gs_device));
    /* Creation fails with GS_ERROR_FAIL unless the missing version or extension case sets
       GS_ERROR_NOT_SUPPORTED. */
    int errorcode = GS_ERROR_FAIL;

    UNUSED_PARAMETER(adapter);

    blog(LOG_INFO, "---------------------------------");
    blog(LOG_INFO, "Initializing OpenGL...");

    device->platform = gl_platform_create();
    if (!device->platform)
        goto fail;

    blog(LOG_INFO, "Loading up OpenGL on adapter %s %s", (const char *)glGetString(GL_VENDOR),
         (const char *)glGetString(GL_RENDERER));

    if (!gl_init_extensions(device)) {
        errorcode = GS_ERROR_NOT_SUPPORTED;
        goto fail;
    }

    gl_query_size_limits(device);

    blog(LOG_INFO, "OpenGL loaded successfully, version %s, shading language %s", (const char *)glGetString(GL_VERSION),
         (const char *)glGetString(GL_SHADING_LANGUAGE_VERSION));

    glEnable(GL_CULL_FACE);
    glGenVertexArrays(1, &device->empty_vertex_array);

    struct sampler_desc info = {
        .filter = GS_FILTER_POINT,
        .address_u = GS_ADDRESS_BORDER,
        .address_v = GS_ADDRESS_BORDER,
        .address_w = GS_ADDRESS_BORDER,
        .max_anisotropy = 1,
        .border_color = 0,
    };
    device->default_sampler = device_samplerstate_create(device, &info);
    if (!device->default_sampler)
        goto fail;

    /* The device leaves creation with no context current. */
    gl_clear_context(device);
    device->current_swapchain = NULL;

    *p_device = device;
    return GS_SUCCESS;

fail:
    blog(LOG_ERROR, "device_create (GL) failed");
    /* OpenGL objects are deleted only when a platform exists, since deleting them needs its
       context. */
    if (device->platform) {
        if (device->empty_vertex_array)
            glDeleteVertexArrays(1, &device->empty_vertex_array);
        gl_clear_context(device);
        gl_platform_destroy(device->platform);
    }
    bfree(device);

    *p_device = NULL;
    return errorcode;
}

void device_destroy(gs_device_t *device)
{
    if (!device)
        return;

    /* Each gs_program_destroy call must take its program out of the list, or this loop never ends. */
    while (device->first_program)
        gs_program_destroy(device->first_program);

    samplerstate_release(device->default_sampler);

    /* textures still alive let go of the device's list of framebuffers */
    while (device->first_fbo) {
        /* Records are unlinked but not freed. A NULL prev_next marks a record as no longer in a
           list, so a texture that still holds it does not touch the freed device. */
        struct fbo_record *fbo = device->first_fbo;
        device->first_fbo = fbo->next;
        fbo->prev_next = NULL;
        fbo->next = NULL;
    }

    if (device->empty_vertex_array)
        glDeleteVertexArrays(1, &device->empty_vertex_array);

    bfree(device->projection_stack.array);
    gl_platform_destroy(device->platform);
    bfree(device);
}

void *device_get_device_obj(gs_device_t *device)
{
    return gl_device_context(device);
}

void device_begin_frame(gs_device_t *device)
{
    UNUSED_PARAMETER(device);
}

void device_begin_scene(gs_device_t *device)
{
    /* Each scene starts with the device's texture-unit bookkeeping cleared. */
    clear_textures(device);
}

void device_end_scene(gs_device_t *device)
{
    UNUSED_PARAMETER(device);
}

void device_load_default_samplerstate(gs_device_t *device, bool b_3d, int unit)
{
    UNUSED_PARAMETER(device);
    UNUSED_PARAMETER(b_3d);
    UNUSED_PARAMETER(unit);
}

void device_flush(gs_device_t *device)
{
    /* with a swap chain current, presenting flushes */
    if (!device->current_swapchain)
        glFlush();
}

bool device_is_present_ready(gs_device_t *device)
{
    UNUSED_PARAMETER(device);
    /* Presenting is always reported ready, and no monitor is reported as HDR. */
    return true;
}

bool device_is_monitor_hdr(gs_device_t *device, void *monitor)
{
    UNUSED_PARAMETER(device);
    UNUSED_PARAMETER(monitor);
    return false;
}

void device_debug_marker_begin(gs_device_t *device, const char *markername, const float color[4])
{
    UNUSED_PARAMETER(device);
    UNUSED_PARAMETER(color);

    /* Markers need KHR_debug and are silently skipped without it. A length of −1 means the name is
       read up to its terminating NUL. */
    if (GLAD_GL_KHR_debug)
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, markername);
}

void device_debug_marker_end(gs_device_t *device)
{
    UNUSED_PARAMETER(device);

    if (GLAD_GL_KHR_debug)
        glPopDebugGroup();
}
