/* Fences: sync objects set after the commands given so far, which the
 * engine's render loop waits on a little at a time, so that it never gives
 * the device more than it carries out soon and waits for the rest outside
 * the draws of other threads. */

#include "gl-subsystem.h"

gs_fence_t *device_fence_create(gs_device_t *device)
{
    UNUSED_PARAMETER(device);

    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!gl_success("glFenceSync") || !sync)
        return NULL;
    /* The commands before the fence go to the device now: a fence that
     * waits for a flush passes only when something else flushes. */
    glFlush();
    if (!gl_success("glFlush")) {
        glDeleteSync(sync);
        gl_success("glDeleteSync");
        return NULL;
    }

    struct gs_fence *fence = bzalloc(sizeof(struct gs_fence));
    fence->sync = sync;
    return fence;
}

/* A fence the device cannot wait on counts as passed: the caller would
 * otherwise wait for it forever, and the next command that needs what came
 * before waits in the driver as it did without fences. */
bool gs_fence_passed(gs_fence_t *fence, uint64_t timeout_ns)
{
    if (!fence)
        return true;
    GLenum result = glClientWaitSync(fence->sync, 0, (GLuint64)timeout_ns);
    if (!gl_success("glClientWaitSync") || result == GL_WAIT_FAILED)
        return true;
    return result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED;
}

void gs_fence_destroy(gs_fence_t *fence)
{
    if (!fence)
        return;
    glDeleteSync(fence->sync);
    gl_success("glDeleteSync");
    bfree(fence);
}
