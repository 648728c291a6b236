/* Drawing and ticking sources on the graphics thread. */

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory_resource>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <core/vyn-internal.h>
#include <core/vyn-scene-internal.h>
#include <core/vyn-scene.h>
#include <graphics/vec4.h>

#include "render-internal.h"

/* ------------------------------------------------------------------------- */
/* Frames and textures kept between frames                                  */

/* What the engine keeps for an owner (a scene item, a transition) between
 * frames: intermediate frames (a cropped item, the two sides of a fading
 * transition). Dropped after a second without use. Each thread that draws
 * has its own: the render loop lets other threads have the context in the
 * middle of its frame (vyn_render_pause), maybe while it draws into an
 * owner's frame, and another thread that draws the same owner then (a
 * screenshot of the program) must not draw into that frame too. */
struct RenderCache {
    gs_texrender_t *texrenders[2] = {nullptr, nullptr};
    uint32_t last_frame = 0;
};

struct CacheKey {
    const void *owner;
    std::thread::id thread;
    bool operator==(const CacheKey &other) const { return owner == other.owner && thread == other.thread; }
};

struct CacheKeyHash {
    size_t operator()(const CacheKey &key) const
    {
        return std::hash<const void *>()(key.owner) ^ (std::hash<std::thread::id>()(key.thread) << 1);
    }
};

static std::unordered_map<CacheKey, RenderCache, CacheKeyHash> caches;
static std::mutex caches_mutex;
static const uint32_t cache_lifetime_frames = 60;

/* This thread's cache for the owner, marked as used; caches_mutex held. */
static RenderCache &cache_of(const void *owner)
{
    RenderCache &cache = caches[CacheKey{owner, std::this_thread::get_id()}];
    cache.last_frame = vyn_get_total_frames();
    return cache;
}

static gs_texrender_t *target_for(const void *owner, int idx)
{
    std::lock_guard<std::mutex> lock(caches_mutex);
    RenderCache &cache = cache_of(owner);
    if (!cache.texrenders[idx])
        cache.texrenders[idx] = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    return cache.texrenders[idx];
}

static void prune_frame_pool(bool all);

void vyn_render_prune_targets(bool all)
{
    std::lock_guard<std::mutex> lock(caches_mutex);
    prune_frame_pool(all);
    uint32_t frame = vyn_get_total_frames();
    for (auto it = caches.begin(); it != caches.end();) {
        if (all || frame - it->second.last_frame > cache_lifetime_frames) {
            gs_texrender_destroy(it->second.texrenders[0]);
            gs_texrender_destroy(it->second.texrenders[1]);
            it = caches.erase(it);
        } else {
            ++it;
        }
    }
}

/* Calls out of the engine's own drawing under way on this thread: a type's
 * video_render, a filter's, a transition's drawing callback. The render
 * loop pauses for other threads only between what the engine draws itself:
 * code it called may hold locks of its own that a thread inside the context
 * takes, or be in the middle of an effect. */
static thread_local int foreign_calls = 0;

struct ForeignCall {
    ForeignCall() { foreign_calls++; }
    ~ForeignCall() { foreign_calls--; }
    ForeignCall(const ForeignCall &) = delete;
    ForeignCall &operator=(const ForeignCall &) = delete;
};

/* Between two things the engine draws: lets the threads waiting for the
 * context have it (vyn_render_pause). False when the frame ends here. */
static bool pause_point(bool catch_up)
{
    return foreign_calls > 0 || vyn_render_pause(catch_up);
}

/* Draws source into texrender at cx x cy; false when nothing was drawn. */
static bool render_to_target(gs_texrender_t *texrender, vyn_source_t *source, uint32_t cx, uint32_t cy)
{
    static const float clear_color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gs_texrender_reset(texrender);
    if (!gs_texrender_begin(texrender, cx, cy))
        return false;
    gs_clear(GS_CLEAR_COLOR, (const struct vec4 *)clear_color, 1.0f, 0);
    gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
    if (source)
        vyn_source_video_render(source);
    gs_texrender_end(texrender);
    return true;
}

/* Draws a texture region at the origin of the current matrix with the
 * default effect, tinted with alpha. */
static void draw_texture_region(gs_texture_t *tex, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy, float alpha)
{
    gs_effect_t *effect = vyn_get_base_effect(VYN_EFFECT_DEFAULT);
    if (!tex || !effect)
        return;
    struct vec4 tint;
    vec4_set(&tint, 1.0f, 1.0f, 1.0f, alpha);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), tex);
    gs_effect_set_vec4(gs_effect_get_param_by_name(effect, "color"), &tint);
    while (gs_effect_loop(effect, "DrawTinted"))
        gs_draw_sprite_subregion(tex, 0, x, y, cx, cy);
}

