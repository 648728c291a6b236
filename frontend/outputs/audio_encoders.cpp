/*
 * Maps each AAC bit rate in kbit/s to the encoder type that serves it, fills that map once per
 * process, and answers lookups and creates AAC encoders from it. Populate gives each candidate
 * encoder the configured sample rate, then reads its "bitrate" property, which is either an
 * integer range or an integer list. Each write overwrites, so the last encoder to offer a rate
 * owns it. FilledMap fills the shared map under a once flag before any lookup reads it.
 */
#include "outputs/audio_encoders.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <util/config-file.h>

#include "main-window/window_main.hpp"
#include "shell/vyn_app.hpp"

namespace
{

const char *NullToEmpty(const char *text)
{
    return text ? text : "";
}

const char *EncoderCodec(const char *id)
{
    return NullToEmpty(vyn_get_encoder_codec(id));
}

// The counter is 64-bit so a step that passes a max near the int limit ends the loop instead of
// wrapping. For min 32, max 320 and step 32 it writes ten rates, 32 to 320, each overwriting any
// earlier id.
void HandleIntProperty(vyn_property_t *prop, const char *id, AACBitrateMap &map)
{
    const int min = vyn_property_int_min(prop);
    const int max = vyn_property_int_max(prop);
    const int step = vyn_property_int_step(prop);

    // A range that does not advance would never end; such a property
    // offers its minimum alone.
    if (step <= 0) {
        if (min <= max)
            map[min] = id;
        return;
    }
    for (int64_t bitrate = min; bitrate <= max; bitrate += step)
        map[int(bitrate)] = id;
}

// Only integer lists are read, and disabled items are never mapped.
void HandleListProperty(vyn_property_t *prop, const char *id, AACBitrateMap &map)
{
    enum vyn_combo_format format = vyn_property_list_format(prop);
    if (format != VYN_COMBO_FORMAT_INT) {
        blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate VYN_PROPERTY_LIST property of unhandled format %d",
             NullToEmpty(vyn_encoder_get_display_name(id)), id, int(format));
        return;
    }

    const size_t count = vyn_property_list_item_count(prop);
    for (size_t i = 0; i < count; i++) {
        if (vyn_property_list_item_disabled(prop, i))
            continue;
        map[int(vyn_property_list_item_int(prop, i))] = id;
    }
}

// Puts the profile's Audio SampleRate into the encoder defaults and runs the samplerate property's
// modified step with them, before the caller reads the bitrate property. Missing defaults or a
// missing main window are logged and change nothing.
void HandleSampleRate(vyn_property_t *prop, const char *id)
{
    VYNDataAutoRelease data = vyn_encoder_defaults(id);
    if (!data) {
        blog(LOG_ERROR, "Failed to get defaults for encoder '%s' (%s) while populating bitrate map",
             NullToEmpty(vyn_encoder_get_display_name(id)), id);
        return;
    }

    VYNMainWindow *main = App() ? App()->GetMainWindow() : nullptr;
    if (!main) {
        blog(LOG_ERROR, "Failed to get main window while populating bitrate map");
        return;
    }

    uint32_t sampleRate = uint32_t(config_get_uint(main->Config(), "Audio", "SampleRate"));
    vyn_data_set_int(data, "samplerate", sampleRate);
    vyn_property_modified(prop, data);
}

// Routes "bitrate" by its type; a type other than integer or list is logged and adds no rates.
void HandleEncoderProperties(const char *id, AACBitrateMap &map)
{
    VYNProperties props = vyn_get_encoder_properties(id);
    if (!props) {
        blog(LOG_ERROR, "Failed to get properties for encoder '%s' (%s)", NullToEmpty(vyn_encoder_get_display_name(id)),
             id);
        return;
    }

    if (vyn_property_t *samplerate = vyn_properties_get(props, "samplerate"))
        HandleSampleRate(samplerate, id);

    vyn_property_t *bitrate = vyn_properties_get(props, "bitrate");
    enum vyn_property_type type = vyn_property_get_type(bitrate);
    switch (type) {
    case VYN_PROPERTY_INT:
        HandleIntProperty(bitrate, id, map);
        break;
    case VYN_PROPERTY_LIST:
        HandleListProperty(bitrate, id, map);
        break;
    default:
        blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate property of unhandled type %d",
             NullToEmpty(vyn_encoder_get_display_name(id)), id, int(type));
        break;
    }
}

bool IsSurroundLayout(enum speaker_layout layout)
{
    switch (layout) {
    case SPEAKERS_2POINT1:
    case SPEAKERS_4POINT0:
    case SPEAKERS_4POINT1:
    case SPEAKERS_5POINT1:
    case SPEAKERS_7POINT1:
        return true;
    default:
        return false;
    }
}

AACBitrateMap bitrateMap;
std::once_flag populateFlag;

