// The engine's audio and video set up from the profile, the frame-rate
// readers and the global audio devices bound to the output channels.

#include "main-window/window_basic_main.hpp"

#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include <audio/vyn-audio.h>
#include <graphics/graphics.h>
#include <util/config-file.h>

#include "outputs/window_basic_stats.hpp"
#include "scene-editing/window_basic_source_select.hpp"
#include "shell/qt_display.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Matches case-insensitively; any name not listed gives BGRA.
enum video_format GetVideoFormatFromName(const char *name)
{
    if (astrcmpi(name, "I420") == 0)
        return VIDEO_FORMAT_I420;
    if (astrcmpi(name, "NV12") == 0)
        return VIDEO_FORMAT_NV12;
    if (astrcmpi(name, "I444") == 0)
        return VIDEO_FORMAT_I444;
    if (astrcmpi(name, "I010") == 0)
        return VIDEO_FORMAT_I010;
    if (astrcmpi(name, "P010") == 0)
        return VIDEO_FORMAT_P010;
    return VIDEO_FORMAT_BGRA;
}

// Unlike the format, these names compare case-sensitively; a null or unknown name gives sRGB.
enum video_colorspace GetVideoColorSpaceFromName(const char *name)
{
    if (!name)
        return VIDEO_CS_SRGB;
    std::string space(name);
    if (space == "601")
        return VIDEO_CS_601;
    if (space == "709")
        return VIDEO_CS_709;
    if (space == "2100PQ")
        return VIDEO_CS_2100_PQ;
    if (space == "2100HLG")
        return VIDEO_CS_2100_HLG;
    return VIDEO_CS_SRGB;
}

// Case-insensitive; "Lanczos" gives 4, while any unmatched name gives 2.
int GetScaleTypeFromName(const char *name)
{
    if (astrcmpi(name, "bilinear") == 0)
        return 3;
    if (astrcmpi(name, "lanczos") == 0)
        return 4;
    if (astrcmpi(name, "area") == 0)
        return 5;
    return 2;
}

// An exact, case-sensitive table lookup; "Stereo" is not in the table and, like a null or unknown
// name, falls through to stereo.
enum speaker_layout GetSpeakerLayoutFromName(const char *name)
{
    static const struct {
        const char *name;
        enum speaker_layout layout;
    } layouts[] = {
        {"Mono", SPEAKERS_MONO},   {"2.1", SPEAKERS_2POINT1}, {"4.0", SPEAKERS_4POINT0},
        {"4.1", SPEAKERS_4POINT1}, {"5.1", SPEAKERS_5POINT1}, {"7.1", SPEAKERS_7POINT1},
    };
    for (const auto &entry : layouts) {
        if (name && strcmp(name, entry.name) == 0)
            return entry.layout;
    }
    return SPEAKERS_STEREO;
}

// A frame rate the engine can run: numbers of 32 bits, neither 0, and a
// frame of at least a nanosecond.
bool UsableFrameRate(uint64_t num, uint64_t den)
{
    // The 32-bit check on den comes first, so den * 1000000000 stays below 2^64 and cannot
    // overflow. Example: 60/1 passes; 2000000000/1 would be half a nanosecond per frame and fails;
    // 30/0 fails on den.
    return num && den && num <= UINT32_MAX && den <= UINT32_MAX && num <= den * 1000000000ull;
}

// The profile's text of a key, as written.
std::string ConfigText(config_t *config, const char *section, const char *name)
{
    const char *text = config_get_string(config, section, name);
    return text ? text : "";
}