/* ------------------------------------------------------------------------- */
/* Scenes, transitions and colour sources                                    */

/* Draws an item's source under the item's transform, cropped when the item
 * is. */
static void render_item(vyn_sceneitem_t *item, vyn_source_t *source, const struct matrix4 &transform,
                        const struct vyn_sceneitem_crop &crop)
{
    gs_matrix_push();
    gs_matrix_mul(&transform);
    if (crop.left || crop.top || crop.right || crop.bottom) {
        /* Only the uncropped part is drawn: the whole source goes into a
         * frame of its own first. */
        uint32_t cx = vyn_source_get_width(source), cy = vyn_source_get_height(source);
        int64_t width = (int64_t)cx - crop.left - crop.right, height = (int64_t)cy - crop.top - crop.bottom;
        gs_texrender_t *texrender = target_for(item, 0);
        if (width > 0 && height > 0 && render_to_target(texrender, source, cx, cy))
            draw_texture_region(gs_texrender_get_texture(texrender), (uint32_t)std::max(crop.left, 0),
                                (uint32_t)std::max(crop.top, 0), (uint32_t)width, (uint32_t)height, 1.0f);
    } else {
        vyn_source_video_render(source);
    }
    gs_matrix_pop();
}

static vyn_scene_t *scene_of(vyn_source_t *source)
{
    vyn_scene_t *scene = vyn_scene_from_source(source);
    return scene ? scene : vyn_group_from_source(source);
}

/* Whether drawing an item that shows a scene or group is drawing that
 * scene's items under the item's transform: nothing cropped, no filters,
 * drawn by the engine itself. */
static bool drawn_in_place(vyn_source_t *source, const struct vyn_sceneitem_crop &crop)
{
    if (crop.left || crop.top || crop.right || crop.bottom)
        return false;
    const vyn_source_info &info = source->info;
    if (!source->enabled || source->context.invalid || !(info.output_flags & VYN_SOURCE_VIDEO) || info.video_render)
        return false;
    vyn_source_t *last = vyn_source_last_video_filter_ref(source);
    vyn_source_release(last);
    return !last;
}

/* What drawing scenes keeps on each thread from frame to frame, so that a
 * steady frame allocates nothing: the items of the lists being drawn, each
 * list's above the one holding it, where each list is, and the scenes being
 * drawn (one met again inside itself is not drawn a second time). All of it
 * grows to the deepest and largest tree drawn and keeps that size. */
struct DrawLevel {
    vyn_scene_t *scene;
    size_t first; /* its items start here in SceneWalk::items */
    size_t next;
};

struct SceneWalk {
    std::vector<vyn_sceneitem_t *> items;
    std::vector<DrawLevel> levels;
    std::pmr::unsynchronized_pool_resource nodes;
    std::pmr::unordered_set<vyn_scene_t *> drawing{&nodes};
};

static thread_local SceneWalk scene_walk;

static void warn_once(std::atomic<bool> &warned, const char *text)
{
    if (!warned.exchange(true))
        blog(LOG_WARNING, "%s", text);
}

/* Draws a scene's items, bottom first. A scene or group inside it that is
 * drawn as it stands is entered in place, its items drawn under its item's
 * transform before the walk goes on: groups nest thousands deep, and the
 * lists still being drawn wait on the heap, not on the graphics thread's
 * stack. A source drawn on the way may draw another scene with a walk of its
 * own, on top of this one's. */
