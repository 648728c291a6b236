/* Index buffers: 16- or 32-bit indices in one OpenGL buffer. */

#include "gl-subsystem.h"

gs_indexbuffer_t *device_indexbuffer_create(gs_device_t *device, enum gs_index_type type, void *indices, size_t num,
                                            uint32_t flags)
{
    /* the indices are the buffer's from here on, also when creation fails */
    struct gs_indexbuffer *ib = bzalloc(sizeof(struct gs_indexbuffer));
    ib->device = device;
    ib->data = indices;
    ib->dynamic = (flags & GS_DYNAMIC) != 0;
    ib->index_count = num;
    ib->index_type = type;
    /* Any type other than GS_UNSIGNED_LONG is stored as 16-bit indices: 300 of them give a
       byte_size of 600. */
    ib->index_size = type == GS_UNSIGNED_LONG ? 4 : 2;
    ib->gl_index_type = type == GS_UNSIGNED_LONG ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    ib->byte_size = ib->index_size * num;

    GLenum usage = ib->dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    /* gs_indexbuffer_destroy frees ib->data, so the caller must not free indices after a NULL
       return. */
    if (!gl_create_buffer(GL_ELEMENT_ARRAY_BUFFER, &ib->buffer, (GLsizeiptr)ib->byte_size, indices, usage)) {
        blog(LOG_ERROR, "device_indexbuffer_create (GL) failed");
        gs_indexbuffer_destroy(ib);
        return NULL;
    }

    /* Only dynamic buffers keep their copy for later flushes, so gs_indexbuffer_get_data returns
       NULL for a static buffer. */
    if (!ib->dynamic) {
        bfree(ib->data);
        ib->data = NULL;
    }
    return ib;
}

void gs_indexbuffer_destroy(gs_indexbuffer_t *ib)
{
    if (!ib)
        return;

    if (ib->buffer)
        gl_delete_buffers(1, &ib->buffer);
    /* Clearing the device's pointer keeps a later draw from using the freed buffer. */
    if (ib->device && ib->device->current_index_buffer == ib)
        ib->device->current_index_buffer = NULL;

    bfree(ib->data);
    bfree(ib);
}

static void indexbuffer_flush_internal(gs_indexbuffer_t *ib, const void *data)
{
    if (!ib->dynamic) {
        blog(LOG_ERROR, "Index buffer is not dynamic");
        goto fail;
    }
    /* A flush always uploads the whole byte_size from data, so data must hold index_count indices
       of the buffer's type. */
    if (!update_buffer(GL_ELEMENT_ARRAY_BUFFER, ib->buffer, data, ib->byte_size))
        goto fail;
    return;

fail:
    blog(LOG_ERROR, "gs_indexbuffer_flush (GL) failed");
}

void gs_indexbuffer_flush(gs_indexbuffer_t *ib)
{
    if (!ib) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "indexbuffer");
        return;
    }
    /* Uploads the buffer's own copy, the one gs_indexbuffer_get_data returns. */
    indexbuffer_flush_internal(ib, ib->data);
}

void gs_indexbuffer_flush_direct(gs_indexbuffer_t *ib, const void *data)
{
    if (!ib || !data) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, ib ? "data" : "indexbuffer");
        return;
    }
    indexbuffer_flush_internal(ib, data);
}

void *gs_indexbuffer_get_data(const gs_indexbuffer_t *ib)
{
    return ib ? ib->data : NULL;
}

size_t gs_indexbuffer_get_num_indices(const gs_indexbuffer_t *ib)
{
    return ib ? ib->index_count : 0;
}

enum gs_index_type gs_indexbuffer_get_type(const gs_indexbuffer_t *ib)
{
    return ib ? ib->index_type : GS_UNSIGNED_SHORT;
}

void device_load_indexbuffer(gs_device_t *device, gs_indexbuffer_t *ib)
{
    /* Only records the buffer, or NULL for none; device_draw passes it to load_vb_buffers and
       draws indexed whenever one is set. */
    device->current_index_buffer = ib;
}