// A frame rate the profile gives that the engine cannot run gives way to the
// default of its keys for this run; the profile file keeps what it holds.
void FallBackToUsableFrameRate(config_t *config)
{
    // FPSType 1 reads FPSInt and 2 reads FPSNum and FPSDen; any other type returns before anything
    // is checked.
    std::vector<const char *> keys;
    uint64_t num = 0;
    uint64_t den = 1;
    switch (config_get_uint(config, "Video", "FPSType")) {
    case 1:
        keys = {"FPSInt"};
        num = config_get_uint(config, "Video", "FPSInt");
        break;
    case 2:
        keys = {"FPSNum", "FPSDen"};
        num = config_get_uint(config, "Video", "FPSNum");
        den = config_get_uint(config, "Video", "FPSDen");
        break;
    default:
        return; // the common rates are all fixed ones
    }
    if (UsableFrameRate(num, den))
        return;

    std::string given;
    for (const char *key : keys) {
        given += (given.empty() ? "[Video] " : ", ") + std::string(key) + "=" + ConfigText(config, "Video", key);
        // Removing the user value uncovers the default for the rest of this run; nothing is saved
        // here. Example: FPSNum=60, FPSDen=0 logs "[Video] FPSNum=60, FPSDen=0" before both keys
        // drop to their defaults.
        config_remove_value(config, "Video", key);
    }
    // Read after the removals, so these are the default values that now apply, joined as num/den
    // for the fraction type.
    std::string fallback = ConfigText(config, "Video", keys[0]);
    if (keys.size() > 1)
        fallback += "/" + ConfigText(config, "Video", keys[1]);
    blog(LOG_ERROR, "Video: the frame rate %s cannot be used; using the default %s", given.c_str(), fallback.c_str());
}

// Whether the graphics device makes a frame of that size. Asked after the
// engine refused a reset, when its graphics are up.
bool GraphicsCanMake(uint32_t cx, uint32_t cy)
{
    // With no graphics device there is nothing to probe, and the size is not blamed.
    if (!vyn_get_graphics())
        return true;
    vyn_enter_graphics();
    // A single-level RGBA render target of exactly that size is the probe; only whether creation
    // returned a texture is used.
    gs_texture_t *frame = gs_texture_create(cx, cy, GS_RGBA, 1, nullptr, GS_RENDER_TARGET);
    gs_texture_destroy(frame);
    vyn_leave_graphics();
    return frame != nullptr;
}

} // namespace

// Looks the FPSCommon text up by exact name; a null or unmatched value gives 30/1. Example:
// "29.97" gives 30000/1001.
void VYNBasic::GetFPSCommon(uint32_t &num, uint32_t &den) const
{
    static const struct {
        const char *name;
        uint32_t num;
        uint32_t den;
    } rates[] = {
        {"10", 10, 1}, {"20", 20, 1},     {"24 NTSC", 24000, 1001}, {"25 PAL", 25, 1}, {"29.97", 30000, 1001},
        {"48", 48, 1}, {"50 PAL", 50, 1}, {"59.94", 60000, 1001},   {"60", 60, 1},
    };

    const char *val = config_get_string(basicConfig, "Video", "FPSCommon");
    for (const auto &rate : rates) {
        if (val && strcmp(val, rate.name) == 0) {
            num = rate.num;
            den = rate.den;
            return;
        }
    }
    num = 30;
    den = 1;
}

void VYNBasic::GetFPSInteger(uint32_t &num, uint32_t &den) const
{
    // When reached from ResetVideo the cast to 32 bits loses nothing, since the fallback there has
    // already rejected values above UINT32_MAX.
    num = uint32_t(config_get_uint(basicConfig, "Video", "FPSInt"));
    den = 1;
}

void VYNBasic::GetFPSFraction(uint32_t &num, uint32_t &den) const
{
    num = uint32_t(config_get_uint(basicConfig, "Video", "FPSNum"));
    den = uint32_t(config_get_uint(basicConfig, "Video", "FPSDen"));
}

void VYNBasic::GetFPSNanoseconds(uint32_t &num, uint32_t &den) const
{
    // FPSNS is the frame length in nanoseconds, so the rate is 1000000000/FPSNS; for example
    // 16666667 gives about 60 frames per second.
    num = 1000000000;
    den = uint32_t(config_get_uint(basicConfig, "Video", "FPSNS"));
}

void VYNBasic::GetConfigFPS(uint32_t &num, uint32_t &den) const
{
    // Type 1 is integer and 2 fraction; any other value uses the common rates.
    uint64_t type = config_get_uint(basicConfig, "Video", "FPSType");
    if (type == 1)
        GetFPSInteger(num, den);
    else if (type == 2)
        GetFPSFraction(num, den);
    else
        GetFPSCommon(num, den);
}

