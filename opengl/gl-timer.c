/* GPU timers: two timestamp queries around the measured span. */

#include "gl-subsystem.h"

/* Makes two GL query names: index 0 takes the timestamp at begin and index 1 at end. The device is
   not used. */
gs_timer_t *device_timer_create(gs_device_t *device)
{
    UNUSED_PARAMETER(device);

    struct gs_timer *timer;
    GLuint queries[2];

    /* On failure nothing is allocated. */
    glGenQueries(2, queries);
    if (!gl_success("glGenQueries"))
        return NULL;

    timer = bzalloc(sizeof(struct gs_timer));
    timer->queries[0] = queries[0];
    timer->queries[1] = queries[1];
    return timer;
}

/* Makes no range object. The range functions below accept and ignore whatever they are given. */
gs_timer_range_t *device_timer_range_create(gs_device_t *device)
{
    UNUSED_PARAMETER(device);
    return NULL;
}

void gs_timer_destroy(gs_timer_t *timer)
{
    if (!timer)
        return;

    glDeleteQueries(2, timer->queries);
    gl_success("glDeleteQueries");
    bfree(timer);
}

void gs_timer_begin(gs_timer_t *timer)
{
    glQueryCounter(timer->queries[0], GL_TIMESTAMP);
    gl_success("glQueryCounter");
}

void gs_timer_end(gs_timer_t *timer)
{
    glQueryCounter(timer->queries[1], GL_TIMESTAMP);
    gl_success("glQueryCounter");
}

bool gs_timer_get_data(gs_timer_t *timer, uint64_t *ticks)
{
    GLuint64 begin = 0, end = 0;

    /* GL_QUERY_RESULT waits until the GPU has written each timestamp, so this call can stall until
       the measured work is done. The values are in nanoseconds. */
    glGetQueryObjectui64v(timer->queries[0], GL_QUERY_RESULT, &begin);
    bool success = gl_success("glGetQueryObjectui64v");
    glGetQueryObjectui64v(timer->queries[1], GL_QUERY_RESULT, &end);
    success = gl_success("glGetQueryObjectui64v") && success;

    /* a failed read leaves the ticks untouched and is reported, so the
     * caller never takes an unwritten timestamp for a measurement */
    if (success)
        *ticks = end - begin;
    return success;
}

void gs_timer_range_destroy(gs_timer_range_t *range)
{
    UNUSED_PARAMETER(range);
}

void gs_timer_range_begin(gs_timer_range_t *range)
{
    UNUSED_PARAMETER(range);
}

void gs_timer_range_end(gs_timer_range_t *range)
{
    UNUSED_PARAMETER(range);
}

/* Always reports a 1 GHz frequency, matching timestamps counted in nanoseconds, and never reports
   a disjoint range. */
bool gs_timer_range_get_data(gs_timer_range_t *range, bool *disjoint, uint64_t *frequency)
{
    UNUSED_PARAMETER(range);

    *disjoint = false;
    *frequency = 1000000000;
    return true;
}
