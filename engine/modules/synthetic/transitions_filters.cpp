/* Transition and filter stand-ins. */

#include "synthetic.hpp"

#include <algorithm>

namespace synthetic
{
namespace
{

// A fixed duration of 0 makes the cut switch immediately.
void *CutCreate(vyn_data_t *settings, vyn_source_t *source)
{
    void *data = CreateSource(settings, source);
    vyn_transition_enable_fixed(source, true, 0);
    return data;
}

void StingerDefaults(void *, vyn_data_t *settings)
{
    // The default transition point is 300 ms, inside the 0..600000 range that StingerUpdate clamps
    // to.
    vyn_data_set_default_int(settings, "transition_point", 300);
    vyn_data_set_default_int(settings, "tp_type", 0);
}

/* A stinger lasts as long as its media file, or as its transition point
 * when the file cannot be read. */
void StingerUpdate(void *data, vyn_data_t *settings)
{
    Source *s = static_cast<Source *>(data);
    s->file = vyn_data_get_string(settings, "path");
    // The file is probed on every update, even when it has not changed. `duration` starts at 0, so
    // if ProbeMedia leaves it untouched, the transition point alone sets the length.
    int64_t duration = 0;
    ProbeMedia(s->file, nullptr, nullptr, &duration);
    long long point = std::clamp<long long>(vyn_data_get_int(settings, "transition_point"), 0, 600000);
    // The length is the larger of the two. A 2500 ms file with its point at 300 lasts 2500 ms; an
    // unreadable file with the same point lasts 300 ms. Because the point is clamped to 0..600000,
    // that value fits the uint32_t cast.
    vyn_transition_enable_fixed(s->source, true, (uint32_t)std::max<long long>(duration, point));
}

vyn_properties_t *StingerProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_path(props, "path", Text("VideoFile"), VYN_PATH_FILE, "Video files (*.mp4 *.mov *.webm)",
                            nullptr);
    vyn_properties_add_int(props, "transition_point", Text("TransitionPoint"), 0, 600000, 1);
    return props;
}

vyn_properties_t *FadeToColorProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_color(props, "color", Text("Color"));
    vyn_properties_add_int_slider(props, "switch_point", Text("SwitchPoint"), 0, 100, 1);
    return props;
}

/* ---- filters ---- */

vyn_properties_t *ColorFilterProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    // Gamma runs -3..3, contrast -4..4 and brightness -1..1, each in steps of 0.01.
    vyn_properties_add_float_slider(props, "gamma", Text("Gamma"), -3.0, 3.0, 0.01);
    vyn_properties_add_float_slider(props, "contrast", Text("Contrast"), -4.0, 4.0, 0.01);
    vyn_properties_add_float_slider(props, "brightness", Text("Brightness"), -1.0, 1.0, 0.01);
    vyn_properties_add_color_alpha(props, "color_multiply", Text("ColorMultiply"));
    return props;
}

vyn_properties_t *GainFilterProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_property_t *db = vyn_properties_add_float_slider(props, "db", Text("Gain"), -30.0, 30.0, 0.1);
    // The suffix only changes how the slider's value is displayed.
    vyn_property_float_set_suffix(db, " dB");
    return props;
}

void MaskUpdate(void *data, vyn_data_t *settings)
{
    // The stored path is what missing_files checks through MissingFileOf under the "image_path"
    // key.
    static_cast<Source *>(data)->file = vyn_data_get_string(settings, "image_path");
}

vyn_properties_t *MaskProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_path(props, "image_path", Text("Path"), VYN_PATH_FILE, "Image files (*.png *.jpg)", nullptr);
    return props;
}

} // namespace

void RegisterTransitionTypes()
{
    vyn_source_info fade = BaseInfo("fade_transition", "FadeTransition", VYN_SOURCE_TYPE_TRANSITION, VYN_SOURCE_VIDEO,
                                    VYN_ICON_TYPE_UNKNOWN);
    // Transitions have their size callbacks cleared, so they report no size of their own.
    fade.get_width = nullptr;
    fade.get_height = nullptr;
    vyn_register_source(&fade);

    vyn_source_info cut = BaseInfo("cut_transition", "CutTransition", VYN_SOURCE_TYPE_TRANSITION, VYN_SOURCE_VIDEO,
                                   VYN_ICON_TYPE_UNKNOWN);
    cut.get_width = nullptr;
    cut.get_height = nullptr;
    cut.create = CutCreate;
    vyn_register_source(&cut);

    // Copies of `fade` keep its cleared size callbacks and flags. This one adds only defaults and
    // properties, with no update or render of its own.
    vyn_source_info fade_color = fade;
    fade_color.id = "fade_to_color_transition";
    fade_color.type_data = const_cast<char *>("FadeToColorTransition");
    fade_color.get_defaults = [](void *, vyn_data_t *settings) {
        vyn_data_set_default_int(settings, "color", 0xFF000000);
        vyn_data_set_default_int(settings, "switch_point", 50);
    };
    fade_color.get_properties = FadeToColorProperties;
    vyn_register_source(&fade_color);

    vyn_source_info stinger = fade;
    stinger.id = "vyn_stinger_transition";
    stinger.type_data = const_cast<char *>("StingerTransition");
    // The stinger's create and update both go through StingerUpdate, so its fixed duration is set
    // from the settings at each of them.
    stinger.create = CreateAndUpdate<StingerUpdate>;
    stinger.update = StingerUpdate;
    stinger.get_defaults = StingerDefaults;
    stinger.get_properties = StingerProperties;
    vyn_register_source(&stinger);
}

void RegisterFilterTypes()
{
    vyn_source_info color = BaseInfo("color_filter", "ColorFilter", VYN_SOURCE_TYPE_FILTER,
                                     VYN_SOURCE_VIDEO | VYN_SOURCE_SRGB, VYN_ICON_TYPE_UNKNOWN);
    // The colour filter's size callbacks are cleared, as for the transitions.
    color.get_width = nullptr;
    color.get_height = nullptr;
    color.get_properties = ColorFilterProperties;
    vyn_register_source(&color);

    // The gain filter is audio only and keeps whatever size callbacks BaseInfo gave it.
    vyn_source_info gain =
        BaseInfo("gain_filter", "GainFilter", VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_AUDIO, VYN_ICON_TYPE_UNKNOWN);
    gain.get_properties = GainFilterProperties;
    vyn_register_source(&gain);

    vyn_source_info mask =
        BaseInfo("mask_filter", "MaskFilter", VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_VIDEO, VYN_ICON_TYPE_UNKNOWN);
    mask.get_width = nullptr;
    mask.get_height = nullptr;
    mask.create = CreateAndUpdate<MaskUpdate>;
    mask.update = MaskUpdate;
    // The lambda casts data back to Source so MissingFileOf can check the path that MaskUpdate
    // stored.
    mask.missing_files = [](void *data) { return MissingFileOf(static_cast<Source *>(data), "image_path"); };
    mask.get_properties = MaskProperties;
    vyn_register_source(&mask);
}

} // namespace synthetic