static void render_scene_items(vyn_scene_t *top)
{
    static std::atomic<bool> warned_cycle{false};
    SceneWalk &walk = scene_walk;
    const size_t base = walk.levels.size();
    auto enter = [&walk](vyn_scene_t *scene) {
        size_t first = walk.items.size();
        vyn_scene_append_item_refs(scene, walk.items);
        walk.drawing.insert(scene);
        walk.levels.push_back({scene, first, first});
    };
    enter(top);
    while (walk.levels.size() > base) {
        /* The top level's items are the last ones: the levels above it have
         * given theirs back. */
        DrawLevel &level = walk.levels.back();
        if (level.next == walk.items.size()) {
            for (size_t i = level.first; i < walk.items.size(); i++)
                vyn_sceneitem_release(walk.items[i]);
            walk.items.resize(level.first);
            walk.drawing.erase(level.scene);
            walk.levels.pop_back();
            if (walk.levels.size() > base)
                gs_matrix_pop();
            continue;
        }
        vyn_sceneitem_t *item = walk.items[level.next++];
        /* The items not drawn when the frame ends here are still released
         * level by level. */
        if (!pause_point(false) || vyn_sceneitem_removed(item) || !vyn_sceneitem_visible(item))
            continue;
        vyn_source_t *source = vyn_sceneitem_get_source(item);
        if (!source)
            continue;
        struct matrix4 transform;
        struct vyn_sceneitem_crop crop = {};
        vyn_sceneitem_get_draw_transform(item, &transform);
        vyn_sceneitem_get_crop(item, &crop);
        vyn_scene_t *shown = scene_of(source);
        if (shown && walk.drawing.count(shown)) {
            warn_once(warned_cycle, "A scene shows itself inside itself: it is drawn there once only");
        } else if (shown && drawn_in_place(source, crop)) {
            gs_matrix_push();
            gs_matrix_mul(&transform);
            enter(shown);
        } else {
            render_item(item, source, transform, crop);
        }
    }
}

static bool render_scene(vyn_source_t *source)
{
    vyn_scene_t *scene = scene_of(source);
    if (!scene)
        return false;
    render_scene_items(scene);
    return true;
}

void vyn_transition_video_render(vyn_source_t *transition, vyn_transition_video_render_callback_t callback)
{
    if (!transition || !callback) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, transition ? "callback" : "transition");
        return;
    }
    if (transition->info.type != VYN_SOURCE_TYPE_TRANSITION || !gs_get_context())
        return;
    vyn_transition_frame frame = vyn_transition_frame_get(transition);
    vyn_source_t *a = frame.a;
    vyn_source_t *b = frame.b;

    struct vyn_video_info info;
    if (!frame.running || !b) {
        if (a)
            vyn_source_video_render(a);
    } else if (frame.instant) {
        vyn_source_video_render(b);
    } else if (vyn_get_video_info(&info)) {
        float t = std::clamp(frame.t, 0.0f, 1.0f);
        gs_texrender_t *from = target_for(transition, 0);
        gs_texrender_t *to = target_for(transition, 1);
        uint32_t cx = info.base_width, cy = info.base_height;
        bool have_from = a && render_to_target(from, a, cx, cy);
        bool have_to = render_to_target(to, b, cx, cy);
        ForeignCall call;
        callback(transition->context.data, have_from ? gs_texrender_get_texture(from) : nullptr,
                 have_to ? gs_texrender_get_texture(to) : nullptr, t, cx, cy);
    }
    vyn_source_release(a);
    vyn_source_release(b);
}

/* The engine's own transition: B fades in over A. */
static void cross_fade(void *, gs_texture_t *a, gs_texture_t *b, float t, uint32_t cx, uint32_t cy)
{
    if (a)
        draw_texture_region(a, 0, 0, cx, cy, 1.0f);
    if (b)
        draw_texture_region(b, 0, 0, cx, cy, a ? t : 1.0f);
}

static void render_transition(vyn_source_t *transition)
{
    vyn_transition_video_render(transition, cross_fade);
}

/* "color" is 0xAABBGGRR: red in the lowest byte. */
static void render_color_source(vyn_source_t *source)
{
    vyn_data_t *settings = source->context.settings;
    uint32_t color = (uint32_t)vyn_data_get_int(settings, "color");
    long long width = vyn_data_get_int(settings, "width");
    long long height = vyn_data_get_int(settings, "height");
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    if (!solid || width <= 0 || height <= 0)
        return;

    struct vec4 value;
    vec4_set(&value, (float)(color & 0xFF) / 255.0f, (float)((color >> 8) & 0xFF) / 255.0f,
             (float)((color >> 16) & 0xFF) / 255.0f, (float)((color >> 24) & 0xFF) / 255.0f);
    gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &value);
    while (gs_effect_loop(solid, "Solid"))
        gs_draw_sprite(nullptr, 0, (uint32_t)width, (uint32_t)height);
}

static bool source_type_is(const vyn_source_t *source, const char *id)
{
    return source->unversioned_id == id || source->id == id;
}

/* The kinds the engine draws itself when their type has no drawing of its
 * own: scenes and groups, transitions, and colour sources. */
static bool render_builtin(vyn_source_t *source)
{
    if (render_scene(source))
        return true;
    if (source->info.type == VYN_SOURCE_TYPE_TRANSITION) {
        render_transition(source);
        return true;
    }
    if (source_type_is(source, "color_source")) {
        render_color_source(source);
        return true;
    }
    return false;
}

