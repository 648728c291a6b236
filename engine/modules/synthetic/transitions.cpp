/* Transition stand-ins. */

#include "synthetic.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace synthetic
{
namespace
{

void *CutCreate(vyn_data_t *settings, vyn_source_t *source)
{
    void *data = CreateSource(settings, source);
    vyn_transition_enable_fixed(source, true, 0);
    return data;
}

void StingerDefaults(void *, vyn_data_t *settings)
{
    vyn_data_set_default_int(settings, "transition_point", 300);
    vyn_data_set_default_int(settings, "tp_type", 0);
}

/* A stinger lasts as long as its media file, or as its transition point
 * when the file cannot be read or until its length is known: the file is
 * probed on the source's opener. */
struct Stinger : Source {
    std::mutex mutex;
    long long point = 0;   /* the transition point (ms) */
    std::string probed;    /* the file whose length is known */
    int64_t probed_ms = 0; /* its length */
};

/* The fixed duration the stinger has now; under its mutex. */
void SetStingerDurationLocked(Stinger *s, vyn_source_t *transition)
{
    const int64_t length = s->probed == s->file ? s->probed_ms : 0;
    vyn_transition_enable_fixed(transition, true, (uint32_t)std::max<long long>(length, s->point));
}

/* Probes the length of the stinger's file. */
class StingerProbe final : public OpenJob
{
public:
    StingerProbe(Stinger *s, std::string file) : s(s), file(std::move(file)) {}

    std::string File() const override { return file; }
    void Open(OpenProgress &progress) override
    {
        if (file.empty())
            return;
        progress.Opening(file);
        ProbeMedia(file, nullptr, nullptr, &length, &progress);
    }
    void Apply() override
    {
        std::lock_guard lock(s->mutex);
        s->probed = file;
        s->probed_ms = length;
    }
    void After() override
    {
        std::lock_guard lock(s->mutex);
        SetStingerDurationLocked(s, s->source);
    }

private:
    Stinger *s;
    std::string file;
    int64_t length = 0;
};

/* A new file is probed; an unchanged one keeps the length known. */
void StingerUpdate(void *data, vyn_data_t *settings)
{
    auto *s = static_cast<Stinger *>(data);
    std::lock_guard lock(s->mutex);
    const std::string file = vyn_data_get_string(settings, "path");
    const bool changed = file != s->file || s->unopened;
    s->file = file;
    s->point = std::clamp<long long>(vyn_data_get_int(settings, "transition_point"), 0, 600000);
    SetStingerDurationLocked(s, s->source);
    if (changed)
        s->unopened = !s->opener.Start(s->source, std::make_unique<StingerProbe>(s, s->file));
}

vyn_properties_t *StingerProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_path(props, "path", Text("VideoFile"), VYN_PATH_FILE, "Video files (*.mp4 *.mov *.webm)",
                            nullptr);
    vyn_properties_add_int(props, "transition_point", Text("TransitionPoint"), 0, 600000, 1);
    return props;
}

/* ---- fade to colour ---- */

struct FadeToColor : Source {
    std::atomic<uint32_t> color{0xFF000000};
    std::atomic<float> switch_point{0.5f};
};

void FadeToColorDefaults(void *, vyn_data_t *settings)
{
    vyn_data_set_default_int(settings, "color", 0xFF000000);
    vyn_data_set_default_int(settings, "switch_point", 50);
}

void FadeToColorUpdate(void *data, vyn_data_t *settings)
{
    auto *f = static_cast<FadeToColor *>(data);
    f->color = (uint32_t)vyn_data_get_int(settings, "color");
    f->switch_point = (float)std::clamp<long long>(vyn_data_get_int(settings, "switch_point"), 0, 100) / 100.0f;
}

/* The colour covers A more and more until the switch point, then uncovers
 * B. */
void DrawFadeToColor(void *data, gs_texture_t *a, gs_texture_t *b, float t, uint32_t cx, uint32_t cy)
{
    auto *f = static_cast<FadeToColor *>(data);
    const float point = f->switch_point;
    const uint32_t color = f->color;
    bool first_half = t < point;
    gs_texture_t *side = first_half ? a : b;
    float cover = first_half ? (point > 0.0f ? t / point : 1.0f) : (point < 1.0f ? (1.0f - t) / (1.0f - point) : 1.0f);

    gs_effect_t *image = vyn_get_base_effect(VYN_EFFECT_DEFAULT);
    if (side && image) {
        gs_effect_set_texture(gs_effect_get_param_by_name(image, "image"), side);
        while (gs_effect_loop(image, "Draw"))
            gs_draw_sprite(side, 0, cx, cy);
    }
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    if (solid) {
        struct vec4 value = ColorVec4(color);
        value.w *= cover;
        gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &value);
        while (gs_effect_loop(solid, "Solid"))
            gs_draw_sprite(nullptr, 0, cx, cy);
    }
}

void FadeToColorRender(void *data, gs_effect_t *)
{
    vyn_transition_video_render(static_cast<Source *>(data)->source, DrawFadeToColor);
}

vyn_properties_t *FadeToColorProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_color(props, "color", Text("Color"));
    vyn_properties_add_int_slider(props, "switch_point", Text("SwitchPoint"), 0, 100, 1);
    return props;
}

} // namespace

void RegisterTransitionTypes()
{
    vyn_source_info fade = BaseInfo("fade_transition", "FadeTransition", VYN_SOURCE_TYPE_TRANSITION, VYN_SOURCE_VIDEO,
                                    VYN_ICON_TYPE_UNKNOWN);
    fade.get_width = nullptr;
    fade.get_height = nullptr;
    vyn_register_source(&fade);

    vyn_source_info cut = BaseInfo("cut_transition", "CutTransition", VYN_SOURCE_TYPE_TRANSITION, VYN_SOURCE_VIDEO,
                                   VYN_ICON_TYPE_UNKNOWN);
    cut.get_width = nullptr;
    cut.get_height = nullptr;
    cut.create = CutCreate;
    vyn_register_source(&cut);

    vyn_source_info fade_color = fade;
    fade_color.id = "fade_to_color_transition";
    fade_color.type_data = const_cast<char *>("FadeToColorTransition");
    fade_color.output_flags |= VYN_SOURCE_CUSTOM_DRAW;
    fade_color.create = CreateWith<FadeToColor, FadeToColorUpdate>;
    fade_color.update = FadeToColorUpdate;
    fade_color.get_defaults = FadeToColorDefaults;
    fade_color.video_render = FadeToColorRender;
    fade_color.get_properties = FadeToColorProperties;
    vyn_register_source(&fade_color);

    vyn_source_info stinger = fade;
    stinger.id = "vyn_stinger_transition";
    stinger.type_data = const_cast<char *>("StingerTransition");
    stinger.create = CreateWith<Stinger, StingerUpdate>;
    stinger.update = StingerUpdate;
    stinger.get_defaults = StingerDefaults;
    stinger.get_properties = StingerProperties;
    vyn_register_source(&stinger);
}

} // namespace synthetic