bool VYNBasic::ResetAudio()
{
    ProfileScope("VYNBasic::ResetAudio");

    struct vyn_audio_info2 ai = {};
    ai.samples_per_sec = uint32_t(config_get_uint(basicConfig, "Audio", "SampleRate"));
    ai.speakers = GetSpeakerLayoutFromName(config_get_string(basicConfig, "Audio", "ChannelSetup"));

    // Low-latency buffering caps buffering at 20 ms and keeps it fixed.
    if (config_get_bool(GetGlobalConfig(), "Audio", "LowLatencyAudioBuffering")) {
        ai.max_buffering_ms = 20;
        ai.fixed_buffering = true;
    }

    // On refusal only a sample rate the profile set itself is retried: without a user value there
    // is no default to fall back to, and false makes start-up throw.
    if (vyn_reset_audio2(&ai))
        return true;

    // The engine refused the profile's sample rate: the default takes its
    // place for this run.
    if (!config_has_user_value(basicConfig, "Audio", "SampleRate"))
        return false;
    std::string given = ConfigText(basicConfig, "Audio", "SampleRate");
    // Removing the user value exposes the default for a single retry; the profile file is not
    // rewritten here.
    config_remove_value(basicConfig, "Audio", "SampleRate");
    ai.samples_per_sec = uint32_t(config_get_uint(basicConfig, "Audio", "SampleRate"));
    blog(LOG_ERROR, "Audio: [Audio] SampleRate=%s cannot be used; using the default %u", given.c_str(),
         ai.samples_per_sec);
    return vyn_reset_audio2(&ai);
}

int VYNBasic::ResetVideo()
{
    // With any output running the engine is left alone and VYN_VIDEO_CURRENTLY_ACTIVE is returned;
    // at start-up this runs before outputs are built.
    if (outputHandler && outputHandler->AnyOutputActive())
        return VYN_VIDEO_CURRENTLY_ACTIVE;

    ProfileScope("VYNBasic::ResetVideo");

    struct vyn_video_info ovi = {};
    // The fallback runs first so GetConfigFPS reads only a rate the engine can run.
    FallBackToUsableFrameRate(basicConfig);
    GetConfigFPS(ovi.fps_num, ovi.fps_den);

    const char *colorFormat = config_get_string(basicConfig, "Video", "ColorFormat");
    const char *colorSpace = config_get_string(basicConfig, "Video", "ColorSpace");
    const char *colorRange = config_get_string(basicConfig, "Video", "ColorRange");

    ovi.graphics_module = App()->GetRenderModule();
    ovi.base_width = uint32_t(config_get_uint(basicConfig, "Video", "BaseCX"));
    ovi.base_height = uint32_t(config_get_uint(basicConfig, "Video", "BaseCY"));
    ovi.output_width = uint32_t(config_get_uint(basicConfig, "Video", "OutputCX"));
    ovi.output_height = uint32_t(config_get_uint(basicConfig, "Video", "OutputCY"));
    ovi.output_format = GetVideoFormatFromName(colorFormat);
    ovi.colorspace = GetVideoColorSpaceFromName(colorSpace);
    // Only "Full", compared case-insensitively, gives full range; anything else is partial.
    ovi.range = astrcmpi(colorRange, "Full") == 0 ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    ovi.adapter = uint32_t(config_get_uint(GetGlobalConfig(), "Video", "AdapterIdx"));
    ovi.gpu_conversion = true;
    ovi.scale_type = GetScaleTypeFromName(config_get_string(basicConfig, "Video", "ScaleType"));

    // A degenerate canvas never reaches the engine; the profile's values
    // are named before they are replaced.
    if (ovi.base_width < 8 || ovi.base_height < 8) {
        blog(LOG_WARNING, "Video: [Video] BaseCX=%s, BaseCY=%s is no usable canvas size; 1920x1080 takes its place",
             ConfigText(basicConfig, "Video", "BaseCX").c_str(), ConfigText(basicConfig, "Video", "BaseCY").c_str());
        ovi.base_width = 1920;
        ovi.base_height = 1080;
        // Unlike the frame-rate fallback, the replacement is written into the profile's values and
        // stays if the profile is saved later.
        config_set_uint(basicConfig, "Video", "BaseCX", 1920);
        config_set_uint(basicConfig, "Video", "BaseCY", 1080);
    }

    if (ovi.output_width < 8 || ovi.output_height < 8) {
        blog(LOG_WARNING,
             "Video: [Video] OutputCX=%s, OutputCY=%s is no usable output size; the canvas size %ux%u "
             "takes its place",
             ConfigText(basicConfig, "Video", "OutputCX").c_str(), ConfigText(basicConfig, "Video", "OutputCY").c_str(),
             ovi.base_width, ovi.base_height);
        // The output falls back to the canvas as already corrected: BaseCX=0 with OutputCX=0 ends
        // as 1920x1080 for both.
        ovi.output_width = ovi.base_width;
        ovi.output_height = ovi.base_height;
        config_set_uint(basicConfig, "Video", "OutputCX", ovi.base_width);
        config_set_uint(basicConfig, "Video", "OutputCY", ovi.base_height);
    }

    // Cleared on every reset so OfferDefaultVideoSize sees only the sizes of the latest refusal.
    refusedVideoSizes.clear();
    int ret = vyn_reset_video(&ovi);
    // Only an invalid-parameter result probes the sizes; other failures leave the list empty.
    if (ret == VYN_VIDEO_INVALID_PARAM)
        NameRefusedVideoSizes(ovi.base_width, ovi.base_height, ovi.output_width, ovi.output_height);
    if (ret == VYN_VIDEO_SUCCESS) {
        // On success the preview, and the program view when it exists, take the new canvas size,
        // and the stats and multiview projectors are refreshed.
        ResizePreview(ovi.base_width, ovi.base_height);
        if (programDisplay)
            ResizeProgram(ovi.base_width, ovi.base_height);
        vyn_set_video_levels(float(config_get_uint(basicConfig, "Video", "SdrWhiteLevel")),
                             float(config_get_uint(basicConfig, "Video", "HdrNominalPeakLevel")));
        VYNBasicStats::InitializeValues();
        VYNProjector::UpdateMultiviewProjectors();
    }

    return ret;
}