/* A source draws with the default effect's "Draw" technique in use, unless
 * its type draws with its own effects (VYN_SOURCE_CUSTOM_DRAW, which gets a
 * null effect). Disabled sources, sources without video and sources whose
 * type is missing draw nothing. Filters are not applied here. */
static void render_unfiltered(vyn_source_t *source)
{
    const vyn_source_info &info = source->info;
    if (!source->enabled || source->context.invalid || !(info.output_flags & VYN_SOURCE_VIDEO))
        return;
    if (!info.video_render) {
        render_builtin(source);
        return;
    }
    if (!source->context.data)
        return;

    ForeignCall call;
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

/* ------------------------------------------------------------------------- */
/* Filters                                                                   */

/* A chain of drawing filters is drawn from its source up: the source into a
 * frame, each filter from the frame below it into a frame of its own, and
 * the last one where the source is drawn. Two frames in turn serve a chain
 * however long it is, and it takes no stack per filter: a frame for each
 * filter, all in use at once while the chain was drawn from the top down,
 * cost a canvas of memory per filter. The frames come from a pool by size
 * and go back as soon as the filter above has read them. */
struct PooledFrame {
    gs_texrender_t *texrender;
    uint32_t cx;
    uint32_t cy;
    uint32_t last_frame;
    bool in_use;
};

static std::vector<PooledFrame> frame_pool;

/* Inside the context. */
static gs_texrender_t *take_frame(uint32_t cx, uint32_t cy)
{
    std::lock_guard<std::mutex> lock(caches_mutex);
    for (PooledFrame &frame : frame_pool) {
        if (!frame.in_use && frame.cx == cx && frame.cy == cy) {
            frame.in_use = true;
            frame.last_frame = vyn_get_total_frames();
            return frame.texrender;
        }
    }
    gs_texrender_t *texrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    frame_pool.push_back({texrender, cx, cy, vyn_get_total_frames(), true});
    return texrender;
}

static void give_frame(gs_texrender_t *texrender)
{
    std::lock_guard<std::mutex> lock(caches_mutex);
    for (PooledFrame &frame : frame_pool) {
        if (frame.texrender == texrender) {
            frame.in_use = false;
            frame.last_frame = vyn_get_total_frames();
            return;
        }
    }
}

/* caches_mutex held, inside the context. */
static void prune_frame_pool(bool all)
{
    uint32_t now = vyn_get_total_frames();
    auto unused = [&](const PooledFrame &frame) {
        return !frame.in_use && (all || now - frame.last_frame > cache_lifetime_frames);
    };
    for (const PooledFrame &frame : frame_pool)
        if (unused(frame))
            gs_texrender_destroy(frame.texrender);
    frame_pool.erase(std::remove_if(frame_pool.begin(), frame_pool.end(), unused), frame_pool.end());
}

/* Clears the frame to transparent black and draws into it as a filter's
 * frame is drawn; false when it cannot be drawn at that size. */
template <typename Draw> static bool draw_into(gs_texrender_t *frame, uint32_t cx, uint32_t cy, Draw &&draw)
{
    static const float clear_color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gs_texrender_reset(frame);
    if (!cx || !cy || !gs_texrender_begin(frame, cx, cy))
        return false;
    gs_clear(GS_CLEAR_COLOR, (const struct vec4 *)clear_color, 1.0f, 0);
    gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
    /* Drawn with the usual blending over transparent black, the frame holds
     * colours premultiplied by alpha. */
    gs_blend_state_push();
    gs_reset_blend_state();
    draw();
    gs_blend_state_pop();
    gs_texrender_end(frame);
    return true;
}

/* What the filter being drawn on this thread draws from: the frame of what
 * it applies to, given by the chain below it or drawn when the filter first
 * asks for it. */
struct FilterInput {
    vyn_source_t *filter = nullptr;
    gs_texrender_t *frame = nullptr; /* null when nothing could be drawn */
    bool drawn = false;
    bool taken = false; /* the frame is this input's, given back after */
};

static thread_local FilterInput *filter_input = nullptr;

static void render_unfiltered(vyn_source_t *source);

/* The filter draws itself over `input` into the current target. */
static void render_filter_over(vyn_source_t *filter, FilterInput &input)
{
    FilterInput *outer = std::exchange(filter_input, &input);
    {
        ForeignCall call;
        filter->info.video_render(filter->context.data, nullptr);
    }
    filter_input = outer;
    if (input.taken)
        give_frame(input.frame);
}

static bool sizes_itself(const vyn_source_t *filter)
{
    return filter->info.get_width && filter->info.get_height && filter->context.data;
}

/* Draws `parent` and then the filters `below`, first applied first, each
 * into a frame of the size it gives, pausing between them; the last frame
 * becomes the input's. */
static void draw_chain(FilterInput &input, vyn_source_t *parent, const std::vector<vyn_source_t *> &below)
{
    uint32_t cx = vyn_source_get_base_width(parent);
    uint32_t cy = vyn_source_get_base_height(parent);
    gs_texrender_t *frame = take_frame(cx, cy);
    bool drawn = draw_into(frame, cx, cy, [&] { render_unfiltered(parent); });
    for (vyn_source_t *filter : below) {
        /* Each filter reads the frame below it. */
        if (!pause_point(true)) {
            drawn = false;
            break;
        }
        FilterInput step;
        step.filter = filter;
        step.frame = drawn ? frame : nullptr;
        step.drawn = true;
        if (sizes_itself(filter)) {
            cx = filter->info.get_width(filter->context.data);
            cy = filter->info.get_height(filter->context.data);
        }
        gs_texrender_t *next = take_frame(cx, cy);
        drawn = draw_into(next, cx, cy, [&] { render_filter_over(filter, step); });
        give_frame(frame);
        frame = next;
    }
    input.drawn = true;
    if (!drawn) {
        give_frame(frame);
        return;
    }
    input.frame = frame;
    input.taken = true;
}

/* The filters below and the parent of the input's filter, released when it
 * goes. */
struct ChainBelow {
    vyn_source_t *parent;
    std::vector<vyn_source_t *> filters;

    explicit ChainBelow(vyn_source_t *filter) { parent = vyn_filter_chain_below_refs(filter, filters); }
    ~ChainBelow()
    {
        for (vyn_source_t *filter : filters)
            vyn_source_release(filter);
        vyn_source_release(parent);
    }
    ChainBelow(const ChainBelow &) = delete;
    ChainBelow &operator=(const ChainBelow &) = delete;
};

static void draw_input(FilterInput &input)
{
    ChainBelow below(input.filter);
    if (below.parent)
        draw_chain(input, below.parent, below.filters);
    input.drawn = true;
}

/* A drawing filter draws itself. The filters below it are drawn first, by
 * the engine, so that the render loop can pause between them; what a single
 * filter applies to is drawn when it asks, and not at all when it skips. */
static void render_filter(vyn_source_t *filter)
{
    FilterInput input;
    input.filter = filter;
    bool chained = false;
    {
        ChainBelow below(filter);
        if (below.parent && !below.filters.empty()) {
            draw_chain(input, below.parent, below.filters);
            chained = true;
        }
    }
    /* Between the last filter of the chain and this one as between the
     * others: a chain of slow filters held the context two at a time. */
    if (chained && !pause_point(true)) {
        if (input.taken)
            give_frame(input.frame);
        return;
    }
    render_filter_over(filter, input);
}

/* The input of `filter` when it is the filter drawing on this thread, with
 * one warning for a call from anywhere else. */
static FilterInput *input_of(vyn_source_t *filter, const char *func)
{
    static std::atomic<bool> warned{false};
    FilterInput *input = filter_input;
    if (input && input->filter == filter)
        return input;
    if (!warned.exchange(true))
        blog(LOG_WARNING, "%s: '%s' is not being drawn: a filter calls it only from its own video_render", func,
             vyn_source_name_ptr(filter));
    return nullptr;
}

static bool drawing_filter(vyn_source_t *filter, const char *func)
{
    if (!filter) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func, "filter");
        return false;
    }
    if (filter->info.type != VYN_SOURCE_TYPE_FILTER) {
        blog(LOG_WARNING, "%s: '%s' is not a filter", func, vyn_source_name_ptr(filter));
        return false;
    }
    return gs_get_context() != nullptr;
}

