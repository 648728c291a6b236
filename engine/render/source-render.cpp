/* Drawing and ticking sources on the graphics thread. */

#include <vector>

#include <core/vyn-internal.h>

#include "render-internal.h"

/* Functions of the sources family, resolved when the engine is loaded; the
 * render loop works without them in a build that leaves sources out. */
extern "C" {
__attribute__((weak)) vyn_source_t *vyn_get_output_source(uint32_t channel);
__attribute__((weak)) void vyn_source_release(vyn_source_t *source);
__attribute__((weak)) vyn_source_t *vyn_source_get_ref(vyn_source_t *source);
__attribute__((weak)) void vyn_enum_all_sources(vyn_enum_source_proc_t enum_proc, void *param);
__attribute__((weak)) void vyn_source_video_tick(vyn_source_t *source, float seconds);
}

/* A source draws with the default effect's "Draw" technique in use, unless
 * its type draws with its own effects (VYN_SOURCE_CUSTOM_DRAW, which gets a
 * null effect). Disabled sources, sources without video and sources whose
 * type is missing draw nothing. */
void vyn_source_video_render(vyn_source_t *source)
{
    if (!source) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "source");
        return;
    }
    if (!gs_get_context()) {
        blog(LOG_WARNING, "%s: called outside the graphics context", __func__);
        return;
    }
    const vyn_source_info &info = source->info;
    if (!source->enabled || source->context.invalid || !source->context.data || !info.video_render)
        return;
    if (info.type != VYN_SOURCE_TYPE_FILTER && !(info.output_flags & VYN_SOURCE_VIDEO))
        return;

    if (info.output_flags & VYN_SOURCE_CUSTOM_DRAW) {
        info.video_render(source->context.data, nullptr);
        return;
    }

    gs_effect_t *effect = vyn_get_base_effect(VYN_EFFECT_DEFAULT);
    gs_technique_t *tech = gs_effect_get_technique(effect, "Draw");
    if (!tech)
        return;
    size_t passes = gs_technique_begin(tech);
    for (size_t i = 0; i < passes; i++) {
        if (gs_technique_begin_pass(tech, i)) {
            info.video_render(source->context.data, effect);
            gs_technique_end_pass(tech);
        }
    }
    gs_technique_end(tech);
}

vyn_source_t *vyn_render_get_output_source(uint32_t channel)
{
    return vyn_get_output_source ? vyn_get_output_source(channel) : nullptr;
}

void vyn_render_channel_source(vyn_source_t *source)
{
    if (source)
        vyn_source_video_render(source);
}

void vyn_render_release_source(vyn_source_t *source)
{
    if (source && vyn_source_release)
        vyn_source_release(source);
}

vyn_source_t *vyn_render_get_source_ref(vyn_source_t *source)
{
    if (!source || !vyn_source_get_ref)
        return nullptr;
    return vyn_source_get_ref(source);
}

/* Every source's video_tick, once per frame. The sources are collected with
 * references first, so a tick may create or remove sources. */
void vyn_render_tick_sources(float seconds)
{
    if (!vyn_enum_all_sources || !vyn_source_video_tick || !vyn_source_get_ref)
        return;

    std::vector<vyn_source_t *> sources;
    vyn_enum_all_sources(
        [](void *param, vyn_source_t *source) {
            vyn_source_t *ref = vyn_source_get_ref(source);
            if (ref)
                static_cast<std::vector<vyn_source_t *> *>(param)->push_back(ref);
            return true;
        },
        &sources);
    for (vyn_source_t *source : sources) {
        vyn_source_video_tick(source, seconds);
        vyn_render_release_source(source);
    }
}
