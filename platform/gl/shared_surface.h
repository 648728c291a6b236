#pragma once

/* Shared pixel surfaces: a width, a height, a four-character pixel format
 * ('BGRA' is 0x42475241) and rows of pixels in shared memory, reference
 * counted, with a table of numbered handles ("ports") through which another
 * part of the program finds a surface it was told about. A texture shows a
 * surface's pixels through vyn_surface_tex_image. */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VYN_SURFACE_FORMAT_BGRA 0x42475241u

typedef struct vyn_surface vyn_surface_t;

/* A surface of 4 bytes per pixel with rows of width × 4 bytes, zero-filled;
 * null for a zero size or when shared memory is not available. */
vyn_surface_t *vyn_surface_create(uint32_t width, uint32_t height, uint32_t pixel_format);
vyn_surface_t *vyn_surface_retain(vyn_surface_t *surface);
void vyn_surface_release(vyn_surface_t *surface);

uint32_t vyn_surface_get_width(const vyn_surface_t *surface);
uint32_t vyn_surface_get_height(const vyn_surface_t *surface);
uint32_t vyn_surface_get_pixel_format(const vyn_surface_t *surface);
size_t vyn_surface_get_bytes_per_row(const vyn_surface_t *surface);
void *vyn_surface_get_base_address(vyn_surface_t *surface);
/* The shared-memory file of the pixels (for handing to another process). */
int vyn_surface_get_fd(const vyn_surface_t *surface);

/* Registers the surface in the handle table (the table holds a reference)
 * and answers its handle, never 0. */
uint32_t vyn_surface_create_port(vyn_surface_t *surface);
/* The surface a handle names, with a new reference, or null. */
vyn_surface_t *vyn_surface_lookup_from_port(uint32_t port);
/* Forgets a handle and drops the table's reference. */
void vyn_surface_port_release(uint32_t port);

/* Result codes of vyn_surface_tex_image. */
enum {
    VYN_GL_NO_ERROR = 0,
    VYN_GL_BAD_ENUMERATION = 10003,
    VYN_GL_BAD_VALUE = 10008,
    VYN_GL_BAD_CONTEXT = 10010,
};

/* Specifies the texture bound to `target` on the current context as the
 * surface's pixels of `plane`, `width` × `height`, in `format`/`type`. Only
 * 'BGRA' surfaces as GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV are understood.
 * The pixels are copied when this is called: a texture shows the surface as
 * it was then, until the next call. Answers one of the codes above. */
int vyn_surface_tex_image(unsigned int target, int internal_format, uint32_t width, uint32_t height,
                          unsigned int format, unsigned int type, vyn_surface_t *surface, uint32_t plane);
const char *vyn_gl_error_string(int error);

#ifdef __cplusplus
}
#endif