// The engine refuses sizes the graphics device cannot make without saying
// which; the profile keys behind each such size are named here.
void VYNBasic::NameRefusedVideoSizes(uint32_t baseCX, uint32_t baseCY, uint32_t outputCX, uint32_t outputCY)
{
    const struct {
        uint32_t cx, cy;
        const char *keyX, *keyY;
    } sizes[] = {{baseCX, baseCY, "BaseCX", "BaseCY"}, {outputCX, outputCY, "OutputCX", "OutputCY"}};

    // Each pair is probed on its own, so both can be named. Example: if a 16384x16384 canvas
    // cannot be made, "[Video] BaseCX=16384, BaseCY=16384" goes to the log and the list, while a
    // makeable output adds nothing.
    for (const auto &size : sizes) {
        if (GraphicsCanMake(size.cx, size.cy))
            continue;
        std::string text = std::string("[Video] ") + size.keyX + "=" + ConfigText(basicConfig, "Video", size.keyX) +
                           ", " + size.keyY + "=" + ConfigText(basicConfig, "Video", size.keyY);
        blog(LOG_ERROR, "Video: %s is beyond what the graphics device can make", text.c_str());
        refusedVideoSizes.push_back(text);
    }
}

bool VYNBasic::OfferDefaultVideoSize()
{
    // Nothing named means no question and false, so start-up does not retry the reset.
    if (refusedVideoSizes.empty())
        return false;

    // The defaults come from the screen (InitBasicConfigDefaults).
    static const char *const keys[] = {"BaseCX", "BaseCY", "OutputCX", "OutputCY"};
    uint64_t defaults[4];
    for (size_t i = 0; i < 4; i++) {
        // Each key's user value is lifted just long enough to read its default, then put back as
        // the exact text it was, so declining changes nothing.
        bool given = config_has_user_value(basicConfig, "Video", keys[i]);
        std::string kept = ConfigText(basicConfig, "Video", keys[i]);
        config_remove_value(basicConfig, "Video", keys[i]);
        defaults[i] = config_get_uint(basicConfig, "Video", keys[i]);
        if (given)
            config_set_string(basicConfig, "Video", keys[i], kept.c_str());
    }

    QString refused;
    for (const std::string &text : refusedVideoSizes)
        refused += QString::fromStdString(text) + "\n";
    QString base = QString("%1x%2").arg(defaults[0]).arg(defaults[1]);
    QString output = QString("%1x%2").arg(defaults[2]).arg(defaults[3]);
    // The question lists every refused size along with the default canvas and output sizes.
    QMessageBox::StandardButton button = VYNMessageBox::question(
        this, QTStr("Basic.VideoSizeRefused.Title"), QTStr("Basic.VideoSizeRefused.Text").arg(refused, base, output));
    if (button != QMessageBox::Yes) {
        blog(LOG_INFO, "Video: the default size was declined");
        return false;
    }

    // Accepting writes the defaults as user values and saves the profile; a failed save is only
    // logged, and the defaults still apply to the retry that true signals.
    for (size_t i = 0; i < 4; i++)
        config_set_uint(basicConfig, "Video", keys[i], defaults[i]);
    if (config_save_safe(basicConfig, "tmp", nullptr) != CONFIG_SUCCESS)
        blog(LOG_WARNING, "Video: the default size could not be written to the profile");
    blog(LOG_INFO, "Video: using the default size, base %ux%u, output %ux%u", uint32_t(defaults[0]),
         uint32_t(defaults[1]), uint32_t(defaults[2]), uint32_t(defaults[3]));
    return true;
}

