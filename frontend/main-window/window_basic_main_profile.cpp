// The profile's basic.ini: where a profile lives, opening it, the migrations
// of old files and the default value of every key the program reads.

#include "main-window/window_basic_main.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstring>

#include <encoder/vyn-encoder.h>

#include "outputs/simple_encoders.hpp"
#include "shell/output_file_names.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/settings_migrations.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Upper limit on the pixel count of the default output resolution, 1280 × 720 = 921600 pixels;
// DefaultOutputSize keeps the canvas size when it is at or under this.
constexpr uint64_t kMaxDefaultOutputArea = 1280 * 720;

// Old profiles kept some settings under keys or in forms the program no
// longer reads; each rewrite happens once. True when the file changed.
bool MigrateProfile(config_t *config)
{
    // Each migration below sets this flag; InitBasicConfigDefaults saves the file only when it is
    // set.
    bool changed = false;

    // A single FFAudioTrack number from 1 to 6 becomes one bit of the FFAudioMixes mask, e.g.
    // track 3 gives 1 << 2 = 4. The Pre22.1Settings marker keeps this from running twice. The
    // marker is set even for a track outside 1..6, and in that case no mask is written and the
    // default mask of 1 is used.
    if (config_has_user_value(config, "AdvOut", "FFAudioTrack") &&
        !config_has_user_value(config, "AdvOut", "Pre22.1Settings")) {
        int64_t track = config_get_int(config, "AdvOut", "FFAudioTrack");
        if (track >= 1 && track <= 6)
            config_set_int(config, "AdvOut", "FFAudioMixes", int64_t(1) << (track - 1));
        config_set_bool(config, "AdvOut", "Pre22.1Settings", true);
        changed = true;
    }

    // Same conversion into the RecTracks mask, e.g. RecTrackIndex 6 gives 32. Here the old key is
    // removed, and an existing RecTracks blocks a repeat. An index outside 1..6 is still removed,
    // which leaves RecTracks at its default of 1.
    if (config_has_user_value(config, "AdvOut", "RecTrackIndex") &&
        !config_has_user_value(config, "AdvOut", "RecTracks")) {
        uint64_t track = config_get_uint(config, "AdvOut", "RecTrackIndex");
        if (track >= 1 && track <= 6)
            config_set_uint(config, "AdvOut", "RecTracks", uint64_t(1) << (track - 1));
        config_remove_value(config, "AdvOut", "RecTrackIndex");
        changed = true;
    }

    // The condition is read from global.ini, not from the profile. The value is written only when
    // the profile has no AddonChoice of its own, so a user's choice is never replaced.
    if (config_get_bool(GetGlobalConfig(), "General", "Pre24.1Defaults") &&
        !config_has_user_value(config, "Twitch", "AddonChoice")) {
        config_set_int(config, "Twitch", "AddonChoice", 3);
        changed = true;
    }

    // EnforceBitrate is inverted into IgnoreRecommended, e.g. enforce = true stores false.
    // MovedOldEnforce, together with the IgnoreRecommended check, keeps a later user change from
    // being overwritten on the next start.
    if (config_has_user_value(config, "SimpleOutput", "EnforceBitrate") &&
        !config_has_user_value(config, "Stream1", "IgnoreRecommended") &&
        !config_has_user_value(config, "Stream1", "MovedOldEnforce")) {
        bool enforce = config_get_bool(config, "SimpleOutput", "EnforceBitrate");
        config_set_bool(config, "Stream1", "IgnoreRecommended", !enforce);
        config_set_bool(config, "Stream1", "MovedOldEnforce", true);
        changed = true;
    }

    return changed;
}

} // namespace

// Hands out whatever file basicConfig holds at the moment of the call. A profile switch replaces
// that content through Take, so a value read before the switch belongs to the old profile.
config_t *VYNBasic::Config() const
{
    return basicConfig;
}

