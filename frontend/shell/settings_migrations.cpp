/*
 * Moves settings that older profiles keep where the output code no longer reads them.
 * upgrade_settings passes each profile folder to UpgradeProfile. UpgradeProfile applies one of two
 * basic.ini migrations and saves only if that changed something. It then hands the [AdvOut] record
 * and stream encoder names to convert_28_1_encoder_setting for the matching JSON file. That
 * function and update_nvenc_presets both go through ConvertNvencPresets, which maps an old preset
 * name, or lossless rate control, to the newer preset2, tune and multipass keys.
 */
#include "settings_migrations.hpp"

#include "shell/output_file_names.hpp"

#include <cstring>
#include <string>

#include <vyn.hpp>
#include <util/dstr.h>
#include <util/platform.h>
#include <util/util.hpp>

namespace
{

// The custom output once kept file and stream targets in one field; a file
// target becomes a folder and an extension. The folder is everything before
// the last separator (none for a bare file name), the extension the text
// after the last "." of the file name.
bool MigrateCustomOutputTarget(config_t *config)
{
    // A user value here means the target is already split or was set by the user, so nothing is
    // changed.
    if (config_has_user_value(config, "AdvOut", "FFOutputToFile"))
        return false;

    const char *url = config_get_string(config, "AdvOut", "FFURL");
    // An unset or empty field has nothing to split, and a target containing "://" is a stream, not
    // a file.
    if (!url || !*url || strstr(url, "://"))
        return false;

    std::string target = url;
    size_t separator = target.find_last_of("/\\");
    size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    // The dot must lie in the file name: "rec.d/show" is not migrated, "rec/show.mp4" gives folder
    // "rec" and extension "mp4", and a bare "show.mp4" gives an empty folder.
    size_t dot = target.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return false;

    std::string extension = target.substr(dot + 1);
    std::string folder = separator == std::string::npos ? std::string() : target.substr(0, separator);

    // The file name itself is dropped; FFOutputToFile, set last, stops this migration on later
    // runs.
    config_remove_value(config, "AdvOut", "FFURL");
    config_set_string(config, "AdvOut", "FFFilePath", folder.c_str());
    config_set_string(config, "AdvOut", "FFExtension", extension.c_str());
    config_set_bool(config, "AdvOut", "FFOutputToFile", true);
    return true;
}

// The reconnect settings moved from the mode's own section to [Output].
bool MigrateReconnectSettings(config_t *config)
{
    if (!config_has_user_value(config, "Output", "Mode"))
        return false;

    const char *oldSection = AdvancedOutputMode(config) ? "AdvOut" : "SimpleOutput";

    // Each key is copied only where the user set it in the old section.
    bool moved = false;
    if (config_has_user_value(config, oldSection, "Reconnect")) {
        config_set_bool(config, "Output", "Reconnect", config_get_bool(config, oldSection, "Reconnect"));
        moved = true;
    }
    if (config_has_user_value(config, oldSection, "RetryDelay")) {
        config_set_uint(config, "Output", "RetryDelay", config_get_uint(config, oldSection, "RetryDelay"));
        moved = true;
    }
    if (config_has_user_value(config, oldSection, "MaxRetries")) {
        config_set_uint(config, "Output", "MaxRetries", config_get_uint(config, oldSection, "MaxRetries"));
        moved = true;
    }
    if (!moved)
        return false;

    // Copies are removed from both sections, not only the one read, so a stale copy under the
    // other mode goes too.
    for (const char *section : {"SimpleOutput", "AdvOut"}) {
        config_remove_value(config, section, "Reconnect");
        config_remove_value(config, section, "RetryDelay");
        config_remove_value(config, section, "MaxRetries");
    }
    return true;
}

void UpgradeProfile(const std::string &folder)
{
    std::string iniPath = folder + "/basic.ini";
    ConfigFile config;
    // A folder whose basic.ini does not open is skipped whole, its encoder files included.
    if (config.Open(iniPath.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
        return;

    // At most one ini migration runs per call: when the target was split, the reconnect keys wait
    // for a later start.
    bool changed = MigrateCustomOutputTarget(config);
    if (!changed)
        changed = MigrateReconnectSettings(config);
    if (changed)
        config.SaveSafe("tmp");

    // A missing encoder name becomes an empty string, which matches no encoder, so that file stays
    // unchanged.
    std::string recordEncoder =
        config_get_string(config, "AdvOut", "RecEncoder") ? config_get_string(config, "AdvOut", "RecEncoder") : "";
    std::string streamEncoder =
        config_get_string(config, "AdvOut", "Encoder") ? config_get_string(config, "AdvOut", "Encoder") : "";

    convert_28_1_encoder_setting(recordEncoder.c_str(), (folder + "/recordEncoder.json").c_str());
    convert_28_1_encoder_setting(streamEncoder.c_str(), (folder + "/streamEncoder.json").c_str());
}

struct PresetRow {
    const char *h264;
    const char *hevc;
    const char *tune;
    const char *multipass;
};

void ConvertNvencPresets(vyn_data_t *data, bool hevc)
{
    const char *preset = vyn_data_get_string(data, "preset");
    const char *rateControl = vyn_data_get_string(data, "rate_control");
    if (!preset)
        preset = "";
    if (!rateControl)
        rateControl = "";

    // A preset starting with "p" in any case is already new: it is copied to preset2 as it is,
    // without tune or multipass.
    if (astrcmpi_n(preset, "p", 1) == 0) {
        std::string keep = preset;
        vyn_data_set_string(data, "preset2", keep.c_str());
        return;
    }

    // For example "llhq" on H.264 gives preset2 "p4", tune "ll" and multipass "disabled".
    static const struct {
        const char *preset;
        PresetRow row;
    } presets[] = {
        {"mq", {"p5", "p6", "hq", "qres"}},          {"hq", {"p5", "p6", "hq", "disabled"}},
        {"default", {"p3", "p5", "hq", "disabled"}}, {"hp", {"p1", "p1", "hq", "disabled"}},
        {"ll", {"p3", "p3", "ll", "disabled"}},      {"llhq", {"p4", "p4", "ll", "disabled"}},
        {"llhp", {"p2", "p2", "ll", "disabled"}},
    };
    static const PresetRow lossless = {"p3", "p5", "lossless", "disabled"};
    static const PresetRow losslessMq = {"p2", "p3", "lossless", "disabled"};

    const PresetRow *row = nullptr;
    // Lossless rate control overrides the table: "mq" takes losslessMq and any other preset, even
    // an unknown one, takes lossless, so "hq" on HEVC gives "p5".
    if (astrcmpi(rateControl, "lossless") == 0) {
        row = astrcmpi(preset, "mq") == 0 ? &losslessMq : &lossless;
    } else {
        for (const auto &entry : presets) {
            if (astrcmpi(preset, entry.preset) == 0) {
                row = &entry.row;
                break;
            }
        }
    }
    // An unknown preset without lossless rate control leaves data untouched.
    if (!row)
        return;

    vyn_data_set_string(data, "preset2", hevc ? row->hevc : row->h264);
    vyn_data_set_string(data, "tune", row->tune);
    vyn_data_set_string(data, "multipass", row->multipass);
}

} // namespace

void convert_nvenc_h264_presets(vyn_data_t *data)
{
    ConvertNvencPresets(data, false);
}

void convert_nvenc_hevc_presets(vyn_data_t *data)
{
    ConvertNvencPresets(data, true);
}

void convert_28_1_encoder_setting(const char *encoder, const char *file)
{
    VYNDataAutoRelease data = vyn_data_create_from_json_file_safe(file, "bak");
    // With no data loaded or a null encoder, nothing is converted or saved.
    if (!data || !encoder)
        return;
    // Only files with a user-set preset and no preset2 yet are converted, so a converted file is
    // not converted again.
    if (!vyn_data_has_user_value(data, "preset") || vyn_data_has_user_value(data, "preset2"))
        return;

    if (astrcmpi(encoder, "zuk_nvenc") == 0 || astrcmpi(encoder, "ffmpeg_nvenc") == 0)
        convert_nvenc_h264_presets(data);
    else if (astrcmpi(encoder, "zuk_hevc_nvenc") == 0 || astrcmpi(encoder, "ffmpeg_hevc_nvenc") == 0)
        convert_nvenc_hevc_presets(data);
    else
        return;

    vyn_data_save_json_safe(data, file, "tmp", "bak");
}

bool update_nvenc_presets(config_t *config)
{
    // Skipped when NVENCPreset2 is already set or there is no NVENCPreset to convert.
    if (config_has_user_value(config, "SimpleOutput", "NVENCPreset2") ||
        !config_has_user_value(config, "SimpleOutput", "NVENCPreset"))
        return false;

    const char *streamEncoder = config_get_string(config, "SimpleOutput", "StreamEncoder");
    VYNDataAutoRelease data = vyn_data_create();
    vyn_data_set_string(data, "preset", config_get_string(config, "SimpleOutput", "NVENCPreset"));

    // Only "nvenc_hevc" selects the HEVC row; a missing or other stream encoder takes H.264.
    if (streamEncoder && astrcmpi(streamEncoder, "nvenc_hevc") == 0)
        convert_nvenc_hevc_presets(data);
    else
        convert_nvenc_h264_presets(data);

    const char *preset2 = vyn_data_get_string(data, "preset2");
    // An unknown old preset yields no preset2, so an empty NVENCPreset2 is written and true is
    // still returned.
    config_set_string(config, "SimpleOutput", "NVENCPreset2", preset2 ? preset2 : "");
    return true;
}

void upgrade_settings()
{
    char path[512];
    if (os_get_config_path(path, sizeof(path), "Kelbo/basic/profiles") <= 0)
        return;
    if (!os_file_exists(path))
        return;

    os_dir_t *dir = os_opendir(path);
    if (!dir)
        return;

    while (struct os_dirent *entry = os_readdir(dir)) {
        if (!entry->directory || strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        UpgradeProfile(std::string(path) + "/" + entry->d_name);
    }
    os_closedir(dir);
}