bool vyn_source_process_filter_begin(vyn_source_t *filter)
{
    if (!drawing_filter(filter, __func__))
        return false;
    FilterInput *input = input_of(filter, __func__);
    if (!input)
        return false;
    if (!input->drawn)
        draw_input(*input);
    return input->frame != nullptr;
}

/* Draws a frame of premultiplied colours over the current target. */
static void draw_frame(gs_texture_t *texture, gs_effect_t *effect, uint32_t width, uint32_t height)
{
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
    gs_blend_state_push();
    gs_blend_function_separate(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA, GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    while (gs_effect_loop(effect, "Draw"))
        gs_draw_sprite(texture, 0, width, height);
    gs_blend_state_pop();
}

void vyn_source_process_filter_end(vyn_source_t *filter, gs_effect_t *effect, uint32_t width, uint32_t height)
{
    if (!drawing_filter(filter, __func__))
        return;
    if (!effect) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "effect");
        return;
    }
    FilterInput *input = input_of(filter, __func__);
    gs_texture_t *texture = input && input->frame ? gs_texrender_get_texture(input->frame) : nullptr;
    if (texture)
        draw_frame(texture, effect, width, height);
}

/* What the filter applies to, unchanged: the source itself when no filter
 * comes before, else the frame of the chain below. */