// Builds "<profiles folder>/<ProfileDir>[/file]" into path and returns its length, or a value of 0
// or less on failure. For ProfileDir "Untitled" and file "basic.ini" the result ends in
// "profiles/Untitled/basic.ini".
int VYNBasic::GetProfilePath(char *path, size_t size, const char *file) const
{
    const char *profile = config_get_string(GetGlobalConfig(), "Basic", "ProfileDir");
    // This check returns before path is touched, because path itself may be null or have no room.
    if (!profile || !path || !size)
        return -1;
    // The folder name comes from global.ini: one folder inside the profiles
    // folder and nothing else.
    if (!IsPlainEntryName(profile)) {
        path[0] = 0;
        return -1;
    }

    char profilesPath[512];
    // A result of 0 or less from GetConfigPath is passed on unchanged, so callers must treat any
    // value of 0 or less as failure.
    int ret = GetConfigPath(profilesPath, sizeof(profilesPath), "Kelbo/basic/profiles");
    if (ret <= 0) {
        path[0] = 0;
        return ret;
    }

    // A null or empty file gives the profile folder itself; InitBasicConfig uses this to create
    // the folder before it opens basic.ini.
    if (!file || !*file)
        ret = snprintf(path, size, "%s/%s", profilesPath, profile);
    else
        ret = snprintf(path, size, "%s/%s/%s", profilesPath, profile, file);

    // A path cut by the buffer names another file: no path at all.
    if (ret < 0 || size_t(ret) >= size) {
        path[0] = 0;
        return -1;
    }
    return ret;
}

bool VYNBasic::InitBasicConfig()
{
    ProfileScope("VYNBasic::InitBasicConfig");

    char configPath[512];

    int ret = GetProfilePath(configPath, sizeof(configPath), "");
    // A failure has two possible causes, so ProfileDir is read again to tell the user which one
    // applies.
    if (ret <= 0) {
        const char *profile = config_get_string(GetGlobalConfig(), "Basic", "ProfileDir");
        if (!IsPlainEntryName(profile))
            VYNErrorBox(nullptr,
                        "Failed to get profile path: '%s' ([Basic] ProfileDir in global.ini) is not a folder name",
                        profile ? profile : "");
        else
            VYNErrorBox(nullptr, "Failed to get profile path: no configuration folder, or the path is too long");
        return false;
    }

    // Only MKDIR_ERROR stops start-up, so a profile folder that already exists is accepted.
    if (os_mkdir(configPath) == MKDIR_ERROR) {
        VYNErrorBox(nullptr, "Failed to create profile path '%s': %s", configPath, strerror(errno));
        return false;
    }

    ret = GetProfilePath(configPath, sizeof(configPath), "basic.ini");
    if (ret <= 0) {
        VYNErrorBox(nullptr, "Failed to get basic.ini path");
        return false;
    }

    // CONFIG_OPEN_ALWAYS gives an empty configuration when basic.ini is missing, so a new profile
    // folder still opens.
    int code = basicConfig.Open(configPath, CONFIG_OPEN_ALWAYS);
    if (code != CONFIG_SUCCESS) {
        VYNErrorBox(nullptr, "Failed to open basic.ini: %s", config_open_error());
        return false;
    }

    // A file without a Name takes the display name from global.ini. It is saved at once so that
    // EnumProfiles lists the profile under that name rather than under its folder name.
    if (config_get_string(basicConfig, "General", "Name") == nullptr) {
        const char *curName = config_get_string(GetGlobalConfig(), "Basic", "Profile");
        config_set_string(basicConfig, "General", "Name", curName);
        basicConfig.SaveSafe("tmp");
    }

    // Migrations and defaults run on every open, and their result becomes the result of this
    // method.
    return InitBasicConfigDefaults();
}

