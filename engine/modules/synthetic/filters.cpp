/* Filters: colour correction and image mask/blend draw their effect over
 * what they apply to; gain changes the level of the audio. */

#include "synthetic.hpp"

#include <algorithm>
#include <cstring>

namespace synthetic
{
namespace
{

/* An effect from the module's data folder; the graphics subsystem keeps
 * effects loaded from files, so looking it up every frame is cheap. */
gs_effect_t *ModuleEffect(const char *name)
{
    // An effect file that can't be found gives null here, and both render functions then skip the
    // filter so the source shows unchanged.
    std::string path = DataFile(name);
    return path.empty() ? nullptr : gs_effect_create_from_file(path.c_str(), nullptr);
}

/* Draws the filter's effect over what it applies to at the filter's size. */
void DrawFilter(Source *s, gs_effect_t *effect)
{
    // Width and height are read from the filter's own source at each draw, so the effect covers
    // whatever size it reports at that frame.
    vyn_source_process_filter_end(s->source, effect, vyn_source_get_width(s->source), vyn_source_get_height(s->source));
}

/* ---- colour correction ---- */

struct ColorCorrection : Source {
    // Guards the four values below together: ColorUpdate writes them and ColorRender reads them,
    // possibly on different threads, so a frame never mixes old and new settings.
    std::mutex mutex;
    float gamma_exponent = 1.0f;
    float contrast_factor = 1.0f;
    float brightness = 0.0f;
    struct vec4 multiply = {};
};

void ColorDefaults(void *, vyn_data_t *settings)
{
    // Zero gamma and contrast map in ColorUpdate to an exponent and a slope of 1.
    vyn_data_set_default_double(settings, "gamma", 0.0);
    vyn_data_set_default_double(settings, "contrast", 0.0);
    vyn_data_set_default_double(settings, "brightness", 0.0);
    vyn_data_set_default_int(settings, "color_multiply", 0xFFFFFFFF);
}

/* Gamma and contrast above 0 raise, below 0 lower, symmetrically: gamma g
 * is the exponent 1 / (1 + g) or 1 - g, contrast c the slope 1 + c or
 * 1 / (1 - c) around the middle grey. */
void ColorUpdate(void *data, vyn_data_t *settings)
{
    auto *f = static_cast<ColorCorrection *>(data);
    // The clamps match the slider ranges in ColorProperties, so stored values outside them are
    // pulled back in before the maths below.
    double gamma = std::clamp(vyn_data_get_double(settings, "gamma"), -3.0, 3.0);
    double contrast = std::clamp(vyn_data_get_double(settings, "contrast"), -4.0, 4.0);
    double brightness = std::clamp(vyn_data_get_double(settings, "brightness"), -1.0, 1.0);
    uint32_t multiply = (uint32_t)vyn_data_get_int(settings, "color_multiply");

    // The settings are read before locking, so the lock is held only for the four stores.
    std::lock_guard lock(f->mutex);
    // Worked values: gamma 1 gives exponent 0.5 and gamma -1 gives 2; the range ends give 0.25 and
    // 4. Contrast 1 gives slope 2 and -1 gives 0.5; the range ends give 5 and 0.2.
    f->gamma_exponent = (float)(gamma >= 0.0 ? 1.0 / (1.0 + gamma) : 1.0 - gamma);
    f->contrast_factor = (float)(contrast >= 0.0 ? 1.0 + contrast : 1.0 / (1.0 - contrast));
    f->brightness = (float)brightness;
    f->multiply = ColorVec4(multiply);
}

void ColorRender(void *data, gs_effect_t *)
{
    auto *f = static_cast<ColorCorrection *>(data);
    // Looked up on every frame, so a missing effect file only skips the filter and is retried the
    // next frame.
    gs_effect_t *effect = ModuleEffect("effects/color_correction.effect");
    if (!effect) {
        vyn_source_skip_video_filter(f->source);
        return;
    }
    // When begin fails, the filter returns without calling skip and draws nothing this frame.
    if (!vyn_source_process_filter_begin(f->source))
        return;
    {
        // The lock covers only copying the values into the effect's parameters, not the draw.
        std::lock_guard lock(f->mutex);
        gs_effect_set_float(gs_effect_get_param_by_name(effect, "gamma_exponent"), f->gamma_exponent);
        gs_effect_set_float(gs_effect_get_param_by_name(effect, "contrast_factor"), f->contrast_factor);
        gs_effect_set_float(gs_effect_get_param_by_name(effect, "brightness"), f->brightness);
        gs_effect_set_vec4(gs_effect_get_param_by_name(effect, "color_multiply"), &f->multiply);
    }
    DrawFilter(f, effect);
}

vyn_properties_t *ColorProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_float_slider(props, "gamma", Text("Gamma"), -3.0, 3.0, 0.01);
    vyn_properties_add_float_slider(props, "contrast", Text("Contrast"), -4.0, 4.0, 0.01);
    vyn_properties_add_float_slider(props, "brightness", Text("Brightness"), -1.0, 1.0, 0.01);
    vyn_properties_add_color_alpha(props, "color_multiply", Text("ColorMultiply"));
    return props;
}

/* ---- image mask/blend ---- */

/* The ways the image is laid over, in the effect's order. */
const char *const mask_kinds[] = {"mask_color", "mask_alpha", "blend_multiply", "blend_add", "blend_subtract"};

struct MaskBlend : Source {
    // An index into mask_kinds, passed to the effect as its "kind"; atomic because MaskUpdate
    // stores it while MaskRender reads it.
    std::atomic<int> kind{0};
};

void MaskDefaults(void *, vyn_data_t *settings)
{
    // The first kind, "mask_color", is the default.
    vyn_data_set_default_string(settings, "type", mask_kinds[0]);
}

void MaskUpdate(void *data, vyn_data_t *settings)
{
    auto *f = static_cast<MaskBlend *>(data);
    const char *type = vyn_data_get_string(settings, "type");
    // The setting is matched by exact string; for example "blend_add" gives index 3.
    auto kind = std::find_if(std::begin(mask_kinds), std::end(mask_kinds),
                             [type](const char *k) { return strcmp(k, type) == 0; });
    // An unknown type string falls back to kind 0, so the effect never gets an index past the
    // table.
    f->kind = kind == std::end(mask_kinds) ? 0 : (int)(kind - std::begin(mask_kinds));
    // The picture is reloaded from "image_path" on every update, even when only the type changed.
    LoadPicture(f, vyn_data_get_string(settings, "image_path"));
}

/* Without an image that decodes, the source shows unchanged. */
void MaskRender(void *data, gs_effect_t *)
{
    auto *f = static_cast<MaskBlend *>(data);
    gs_effect_t *effect = ModuleEffect("effects/mask_blend.effect");
    // A texture is fetched only when the effect exists; with no decoded picture, or no effect, the
    // filter passes the source through.
    gs_texture_t *mask = effect ? PictureTexture(f) : nullptr;
    if (!mask) {
        vyn_source_skip_video_filter(f->source);
        return;
    }
    if (vyn_source_process_filter_begin(f->source)) {
        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "mask"), mask);
        gs_effect_set_int(gs_effect_get_param_by_name(effect, "kind"), f->kind);
        DrawFilter(f, effect);
    }
    // The texture is made for this frame only and is destroyed whether or not the draw ran.
    gs_texture_destroy(mask);
}

