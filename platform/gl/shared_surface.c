/* Shared pixel surfaces in shared memory. */

#define _GNU_SOURCE
#include "shared_surface.h"
#include "gl_context.h"

#include <util/bmem.h>

#include <GL/gl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef GL_UNSIGNED_INT_8_8_8_8_REV
#define GL_UNSIGNED_INT_8_8_8_8_REV 0x8367
#endif
#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_TEXTURE_RECTANGLE
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif

struct vyn_surface {
    /* Starts at 1 for the creator. The surface is unmapped and freed when it drops to 0. */
    long refs;
    uint32_t width;
    uint32_t height;
    uint32_t pixel_format;
    /* Always width × 4: rows are packed with no padding, whatever pixel_format says. */
    size_t bytes_per_row;
    int fd;
    void *pixels;
};

vyn_surface_t *vyn_surface_create(uint32_t width, uint32_t height, uint32_t pixel_format)
{
    if (!width || !height)
        return NULL;

    /* Every format gets four bytes per pixel. A 1920 × 1080 surface gives 7680-byte rows and
       8,294,400 bytes in all. */
    size_t bytes_per_row = (size_t)width * 4;
    size_t size = bytes_per_row * height;
    int fd = memfd_create("vyn-surface", MFD_CLOEXEC);
    if (fd < 0)
        return NULL;
    /* Sizing the new memory file makes its contents read as zeros. Each failure path closes the
       descriptor so nothing is left open. */
    if (ftruncate(fd, (off_t)size) != 0) {
        close(fd);
        return NULL;
    }
    /* MAP_SHARED makes writes visible to every other mapping of the same file. */
    void *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return NULL;
    }

    vyn_surface_t *surface = bzalloc(sizeof(*surface));
    surface->refs = 1;
    surface->width = width;
    surface->height = height;
    surface->pixel_format = pixel_format;
    surface->bytes_per_row = bytes_per_row;
    surface->fd = fd;
    surface->pixels = pixels;
    return surface;
}

/* A null surface passes through, so a lookup's result can be retained without a check. */
vyn_surface_t *vyn_surface_retain(vyn_surface_t *surface)
{
    if (surface)
        __atomic_add_fetch(&surface->refs, 1, __ATOMIC_RELAXED);
    return surface;
}