// The sizes are compared by area in 64 bits. For example, 2560×1440 (3686400 pixels) and 1920×1200
// (2304000 pixels) both exceed 2073600 and become 1920×1080, so the aspect ratio is not kept.
// 1680×1050 stays as it is, and with pre19Defaults the screen size is always returned.
std::pair<uint32_t, uint32_t> VYNBasic::DefaultCanvasSize(uint32_t screenCX, uint32_t screenCY, bool pre19Defaults)
{
    if (uint64_t(screenCX) * screenCY > uint64_t(1920) * 1080 && !pre19Defaults)
        return {1920, 1080};
    return {screenCX, screenCY};
}

// Tries the divisors from smallest to largest and takes the first result whose area fits. For
// 1920×1080: ÷1.25 gives 1536×864 (1327104 pixels), ÷4/3 gives 1440×810 (1166400), and ÷1.5 gives
// 1280×720 (921600), which fits.
std::pair<uint32_t, uint32_t> VYNBasic::DefaultOutputSize(uint32_t baseCX, uint32_t baseCY)
{
    if (uint64_t(baseCX) * baseCY <= kMaxDefaultOutputArea)
        return {baseCX, baseCY};

    static const double factors[] = {1.25, 4.0 / 3.0, 1.5, 5.0 / 3.0, 1.75, 2.0, 2.25, 2.5, 2.75};
    for (double factor : factors) {
        auto cx = uint32_t(double(baseCX) / factor);
        auto cy = uint32_t(double(baseCY) / factor);
        if (uint64_t(cx) * cy <= kMaxDefaultOutputArea)
            return {cx, cy};
    }
    // Reached only when even ÷2.75 is too large. For 5120×2880, ÷2.75 gives 1861×1047 (about 1.95
    // million pixels), so the integer thirds 1706×960 are used.
    return {baseCX / 3, baseCY / 3};
}