vyn_properties_t *MaskProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_property_t *type =
        vyn_properties_add_list(props, "type", Text("Type"), VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    // These values must be spelled as in mask_kinds and kept in the same order, since MaskUpdate
    // matches them against that table and the effect reads the index.
    vyn_property_list_add_string(type, Text("MaskBlend.MaskColor"), "mask_color");
    vyn_property_list_add_string(type, Text("MaskBlend.MaskAlpha"), "mask_alpha");
    vyn_property_list_add_string(type, Text("MaskBlend.BlendMultiply"), "blend_multiply");
    vyn_property_list_add_string(type, Text("MaskBlend.BlendAdd"), "blend_add");
    vyn_property_list_add_string(type, Text("MaskBlend.BlendSubtract"), "blend_subtract");
    vyn_properties_add_path(props, "image_path", Text("Path"), VYN_PATH_FILE,
                            "Image files (*.bmp *.tga *.png *.jpeg *.jpg *.gif *.webp)", nullptr);
    return props;
}

/* ---- gain ---- */

struct Gain : Source {
    // Starts at 1 (no change); atomic because GainUpdate writes it while the audio callback reads
    // it.
    std::atomic<float> multiplier{1.0f};
};

void GainUpdate(void *data, vyn_data_t *settings)
{
    // Clamped to the slider's range before being turned into a linear multiplier.
    double db = std::clamp(vyn_data_get_double(settings, "db"), -30.0, 30.0);
    static_cast<Gain *>(data)->multiplier = vyn_db_to_mul((float)db);
}

void GainFilterAudio(void *data, float *const *planes, size_t channels, uint32_t frames, uint32_t)
{
    // Read once per block, so every sample of a block is scaled by the same factor even if an
    // update lands mid-loop.
    const float multiplier = static_cast<Gain *>(data)->multiplier;
    // Scales each channel's plane in place, frames samples per channel.
    for (size_t c = 0; c < channels; c++)
        for (uint32_t i = 0; i < frames; i++)
            planes[c][i] *= multiplier;
}

vyn_properties_t *GainProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_property_t *db = vyn_properties_add_float_slider(props, "db", Text("Gain"), -30.0, 30.0, 0.1);
    vyn_property_float_set_suffix(db, " dB");
    return props;
}

} // namespace

void RegisterFilterTypes()
{
    vyn_source_info color = BaseInfo("color_filter", "ColorFilter", VYN_SOURCE_TYPE_FILTER,
                                     VYN_SOURCE_VIDEO | VYN_SOURCE_SRGB, VYN_ICON_TYPE_UNKNOWN);
    color.get_width = nullptr;
    color.get_height = nullptr;
    color.create = CreateWith<ColorCorrection, ColorUpdate>;
    color.update = ColorUpdate;
    color.get_defaults = ColorDefaults;
    color.get_properties = ColorProperties;
    color.video_render = ColorRender;
    vyn_register_source(&color);

    vyn_source_info gain =
        BaseInfo("gain_filter", "GainFilter", VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_AUDIO, VYN_ICON_TYPE_UNKNOWN);
    gain.create = CreateWith<Gain, GainUpdate>;
    gain.update = GainUpdate;
    gain.get_properties = GainProperties;
    gain.filter_audio = GainFilterAudio;
    vyn_register_source(&gain);

    vyn_source_info mask =
        BaseInfo("mask_filter", "MaskFilter", VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_VIDEO, VYN_ICON_TYPE_UNKNOWN);
    mask.get_width = nullptr;
    mask.get_height = nullptr;
    mask.create = CreateWith<MaskBlend, MaskUpdate>;
    mask.update = MaskUpdate;
    mask.get_defaults = MaskDefaults;
    mask.video_render = MaskRender;
    // Reports the "image_path" setting as the file this filter may be missing.
    mask.missing_files = [](void *data) { return MissingFileOf(static_cast<Source *>(data), "image_path"); };
    mask.get_properties = MaskProperties;
    vyn_register_source(&mask);
}

} // namespace synthetic
