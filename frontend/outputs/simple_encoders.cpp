/*
 * Holds the simple mode's encoder table and resolves names against it: a name to its entry, an
 * entry to the first engine type the engine has, and a stored name or type to the nearest usable
 * fallback. Each entry's fallback names another entry, and every chain ends at x264, whose
 * fallback is null.
 */
#include "outputs/simple_encoders.hpp"

#include "settings/window_basic_settings.hpp"

#include <array>
#include <cstring>

namespace
{

const SimpleEncoder softwareEncoders[] = {
    {"x264", "vyn_x264", nullptr, nullptr, nullptr, nullptr},
    {"x264_lowcpu", "vyn_x264", nullptr, nullptr, nullptr, "x264"},
};

// Fields run name, id, preferredId, legacyId, textKey, fallback. The chains here reach x264 in at
// most two steps, such as nvenc_av1 to nvenc to x264.
const SimpleEncoder hardwareEncoders[] = {
    {"qsv", "vyn_qsv11", nullptr, nullptr, "Basic.Settings.Output.Simple.Encoder.Hardware.QSV.H264", "x264"},
    {"nvenc", "ffmpeg_nvenc", "zuk_nvenc", nullptr, "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.H264", "x264"},
    {"nvenc_av1", "zuk_av1_nvenc", nullptr, nullptr, "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.AV1",
     "nvenc"},
    {"amd_hevc", "h265_texture_amf", nullptr, nullptr, "Basic.Settings.Output.Simple.Encoder.Hardware.AMD.HEVC", "amd"},
    {"nvenc_hevc", "ffmpeg_hevc_nvenc", "zuk_hevc_nvenc", nullptr,
     "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.HEVC", "nvenc"},
    // Earlier versions took "amd" for the older AMD encoder.
    {"amd", "h264_texture_amf", nullptr, "amd_amf_h264", "Basic.Settings.Output.Simple.Encoder.Hardware.AMD.H264",
     "x264"},
    {"apple_h264", "com.apple.videotoolbox.videoencoder.ave.avc", nullptr, nullptr,
     "Basic.Settings.Output.Simple.Encoder.Hardware.Apple.H264", "x264"},
};

const std::span<const SimpleEncoder> encoderTables[] = {softwareEncoders, hardwareEncoders};

// The entry's engine types, the preferred first; absent ones are null.
std::array<const char *, 3> TypesOf(const SimpleEncoder &encoder)
{
    return {encoder.preferredId, encoder.id, encoder.legacyId};
}

// The entry a stored encoder stands for: by its name, or by any of its
// engine types; null for one the table does not know.
const SimpleEncoder *EntryOf(const char *stored, EncoderNaming naming)
{
    // By engine type the first matching entry wins, so "vyn_x264" resolves to x264, not
    // x264_lowcpu.
    if (naming == EncoderNaming::Simple)
        return FindSimpleEncoder(stored);
    for (std::span<const SimpleEncoder> table : encoderTables)
        for (const SimpleEncoder &entry : table)
            for (const char *id : TypesOf(entry))
                if (stored && id && strcmp(id, stored) == 0)
                    return &entry;
    return nullptr;
}

// The first of the entry's types the engine has, or null.
const char *RegisteredId(const SimpleEncoder &encoder)
{
    for (const char *id : TypesOf(encoder))
        if (id && EncoderAvailable(id))
            return id;
    return nullptr;
}

} // namespace

std::span<const SimpleEncoder> SimpleHardwareEncoders()
{
    return hardwareEncoders;
}

const SimpleEncoder *FindSimpleEncoder(const char *name)
{
    if (!name)
        return nullptr;
    for (std::span<const SimpleEncoder> table : encoderTables)
        for (const SimpleEncoder &entry : table)
            if (strcmp(entry.name, name) == 0)
                return &entry;
    return nullptr;
}

bool SimpleEncoderAvailable(const char *name)
{
    const SimpleEncoder *encoder = FindSimpleEncoder(name);
    if (!encoder)
        return false;
    // Entries without a textKey, which are the software ones, always count as available.
    return !encoder->textKey || RegisteredId(*encoder) != nullptr;
}

const char *get_simple_output_encoder(const char *name)
{
    const SimpleEncoder *encoder = FindSimpleEncoder(name);
    if (!encoder)
        return "vyn_x264";
    const char *id = RegisteredId(*encoder);
    return id ? id : encoder->id;
}

// Follows the fallback names from the stored entry and tests each entry by its name, or by its
// types in preferred, main, legacy order. For "zuk_hevc_nvenc" by engine type, the entry is
// nvenc_hevc. Then nvenc tries "zuk_nvenc" and "ffmpeg_nvenc", and x264 tries "vyn_x264". x264 has
// no fallback, so the loop ends and "vyn_x264" is returned whether or not it was usable.
std::string FallbackEncoder(const char *stored, EncoderNaming naming, const std::function<bool(const char *)> &usable)
{
    const SimpleEncoder *entry = EntryOf(stored, naming);
    while (entry && entry->fallback && (entry = FindSimpleEncoder(entry->fallback))) {
        if (naming == EncoderNaming::Simple) {
            if (usable(entry->name))
                return entry->name;
            continue;
        }
        for (const char *id : TypesOf(*entry))
            if (id && usable(id))
                return id;
    }
    return naming == EncoderNaming::Simple ? "x264" : "vyn_x264";
}
