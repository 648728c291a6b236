#pragma once

/* OpenGL contexts on EGL (Mesa), in the shape the graphics backend expects of
 * a desktop context object: a pixel format, contexts that share objects, an
 * optional window drawable (a native view), a recursive lock per context and a
 * swap of the window's buffers.
 *
 * Every context lives on one EGL display per process: the X11 display named
 * by DISPLAY when one can be opened (so contexts can draw into X windows), the
 * surfaceless platform otherwise. A context without a view is made current
 * without a surface. Contexts are reference counted; the last release
 * destroys the context and its window surface. */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel-format attributes understood by vyn_gl_pixel_format_create. */
enum {
    VYN_GL_PFA_DOUBLE_BUFFER = 5,
    VYN_GL_PFA_OPENGL_PROFILE = 99,
    VYN_GL_PROFILE_VERSION_3_2_CORE = 0x3200,
    VYN_GL_PROFILE_VERSION_4_1_CORE = 0x4100,
};

typedef struct vyn_gl_pixel_format vyn_gl_pixel_format_t;
typedef struct vyn_gl_context vyn_gl_context_t;

/* Checks a zero-terminated attribute list and opens the process's EGL display
 * on first use. Null when an attribute is unknown or EGL is unusable. */
vyn_gl_pixel_format_t *vyn_gl_pixel_format_create(const int *attributes);
void vyn_gl_pixel_format_release(vyn_gl_pixel_format_t *format);

/* A new context of the format sharing objects with `share` (or none), with
 * one reference and no drawable; null on failure. */
vyn_gl_context_t *vyn_gl_context_create(const vyn_gl_pixel_format_t *format, vyn_gl_context_t *share);
vyn_gl_context_t *vyn_gl_context_retain(vyn_gl_context_t *context);
void vyn_gl_context_release(vyn_gl_context_t *context);

/* Makes the context current on the calling thread with its drawable (or
 * none); false when EGL refuses. */
bool vyn_gl_context_make_current(vyn_gl_context_t *context);
/* Releases whatever context is current on the calling thread. */
void vyn_gl_context_clear_current(void);
/* The context current on the calling thread, or null. */
vyn_gl_context_t *vyn_gl_context_current(void);

/* The context's lock. It is recursive: the thread that holds it may take it
 * again. Take a device's context before any context that shares with it. */
void vyn_gl_context_lock(vyn_gl_context_t *context);
void vyn_gl_context_unlock(vyn_gl_context_t *context);

/* Attaches a native view (an X11 window id) as the drawable; false when the
 * view is null, when there is no X display or when EGL cannot make a window
 * surface for it. */
bool vyn_gl_context_set_view(vyn_gl_context_t *context, void *view);
void *vyn_gl_context_get_view(const vyn_gl_context_t *context);
/* Detaches the drawable (and destroys its window surface). */
void vyn_gl_context_clear_drawable(vyn_gl_context_t *context);
/* Tells the context that its view changed size. EGL window surfaces follow
 * the window at the next swap, so there is nothing left to do here beyond
 * making sure the surface is the current drawable. */
void vyn_gl_context_update(vyn_gl_context_t *context);
/* Shows the back buffer of the context's window surface (the context must be
 * current); nothing without a view. */
void vyn_gl_context_flush_buffer(vyn_gl_context_t *context);
/* Swap interval of the current context's drawable. */
void vyn_gl_context_set_swap_interval(vyn_gl_context_t *context, int interval);

/* Address of an OpenGL entry point, for the function loader. */
void (*vyn_gl_get_proc_address(const char *name))(void);

/* The X display the contexts draw windows on, or null (surfaceless). */
void *vyn_gl_x_display(void);

#ifdef __cplusplus
}
#endif
