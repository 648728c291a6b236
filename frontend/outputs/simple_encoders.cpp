#include "outputs/simple_encoders.hpp"

#include "settings/window_basic_settings.hpp"

#include <cstring>
#include <initializer_list>

namespace
{

const SimpleEncoder softwareEncoders[] = {
    {"x264", "vyn_x264", nullptr, nullptr, nullptr},
    {"x264_lowcpu", "vyn_x264", nullptr, nullptr, nullptr},
};

const SimpleEncoder hardwareEncoders[] = {
    {"qsv", "vyn_qsv11", nullptr, nullptr, "Basic.Settings.Output.Simple.Encoder.Hardware.QSV.H264"},
    {"nvenc", "ffmpeg_nvenc", "zuk_nvenc", nullptr, "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.H264"},
    {"nvenc_av1", "zuk_av1_nvenc", nullptr, nullptr, "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.AV1"},
    {"amd_hevc", "h265_texture_amf", nullptr, nullptr, "Basic.Settings.Output.Simple.Encoder.Hardware.AMD.HEVC"},
    {"nvenc_hevc", "ffmpeg_hevc_nvenc", "zuk_hevc_nvenc", nullptr,
     "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.HEVC"},
    // Earlier versions took "amd" for the older AMD encoder.
    {"amd", "h264_texture_amf", nullptr, "amd_amf_h264", "Basic.Settings.Output.Simple.Encoder.Hardware.AMD.H264"},
    {"apple_h264", "com.apple.videotoolbox.videoencoder.ave.avc", nullptr, nullptr,
     "Basic.Settings.Output.Simple.Encoder.Hardware.Apple.H264"},
};

// The first of the entry's types the engine has, or null.
const char *RegisteredId(const SimpleEncoder &encoder)
{
    for (const char *id : {encoder.preferredId, encoder.id, encoder.legacyId})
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
    for (std::span<const SimpleEncoder> table :
         {std::span<const SimpleEncoder>(softwareEncoders), SimpleHardwareEncoders()})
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