void vyn_source_skip_video_filter(vyn_source_t *filter)
{
    if (!drawing_filter(filter, __func__))
        return;
    FilterInput *input = input_of(filter, __func__);
    if (!input)
        return;
    if (!input->drawn) {
        ChainBelow below(filter);
        if (below.parent && below.filters.empty()) {
            input->drawn = true;
            render_unfiltered(below.parent);
            return;
        }
        if (below.parent)
            draw_chain(*input, below.parent, below.filters);
        input->drawn = true;
    }
    gs_effect_t *effect = vyn_get_base_effect(VYN_EFFECT_DEFAULT);
    if (input->frame && effect)
        draw_frame(gs_texrender_get_texture(input->frame), effect, 0, 0);
}

/* What a filter that does not draw applies to, as it stands. */
static void render_below(vyn_source_t *filter)
{
    FilterInput input;
    input.filter = filter;
    FilterInput *outer = std::exchange(filter_input, &input);
    vyn_source_skip_video_filter(filter);
    filter_input = outer;
    if (input.taken)
        give_frame(input.frame);
}

/* A source with drawing filters is drawn by its last one; a filter draws
 * itself over what it applies to (or that alone, when it does not draw). */
/* How deep sources drawn through one another (filters, cropped items,
 * transitions) may nest on the graphics thread's stack; what is deeper is
 * not drawn. Scenes and groups drawn as they stand do not count: they are
 * drawn in place. */
static const int kMaxDrawNesting = 200;
static thread_local int draw_nesting = 0;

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
    static std::atomic<bool> warned_depth{false};
    if (draw_nesting >= kMaxDrawNesting) {
        if (!warned_depth.exchange(true))
            blog(LOG_WARNING,
                 "Sources are drawn through one another more than %d levels deep (filters, cropped items or "
                 "transitions); the deeper levels are not drawn",
                 kMaxDrawNesting);
        return;
    }
    struct Nesting {
        Nesting() { draw_nesting++; }
        ~Nesting() { draw_nesting--; }
    } nesting;
    if (source->info.type == VYN_SOURCE_TYPE_FILTER) {
        if (vyn_is_video_filter(source))
            render_filter(source);
        else if (source->enabled)
            render_below(source);
        return;
    }
    if (!source->enabled || source->context.invalid)
        return;
    vyn_source_t *last = vyn_source_last_video_filter_ref(source);
    if (last) {
        render_filter(last);
        vyn_source_release(last);
        return;
    }
    render_unfiltered(source);
}

vyn_source_t *vyn_render_get_output_source(uint32_t channel)
{
    return vyn_get_output_source(channel);
}

void vyn_render_channel_source(vyn_source_t *source)
{
    if (source)
        vyn_source_video_render(source);
}

void vyn_render_release_source(vyn_source_t *source)
{
    vyn_source_release(source);
}

vyn_source_t *vyn_render_get_source_ref(vyn_source_t *source)
{
    return source ? vyn_source_get_ref(source) : nullptr;
}

/* Every source's video_tick, once per frame: private ones (transitions,
 * labels) and filters too. The sources are collected with references
 * first, so a tick may create or remove sources. */
void vyn_render_tick_sources(float seconds)
{
    std::vector<vyn_source_t *> sources;
    if (vyn) {
        std::lock_guard lock(vyn->sources_mutex);
        sources.reserve(vyn->sources.size());
        for (vyn_source_t *source : vyn->sources)
            if (source->ready && !source->destroying && source->info.video_tick)
                if (vyn_source_t *ref = vyn_source_get_ref(source))
                    sources.push_back(ref);
    }
    for (vyn_source_t *source : sources) {
        vyn_source_video_tick(source, seconds);
        vyn_render_release_source(source);
    }
}