void vyn_surface_release(vyn_surface_t *surface)
{
    /* Null is ignored. Acquire-release ordering on the last decrement makes other threads' writes
       visible before the memory is unmapped. */
    if (!surface || __atomic_sub_fetch(&surface->refs, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    /* The mapping length is recomputed from the stored fields and equals the size mapped in
       create. */
    munmap(surface->pixels, surface->bytes_per_row * surface->height);
    close(surface->fd);
    bfree(surface);
}

uint32_t vyn_surface_get_width(const vyn_surface_t *surface)
{
    return surface ? surface->width : 0;
}

uint32_t vyn_surface_get_height(const vyn_surface_t *surface)
{
    return surface ? surface->height : 0;
}

uint32_t vyn_surface_get_pixel_format(const vyn_surface_t *surface)
{
    return surface ? surface->pixel_format : 0;
}

size_t vyn_surface_get_bytes_per_row(const vyn_surface_t *surface)
{
    return surface ? surface->bytes_per_row : 0;
}

void *vyn_surface_get_base_address(vyn_surface_t *surface)
{
    return surface ? surface->pixels : NULL;
}

int vyn_surface_get_fd(const vyn_surface_t *surface)
{
    return surface ? surface->fd : -1;
}

/* The handle table: handle n names entries[n - 1]. */
static struct {
    /* Guards every access to entries and count. */
    pthread_mutex_t mutex;
    vyn_surface_t **entries;
    /* Slots ever allocated. The table never shrinks, and a released slot holds null until it is
       reused. */
    uint32_t count;
} ports = {PTHREAD_MUTEX_INITIALIZER};

/* Takes the lowest free slot, so handles are reused: with entries [A, null, C] a new surface lands
   in index 1 and gets handle 2. A full table grows by one slot. */
uint32_t vyn_surface_create_port(vyn_surface_t *surface)
{
    if (!surface)
        return 0;

    pthread_mutex_lock(&ports.mutex);
    uint32_t index = 0;
    while (index < ports.count && ports.entries[index])
        index++;
    if (index == ports.count) {
        ports.entries = brealloc(ports.entries, sizeof(*ports.entries) * (ports.count + 1));
        ports.count++;
    }
    ports.entries[index] = vyn_surface_retain(surface);
    pthread_mutex_unlock(&ports.mutex);
    /* Handles are index + 1, so 0 never names a surface and is the result for a null surface. */
    return index + 1;
}

vyn_surface_t *vyn_surface_lookup_from_port(uint32_t port)
{
    vyn_surface_t *surface = NULL;

    pthread_mutex_lock(&ports.mutex);
    /* A handle of 0, one beyond the table or one of a released slot yields null; the released case
       gets null through retain's null pass-through. */
    if (port > 0 && port <= ports.count)
        surface = vyn_surface_retain(ports.entries[port - 1]);
    pthread_mutex_unlock(&ports.mutex);
    return surface;
}

/* The slot is emptied under the lock but the reference is dropped after unlocking, so freeing the
   surface never runs with the table locked. */
void vyn_surface_port_release(uint32_t port)
{
    vyn_surface_t *surface = NULL;

    pthread_mutex_lock(&ports.mutex);
    if (port > 0 && port <= ports.count) {
        surface = ports.entries[port - 1];
        ports.entries[port - 1] = NULL;
    }
    pthread_mutex_unlock(&ports.mutex);
    vyn_surface_release(surface);
}

typedef void (*tex_image_2d_t)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *);
typedef void (*pixel_store_t)(GLenum, GLint);
typedef void (*get_integer_t)(GLenum, GLint *);
typedef void (*bind_buffer_t)(GLenum, GLuint);

/* Checks the context, the enums and the sizes before touching GL. It then uploads from the mapped
   pixels, saving the caller's unpack state before the copy and restoring it after. */
int vyn_surface_tex_image(unsigned int target, int internal_format, uint32_t width, uint32_t height,
                          unsigned int format, unsigned int type, vyn_surface_t *surface, uint32_t plane)
{
    if (!vyn_gl_context_current())
        return VYN_GL_BAD_CONTEXT;
    if (target != GL_TEXTURE_RECTANGLE && target != GL_TEXTURE_2D)
        return VYN_GL_BAD_ENUMERATION;
    if (format != GL_BGRA || type != GL_UNSIGNED_INT_8_8_8_8_REV)
        return VYN_GL_BAD_ENUMERATION;
    /* The requested size may be smaller than the surface but not larger. A smaller copy takes the
       first height rows and the first width pixels of each row. */
    if (!surface || plane != 0 || surface->pixel_format != VYN_SURFACE_FORMAT_BGRA || width == 0 || height == 0 ||
        width > surface->width || height > surface->height)
        return VYN_GL_BAD_VALUE;

    /* Entry points are looked up on each call, and a missing one is reported as a context error. */
    tex_image_2d_t tex_image_2d = (tex_image_2d_t)vyn_gl_get_proc_address("glTexImage2D");
    pixel_store_t pixel_store = (pixel_store_t)vyn_gl_get_proc_address("glPixelStorei");
    get_integer_t get_integer = (get_integer_t)vyn_gl_get_proc_address("glGetIntegerv");
    bind_buffer_t bind_buffer = (bind_buffer_t)vyn_gl_get_proc_address("glBindBuffer");
    if (!tex_image_2d || !pixel_store || !get_integer || !bind_buffer)
        return VYN_GL_BAD_CONTEXT;

    /* Read from client memory whatever unpack state the caller left. */
    GLint unpack_buffer = 0, row_length = 0, alignment = 4;
    get_integer(0x88EF /* GL_PIXEL_UNPACK_BUFFER_BINDING */, &unpack_buffer);
    get_integer(GL_UNPACK_ROW_LENGTH, &row_length);
    get_integer(GL_UNPACK_ALIGNMENT, &alignment);
    /* With no pixel-unpack buffer bound, the upload's last argument is read as an address in
       client memory, here the mapping. */
    bind_buffer(0x88EC /* GL_PIXEL_UNPACK_BUFFER */, 0);
    /* Row length is given in pixels. A 1920-pixel-wide surface uploaded as a 1280 × 720 texture
       still steps 1920 pixels from row to row. */
    pixel_store(GL_UNPACK_ROW_LENGTH, (GLint)(surface->bytes_per_row / 4));
    pixel_store(GL_UNPACK_ALIGNMENT, 4);
    tex_image_2d(target, 0, internal_format, (GLsizei)width, (GLsizei)height, 0, format, type, surface->pixels);
    /* Puts back what the caller had, so its later uploads are unaffected. */
    pixel_store(GL_UNPACK_ROW_LENGTH, row_length);
    pixel_store(GL_UNPACK_ALIGNMENT, alignment);
    bind_buffer(0x88EC, (GLuint)unpack_buffer);
    return VYN_GL_NO_ERROR;
}

/* Texts for the result codes of vyn_surface_tex_image. Any other value gets a generic text. */
const char *vyn_gl_error_string(int error)
{
    switch (error) {
    case VYN_GL_NO_ERROR:
        return "no error";
    case VYN_GL_BAD_ENUMERATION:
        return "invalid enumerant";
    case VYN_GL_BAD_VALUE:
        return "invalid numerical value";
    case VYN_GL_BAD_CONTEXT:
        return "invalid context";
    default:
        return "unknown error";
    }
}