bool VYNBasic::InitBasicConfigDefaults()
{
    // Without any screen there is no size to derive defaults from, so start-up stops before
    // anything is written.
    QScreen *primaryScreen = QGuiApplication::primaryScreen();
    if (QGuiApplication::screens().isEmpty() || !primaryScreen) {
        VYNErrorBox(nullptr, "There appears to be no monitors.  Er, this "
                             "technically shouldn't be possible.");
        return false;
    }

    QSize screenSize = primaryScreen->size();
    // Logical screen size times this window's pixel ratio gives physical pixels, e.g. 1440×900 at
    // ratio 2.0 gives 2880×1800, which DefaultCanvasSize then caps to 1920×1080.
    qreal ratio = devicePixelRatioF();
    auto screenCX = uint32_t(screenSize.width() * ratio);
    auto screenCY = uint32_t(screenSize.height() * ratio);
    bool pre19Defaults = config_get_bool(GetGlobalConfig(), "General", "Pre19Defaults");
    auto [cx, cy] = DefaultCanvasSize(screenCX, screenCY, pre19Defaults);

    config_t *config = basicConfig;

    bool changed = MigrateProfile(config);

    // Only a stored value below 1 is raised to 1. The default of 2 set further down is not a user
    // value, so this check does not apply to it.
    if (config_has_user_value(config, "Output", "RetryDelay") && config_get_int(config, "Output", "RetryDelay") < 1) {
        config_set_uint(config, "Output", "RetryDelay", 1);
        changed = true;
    }
    if (changed)
        basicConfig.SaveSafe("tmp");

    // folder points into recordingFolder, which lives until the function returns, so the pointer
    // stays valid for every default below.
    std::string recordingFolder = GetDefaultVideoSavePath();
    const char *folder = recordingFolder.c_str();

    // The config_set_default_* calls only answer reads of keys the file lacks, and
    // config_has_user_value still reports false for them. This is why the canvas and output sizes
    // are written as real values further down.
    config_set_default_string(config, "Output", "Mode", "Simple");

    config_set_default_bool(config, "Stream1", "IgnoreRecommended", false);

    config_set_default_string(config, "SimpleOutput", "FilePath", folder);
    config_set_default_string(config, "SimpleOutput", "RecFormat", "mkv");
    config_set_default_uint(config, "SimpleOutput", "VBitrate", 2500);
    config_set_default_uint(config, "SimpleOutput", "ABitrate", 160);
    config_set_default_bool(config, "SimpleOutput", "UseAdvanced", false);
    config_set_default_string(config, "SimpleOutput", "Preset", "veryfast");
    config_set_default_string(config, "SimpleOutput", "NVENCPreset2", "p6");
    config_set_default_string(config, "SimpleOutput", "RecQuality", "Stream");
    config_set_default_bool(config, "SimpleOutput", "RecRB", false);
    config_set_default_int(config, "SimpleOutput", "RecRBTime", 20);
    config_set_default_int(config, "SimpleOutput", "RecRBSize", 512);
    config_set_default_string(config, "SimpleOutput", "RecRBPrefix", "Replay");

    config_set_default_bool(config, "AdvOut", "ApplyServiceSettings", true);
    config_set_default_bool(config, "AdvOut", "UseRescale", false);
    config_set_default_uint(config, "AdvOut", "TrackIndex", 1);
    config_set_default_uint(config, "AdvOut", "VodTrackIndex", 2);
    config_set_default_string(config, "AdvOut", "Encoder", "vyn_x264");

    config_set_default_string(config, "AdvOut", "RecType", "Standard");

    config_set_default_string(config, "AdvOut", "RecFilePath", folder);
    config_set_default_string(config, "AdvOut", "RecFormat", "mkv");
    config_set_default_bool(config, "AdvOut", "RecUseRescale", false);
    // A default of 1 is bit 0, i.e. track 1 only, in the same mask form that MigrateProfile
    // writes.
    config_set_default_uint(config, "AdvOut", "RecTracks", 1);
    config_set_default_string(config, "AdvOut", "RecEncoder", "none");
    config_set_default_uint(config, "AdvOut", "FLVTrack", 1);

    config_set_default_bool(config, "AdvOut", "FFOutputToFile", true);
    config_set_default_string(config, "AdvOut", "FFFilePath", folder);
    config_set_default_string(config, "AdvOut", "FFExtension", "mp4");
    config_set_default_uint(config, "AdvOut", "FFVBitrate", 2500);
    config_set_default_uint(config, "AdvOut", "FFVGOPSize", 250);
    config_set_default_bool(config, "AdvOut", "FFUseRescale", false);
    config_set_default_bool(config, "AdvOut", "FFIgnoreCompat", false);
    config_set_default_uint(config, "AdvOut", "FFABitrate", 160);
    config_set_default_uint(config, "AdvOut", "FFAudioMixes", 1);

    // Each of the six audio tracks gets the same default bitrate of 160.
    for (const char *key :
         {"Track1Bitrate", "Track2Bitrate", "Track3Bitrate", "Track4Bitrate", "Track5Bitrate", "Track6Bitrate"})
        config_set_default_uint(config, "AdvOut", key, 160);

    config_set_default_uint(config, "AdvOut", "RecSplitFileTime", 15);
    config_set_default_uint(config, "AdvOut", "RecSplitFileSize", 2048);

    config_set_default_bool(config, "AdvOut", "RecRB", false);
    config_set_default_uint(config, "AdvOut", "RecRBTime", 20);
    config_set_default_int(config, "AdvOut", "RecRBSize", 512);

    config_set_default_uint(config, "Video", "BaseCX", cx);
    config_set_default_uint(config, "Video", "BaseCY", cy);

    // A profile keeps the canvas it was made with, whatever screen it opens
    // on later.
    if (!config_has_user_value(config, "Video", "BaseCX") || !config_has_user_value(config, "Video", "BaseCY")) {
        // Writing a real value, not a default, pins the size to this screen; it is saved at once.
        config_set_uint(config, "Video", "BaseCX", cx);
        config_set_uint(config, "Video", "BaseCY", cy);
        basicConfig.SaveSafe("tmp");
    }

    config_set_default_string(config, "Output", "FilenameFormatting", "%CCYY-%MM-%DD %hh-%mm-%ss");

    config_set_default_bool(config, "Output", "DelayEnable", false);
    config_set_default_uint(config, "Output", "DelaySec", 20);
    config_set_default_bool(config, "Output", "DelayPreserve", true);

    config_set_default_bool(config, "Output", "Reconnect", true);
    config_set_default_uint(config, "Output", "RetryDelay", 2);
    config_set_default_uint(config, "Output", "MaxRetries", 25);

    config_set_default_string(config, "Output", "BindIP", "default");
    config_set_default_bool(config, "Output", "NewSocketLoopEnable", false);
    config_set_default_bool(config, "Output", "LowLatencyEnable", false);

    // Derived from the screen-based canvas in cx and cy, not from a BaseCX the profile may already
    // store.
    auto [outputCX, outputCY] = DefaultOutputSize(cx, cy);
    config_set_default_uint(config, "Video", "OutputCX", outputCX);
    config_set_default_uint(config, "Video", "OutputCY", outputCY);

    // Same pinning as for the canvas: the first open fixes the output size in the file.
    if (!config_has_user_value(config, "Video", "OutputCX") || !config_has_user_value(config, "Video", "OutputCY")) {
        config_set_uint(config, "Video", "OutputCX", outputCX);
        config_set_uint(config, "Video", "OutputCY", outputCY);
        basicConfig.SaveSafe("tmp");
    }

    config_set_default_uint(config, "Video", "FPSType", 0);
    config_set_default_string(config, "Video", "FPSCommon", "30");
    config_set_default_uint(config, "Video", "FPSInt", 30);
    config_set_default_uint(config, "Video", "FPSNum", 30);
    config_set_default_uint(config, "Video", "FPSDen", 1);
    config_set_default_string(config, "Video", "ScaleType", "bicubic");
    config_set_default_string(config, "Video", "ColorFormat", "NV12");
    config_set_default_string(config, "Video", "ColorSpace", "709");
    config_set_default_string(config, "Video", "ColorRange", "Partial");
    config_set_default_uint(config, "Video", "SdrWhiteLevel", 300);
    config_set_default_uint(config, "Video", "HdrNominalPeakLevel", 1000);

    config_set_default_string(config, "Audio", "MonitoringDeviceId", "default");
    // The default device name comes from the translated string table, so it follows the interface
    // language.
    config_set_default_string(config, "Audio", "MonitoringDeviceName",
                              Str("Basic.Settings.Advanced.Audio.MonitoringDevice.Default"));
    config_set_default_uint(config, "Audio", "SampleRate", 48000);
    config_set_default_string(config, "Audio", "ChannelSetup", "Stereo");
    config_set_default_double(config, "Audio", "MeterDecayRate", 23.53);
    config_set_default_uint(config, "Audio", "PeakMeterType", 0);

    CheckExistingCookieId();
    return true;
}

// Sets the simple-mode encoder defaults. nvenc is chosen only when SimpleEncoderAvailable reports
// it and global.ini lacks Pre23Defaults; otherwise x264 is chosen. Both stream and recording get
// the same value. Callers run this right after InitBasicConfigDefaults.
void VYNBasic::InitBasicConfigDefaults2()
{
    bool pre23Defaults = config_get_bool(GetGlobalConfig(), "General", "Pre23Defaults");
    const char *encoder = SimpleEncoderAvailable("nvenc") && !pre23Defaults ? "nvenc" : "x264";

    config_set_default_string(basicConfig, "SimpleOutput", "StreamEncoder", encoder);
    config_set_default_string(basicConfig, "SimpleOutput", "RecEncoder", encoder);

    // The file is saved only when update_nvenc_presets reports true.
    if (update_nvenc_presets(basicConfig))
        basicConfig.SaveSafe("tmp");
}