const AACBitrateMap &FilledMap()
{
    // The first caller fills the map while any concurrent caller waits; an empty result is kept,
    // not retried.
    std::call_once(populateFlag, [] { aac_bitrate_map::Populate(bitrateMap); });
    return bitrateMap;
}

} // namespace

// Order decides which encoder owns a rate. ffmpeg_aac comes first and is read without a codec
// test. Then come the other registered AAC encoders, and last mf_aac, libfdk_aac and CoreAudio_AAC
// in turn, each only where its codec is AAC.
void aac_bitrate_map::Populate(AACBitrateMap &map)
{
    static const char *const fallbackEncoders[] = {"ffmpeg_aac", "mf_aac", "libfdk_aac", "CoreAudio_AAC"};

    struct vyn_audio_info aoi = {};
    vyn_get_audio_info(&aoi);

    HandleEncoderProperties(fallbackEncoders[0], map);

    const char *id = nullptr;
    for (size_t i = 0; vyn_enum_encoder_types(i, &id); i++) {
        if (!id)
            continue;
        bool fallback = false;
        for (const char *f : fallbackEncoders)
            fallback = fallback || strcmp(id, f) == 0;
        // The four listed types are left to the passes before and after this loop.
        if (fallback || strcmp(EncoderCodec(id), "AAC") != 0)
            continue;
        HandleEncoderProperties(id, map);
    }

    for (size_t i = 1; i < std::size(fallbackEncoders); i++) {
        const char *fallback = fallbackEncoders[i];
        if (strcmp(EncoderCodec(fallback), "AAC") != 0)
            continue;
        // mf_aac adds no rates when the audio uses one of the five surround layouts.
        if (strcmp(fallback, "mf_aac") == 0 && IsSurroundLayout(aoi.speakers))
            continue;
        HandleEncoderProperties(fallback, map);
    }

    if (map.empty()) {
        blog(LOG_ERROR, "Could not enumerate any AAC encoder bitrates");
        return;
    }

    std::string text;
    for (const auto &entry : map) {
        char rate[16];
        snprintf(rate, sizeof(rate), "%3d", entry.first);
        text += std::string("\n\t") + rate + " kbit/s: '" +
                NullToEmpty(vyn_encoder_get_display_name(entry.second.c_str())) + "' (" + entry.second + ")";
    }
    blog(LOG_DEBUG, "AAC encoder bitrate mapping:%s", text.c_str());
}

// Returns the exact rate if it is mapped, else the smallest mapped rate above it, else the largest
// below it, else 192; rates of 10000 or more are skipped. With 96, 128, 160, 192, 256 and 320
// mapped, 150 gives 160 and 400 gives 320.
int aac_bitrate_map::FindClosest(const AACBitrateMap &map, int bitrate)
{
    if (map.empty())
        return 192;

    int prev = 0;
    int next = 0;
    for (const auto &entry : map) {
        // Rates this high are no real audio bit rates.
        if (entry.first >= 10000)
            continue;
        if (entry.first == bitrate)
            return bitrate;
        if (entry.first > bitrate) {
            next = entry.first;
            break;
        }
        if (entry.first > prev)
            prev = entry.first;
    }

    if (next)
        return next;
    if (prev > 0)
        return prev;
    return 192;
}

const AACBitrateMap &GetAACEncoderBitrateMap()
{
    return FilledMap();
}

const char *GetAACEncoderForBitrate(int bitrate)
{
    const AACBitrateMap &map = FilledMap();
    auto it = map.find(bitrate);
    return it == map.end() ? nullptr : it->second.c_str();
}

int FindClosestAvailableAACBitrate(int bitrate)
{
    return aac_bitrate_map::FindClosest(FilledMap(), bitrate);
}

// When `id` already names the type serving this rate, `res` is kept and nothing is created.
// Otherwise `id` takes the new type and `res` the new encoder. With no type for the rate, both are
// reset and the result is false.
bool CreateAACEncoder(VYNEncoder &res, std::string &id, int bitrate, const char *name, size_t idx)
{
    const char *type = GetAACEncoderForBitrate(bitrate);
    if (!type) {
        id.clear();
        res = nullptr;
        return false;
    }

    if (id == type)
        return true;

    id = type;
    res = VYNEncoder::Adopt(vyn_audio_encoder_create(type, name, nullptr, idx, nullptr));
    return res != nullptr;
}

// Returns the first type in enumeration order whose codec equals `type`; a null `type` or a
// codec-less encoder never matches.
const char *FindAudioEncoderFromCodec(const char *type)
{
    const char *id = nullptr;
    for (size_t i = 0; vyn_enum_encoder_types(i, &id); i++) {
        const char *codec = vyn_get_encoder_codec(id);
        if (codec && type && strcmp(codec, type) == 0)
            return id;
    }
    return nullptr;
}