void VYNBasic::ResetAudioDevice(const char *sourceId, const char *deviceId, const char *deviceName, int channel)
{
    // Only the literal id "disabled" clears the channel; a null id is never treated as disabled.
    bool disable = deviceId && strcmp(deviceId, "disabled") == 0;
    VYNSourceAutoRelease source = vyn_get_output_source(uint32_t(channel));

    if (source) {
        if (disable) {
            vyn_set_output_source(uint32_t(channel), nullptr);
        } else {
            VYNDataAutoRelease settings = vyn_source_get_settings(source);
            const char *oldId = vyn_data_get_string(settings, "device_id");
            // The source is updated only when the id changed; a null on either side counts as a
            // change.
            if (!oldId || !deviceId || strcmp(oldId, deviceId) != 0) {
                vyn_data_set_string(settings, "device_id", deviceId);
                vyn_source_update(source, settings);
            }
        }
    } else if (!disable) {
        // A new source takes its name from get_new_source_name with the device name and the "%s
        // (%d)" pattern; if creation fails the channel stays empty.
        BPtr<char> name = get_new_source_name(deviceName, "%s (%d)");
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_string(settings, "device_id", deviceId);
        VYNSourceAutoRelease created = vyn_source_create(sourceId, name, settings, nullptr);
        if (created)
            vyn_set_output_source(uint32_t(channel), created);
    }
}

void VYNBasic::LoadAudioDevice(const char *name, int channel, vyn_data_t *parent)
{
    VYNDataAutoRelease data = vyn_data_get_obj(parent, name);
    // A missing entry or a source that fails to load leaves the channel's current source as it is.
    if (!data)
        return;

    VYNSourceAutoRelease source = vyn_load_source(data);
    if (!source)
        return;

    vyn_set_output_source(uint32_t(channel), source);
    blog(LOG_INFO, "[Loaded global audio device]: '%s'", vyn_source_get_name(source));

    // Every filter on the loaded source is logged by name and id.
    vyn_source_enum_filters(
        source,
        [](vyn_source_t *, vyn_source_t *filter, void *) {
            blog(LOG_INFO, "    - filter: '%s' (%s)", vyn_source_get_name(filter), vyn_source_get_id(filter));
        },
        nullptr);

    enum vyn_monitoring_type monitoringType = vyn_source_get_monitoring_type(source);
    if (monitoringType != VYN_MONITORING_TYPE_NONE) {
        // Any type other than none and monitor-only is logged as monitor and output.
        const char *type = monitoringType == VYN_MONITORING_TYPE_MONITOR_ONLY ? "monitor only" : "monitor and output";
        blog(LOG_INFO, "    - monitoring: %s", type);
    }
}
