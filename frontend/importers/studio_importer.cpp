#include "importers/studio_importer.hpp"

#include <cstring>

#include <vyn.h>
#include <util/platform.h>

using json = nlohmann::json;

namespace
{
struct KindTranslation {
    const char *from;
    const char *to;
};

// Source kinds of other systems and their counterparts here.
const KindTranslation kindTranslations[] = {
    {"text_gdiplus", "text_ft2_source"},
    {"game_capture", "syphon-input"},
    {"wasapi_input_capture", "coreaudio_input_capture"},
    {"wasapi_output_capture", "coreaudio_output_capture"},
    {"pulse_input_capture", "coreaudio_input_capture"},
    {"pulse_output_capture", "coreaudio_output_capture"},
    {"jack_output_capture", "coreaudio_output_capture"},
    {"alsa_input_capture", "coreaudio_input_capture"},
    {"dshow_input", "av_capture_input"},
    {"v4l2_input", "av_capture_input"},
    {"xcomposite_input", "window_capture"},
    {"xshm_input", "monitor_capture"},
};

bool HasMember(const json &object, const char *key)
{
    return !JsonMember(object, key).is_null();
}

// Reads and parses a collection file of this program; false when it cannot
// be read or is not standard JSON.
bool ReadCollection(const std::string &path, json &collection)
{
    std::string text;
    return ReadImportFile(path, text) && ParseImportJson(text, collection);
}
} // namespace

std::string StudioImporter::Prog() const
{
    return "VYNStudio";
}

bool StudioImporter::Check(const std::string &path) const
{
    json collection;
    if (!ReadCollection(path, collection) || collection.is_null())
        return false;

    return HasMember(collection, "sources") && HasMember(collection, "name") && HasMember(collection, "current_scene");
}

std::string StudioImporter::Name(const std::string &path) const
{
    json collection;
    if (!ReadCollection(path, collection))
        return std::string();
    return JsonText(JsonMember(collection, "name"));
}

int StudioImporter::ImportScenes(const std::string &path, std::string &name, json &out) const
{
    if (!os_file_exists(path.c_str()))
        return FileMissing;
    if (!Check(path))
        return NotRecognised;

    json collection;
    if (!ReadCollection(path, collection))
        return ParseError;

    TranslateOSStudio(collection);
    TranslatePaths(collection, ImportFolder(path));

    collection["name"] = name.empty() ? std::string("VYN Studio Import") : name;
    out = std::move(collection);
    return Ok;
}

void TranslateOSStudio(json &res)
{
    json out = res.is_object() ? res : json::object();

    const json &oldSources = JsonMember(out, "sources");
    json sources = oldSources.is_array() ? oldSources : json::array();

    for (json &element : sources) {
        json source = element.is_object() ? element : json::object();
        const json &oldSettings = JsonMember(source, "settings");
        json settings = oldSettings.is_object() ? oldSettings : json::object();

        // Looked up with insertion, as the file format's readers expect: a
        // source without "id" gains "id": null.
        std::string id = JsonText(source["id"]);

        for (const KindTranslation &row : kindTranslations) {
            if (id == row.from) {
                const char *versioned = vyn_get_latest_input_type_id(row.to);
                source["id"] = row.to;
                source["versioned_id"] = versioned ? versioned : row.to;
                break;
            }
        }

        if (id == "monitor_capture") {
            if (settings["show_cursor"].is_null() && !settings["capture_cursor"].is_null()) {
                const json &capture = settings["capture_cursor"];
                settings["show_cursor"] = capture.is_boolean() && capture.get<bool>();
            }
        }

        source["settings"] = std::move(settings);
        element = std::move(source);
    }

    out["sources"] = std::move(sources);
    res = std::move(out);
}

void TranslatePaths(json &value, const std::string &folder)
{
    auto translate = [&](json &member) {
        if (member.is_string()) {
            const std::string &text = member.get_ref<const std::string &>();
            if (text.size() >= 2 && text.compare(0, 2, "./") == 0)
                member = CheckPath(text, folder);
        } else if (member.is_array() || member.is_object()) {
            TranslatePaths(member, folder);
        }
    };

    if (value.is_object() || value.is_array()) {
        for (json &member : value)
            translate(member);
    }
}

std::string CheckPath(const std::string &path, const std::string &folder)
{
    char absFolder[512];
    char absPath[512];

    if (os_get_abs_path(folder.c_str(), absFolder, sizeof(absFolder)) == 0)
        return path;

    std::string joined = folder + "/" + path;
    if (os_get_abs_path(joined.c_str(), absPath, sizeof(absPath)) == 0)
        return path;

    size_t folderLen = strlen(absFolder);
    // Inside means below the folder: the folder itself, a sibling whose name
    // merely starts the same way and anything reached through ".." or a
    // link pointing elsewhere are refused.
    if (strncmp(absPath, absFolder, folderLen) != 0 || absPath[folderLen] != '/')
        return path;

    return absPath;
}
