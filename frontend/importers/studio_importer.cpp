#include "importers/studio_importer.hpp"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <vyn.h>
#include <util/base.h>
#include <util/platform.h>

#include "main-window/scene_collection_file.hpp"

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

// A taken name N is tried as "N 2", "N 3" ..., as the program names a
// duplicated scene or a new source.
std::string StudioVariant(const std::string &name, int n)
{
    return name + " " + std::to_string(n + 1);
}

json *Member(json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The records the loader makes a source of, in the order it makes them: the
// audio devices, then the sources, then the groups, all in one name space.
std::vector<json *> LoadOrder(json &collection)
{
    std::vector<json *> records;
    for (const char *key : SceneCollectionFile::AudioDeviceKeys) {
        json *device = Member(collection, key);
        if (device && device->is_object())
            records.push_back(device);
    }
    for (const char *list : {"sources", "groups"}) {
        json *array = Member(collection, list);
        if (!array || !array->is_array())
            continue;
        for (json &record : *array) {
            if (record.is_object())
                records.push_back(&record);
        }
    }
    return records;
}

// What the loader could not make a source of loses nothing in the import:
// an element of the lists that is no record is none, and a record without
// a type gets the one of kinds this program lacks, as every importer gives.
void GiveRecordsTypes(json &collection)
{
    for (const char *list : {"sources", "groups"}) {
        json *array = Member(collection, list);
        if (array && array->is_array())
            std::erase_if(array->get_ref<json::array_t &>(), [](const json &record) { return !record.is_object(); });
    }
    for (json *record : LoadOrder(collection)) {
        if (JsonText(JsonMember(*record, "id")).empty()) {
            std::string type = RecordType(*record);
            (*record)["id"] = type.empty() ? std::string(ImportUnknownKind) : type;
        }
    }
}

// The names that records sharing one name in the file now carry, in the
// loader's order, and those of them that are scenes.
struct Carriers {
    std::vector<std::string> all;
    std::vector<std::string> scenes;
};
using RenamedNames = std::unordered_map<std::string, Carriers>;

constexpr size_t none = size_t(-1);

// Points a reference to a renamed name at the n-th record that carried it
// (of the scenes, where only a scene can be meant), passing over the one
// at skip (the record that holds the reference); a reference past their
// number stays with the first.
void Rename(json &reference, const RenamedNames &renamed, size_t n, bool scenesOnly, size_t skip = none)
{
    if (!reference.is_string())
        return;
    auto found = renamed.find(reference.get_ref<const std::string &>());
    if (found == renamed.end())
        return;

    const std::vector<std::string> &carriers = scenesOnly ? found->second.scenes : found->second.all;
    const bool skipping = skip < carriers.size();
    const size_t count = carriers.size() - (skipping ? 1 : 0);
    if (count == 0)
        return;
    size_t index = n < count ? n : 0;
    if (skipping && index >= skip)
        index++;
    reference = carriers[index];
}

// The record that holds a list of references: its name in the file and its
// place among the records of that name.
struct Holder {
    std::string name;
    size_t index = none;
};

// A list names the records it means in their order: its second reference to
// a shared name means the second record of that name. Where an entry
// without a name shows nothing (an item), it keeps none. Returns the
// entries whose reference moved, with the name they had.
std::vector<std::pair<const json *, std::string>> RenameList(json &list, const RenamedNames &renamed, bool scenesOnly,
                                                             bool emptyShowsNothing, const Holder &holder = {})
{
    std::vector<std::pair<const json *, std::string>> moved;
    if (!list.is_array())
        return moved;
    std::unordered_map<std::string, size_t> seen;
    for (json &entry : list) {
        json *name = Member(entry, "name");
        if (!name || !name->is_string() || (emptyShowsNothing && name->get_ref<const std::string &>().empty()))
            continue;
        const std::string before = name->get<std::string>();
        size_t n = seen[before]++;
        Rename(*name, renamed, n, scenesOnly, before == holder.name ? holder.index : none);
        if (name->get_ref<const std::string &>() != before)
            moved.emplace_back(name, before);
    }
    return moved;
}

// The show and hide keys of an item that now shows a renamed source are
// the ones it had under the name it showed before.
void MoveItemHotkeys(json &hotkeys, const std::string &before, const std::string &after)
{
    if (!hotkeys.is_object())
        return;
    for (const char *prefix : {ImportShowItemHotkey, ImportHideItemHotkey}) {
        auto found = hotkeys.find(prefix + before);
        if (found == hotkeys.end())
            continue;
        json keys = *found;
        hotkeys[prefix + after] = std::move(keys);
    }
}

// The type numbers of projectors that show a source or a scene.
constexpr int sourceProjector = 0;
constexpr int sceneProjector = 1;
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

    GiveRecordsTypes(collection);
    UniqueSourceNames(collection);
    UniqueFilterAndTransitionNames(collection);
    TranslateOSStudio(collection);
    TranslatePaths(collection, ImportFolder(path));

    collection["name"] = name.empty() ? std::string("VYN Studio Import") : name;
    out = std::move(collection);
    return Ok;
}

std::string KindOnThisSystem(const std::string &id)
{
    for (const KindTranslation &row : kindTranslations) {
        if (id == row.from)
            return row.to;
    }
    return id;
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

        if (std::string kind = KindOnThisSystem(id); kind != id) {
            const char *versioned = vyn_get_latest_input_type_id(kind.c_str());
            source["id"] = kind;
            source["versioned_id"] = versioned ? versioned : kind;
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

void UniqueSourceNames(json &collection)
{
    std::vector<json *> records = LoadOrder(collection);

    // Names the file has are passed over by the new ones. A name the loader
    // would read otherwise (a NUL in it, bytes that are no UTF-8) is no name
    // the file has: its record is named anew from the form it is loaded in.
    ImportNames names{StudioVariant};
    std::vector<bool> loadable(records.size());
    for (size_t i = 0; i < records.size(); i++) {
        std::string name = JsonText(JsonMember(*records[i], "name"));
        loadable[i] = !name.empty() && ImportName(name) == name;
        if (loadable[i])
            names.Add(name, i);
    }

    RenamedNames renamed;
    std::vector<Holder> holders(records.size());
    for (size_t i = 0; i < records.size(); i++) {
        json &record = *records[i];
        const std::string name = JsonText(JsonMember(record, "name"));
        Carriers &carriers = renamed[name];
        std::string unique = name;
        if (!loadable[i] || !carriers.all.empty()) {
            unique = names.Unique(name, RecordType(record));
            names.Add(unique, i);
            record["name"] = unique;
        }
        holders[i] = {name, carriers.all.size()};
        carriers.all.push_back(unique);
        if (RecordType(record) == "scene")
            carriers.scenes.push_back(unique);
    }
    std::erase_if(renamed,
                  [](const auto &entry) { return entry.second.all.size() < 2 && entry.second.all[0] == entry.first; });
    if (renamed.empty())
        return;

    // Items of scenes and groups may show any record, and their show and
    // hide keys go with them; the scene list, the current scenes, scene
    // projectors and the virtual camera's scene only a scene. Whatever else
    // names one source means the first of that name, as the loader found it.
    for (size_t i = 0; i < records.size(); i++) {
        json &record = *records[i];
        const std::string type = RecordType(record);
        json *settings = Member(record, "settings");
        json *items = settings ? Member(*settings, "items") : nullptr;
        if (!items || (type != "scene" && type != "group"))
            continue;
        json *hotkeys = Member(record, "hotkeys");
        for (const auto &[name, before] : RenameList(*items, renamed, false, true, holders[i])) {
            if (hotkeys)
                MoveItemHotkeys(*hotkeys, before, name->get_ref<const std::string &>());
        }
    }
    if (json *order = Member(collection, "scene_order"))
        RenameList(*order, renamed, true, false);
    for (const char *key : {"current_scene", "current_program_scene"}) {
        if (json *scene = Member(collection, key))
            Rename(*scene, renamed, 0, true);
    }
    // A projector or the virtual camera without a name shows none, as
    // written when what it showed went away or was never chosen.
    auto renameChosen = [&renamed](json *reference, bool scenesOnly) {
        if (reference && !JsonText(*reference).empty())
            Rename(*reference, renamed, 0, scenesOnly);
    };
    if (json *projectors = Member(collection, "saved_projectors"); projectors && projectors->is_array()) {
        for (json &projector : *projectors) {
            int type = JsonInt(JsonMember(projector, "type"));
            if (type == sceneProjector || type == sourceProjector)
                renameChosen(Member(projector, "name"), type == sceneProjector);
        }
    }
    if (json *camera = Member(collection, "virtual-camera")) {
        renameChosen(Member(*camera, "scene"), true);
        renameChosen(Member(*camera, "source"), false);
    }
}

void UniqueFilterAndTransitionNames(json &collection)
{
    // A filter is found by its name among the filters of its source, which
    // are all that may refer to it.
    for (json *record : LoadOrder(collection)) {
        if (json *filters = Member(*record, "filters"))
            UniqueListNames(*filters, StudioVariant);
    }

    json *transitions = Member(collection, "transitions");
    if (!transitions)
        return;
    const std::unordered_map<std::string, std::string> renamed = UniqueListNames(*transitions, StudioVariant);
    auto follow = [&renamed](json *reference) {
        if (!reference || !reference->is_string())
            return;
        auto found = renamed.find(reference->get_ref<const std::string &>());
        if (found != renamed.end())
            *reference = found->second;
    };
    // The current transition, the quick transitions and the transition a
    // scene switches with name the transition they mean.
    follow(Member(collection, "current_transition"));
    if (json *quick = Member(collection, "quick_transitions"); quick && quick->is_array()) {
        for (json &entry : *quick)
            follow(Member(entry, "name"));
    }
    for (json *record : LoadOrder(collection)) {
        if (RecordType(*record) == "scene") {
            json *privateSettings = Member(*record, "private_settings");
            follow(privateSettings ? Member(*privateSettings, "transition") : nullptr);
        }
    }
}

namespace
{
// The settings under which this program's sources, filters and transitions
// keep a file, and those that keep a list of files (each entry a text, or an
// object with the text under "value").
const char *const fileKeys[] = {"file", "local_file", "image_path", "path", "text_file"};
const char *const fileListKeys[] = {"files", "playlist"};

bool IsOneOf(const std::string &key, const auto &keys)
{
    for (const char *candidate : keys) {
        if (key == candidate)
            return true;
    }
    return false;
}

// A path written relative to the file: it starts neither at the root nor
// at a drive or a home folder of another system, and is no address.
bool IsRelativePath(const std::string &text)
{
    if (text.empty() || text[0] == '/' || text[0] == '\\' || text[0] == '~')
        return false;
    bool drive = text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
    return !drive && text.find("://") == std::string::npos;
}

// Rewrites the paths of a collection object relative to the folder of the
// file it came from: every text that starts with "./", and every relative
// path kept as a file. Only the texts are read, never the disk: a path that
// names something on a hung mount must not hold the import.
class PathTranslation
{
public:
    explicit PathTranslation(const std::string &folder) : folder(folder) {}

    // The texts directly in an array of a list of files, and under "value"
    // in objects directly in it, are files. A path that leads outside the
    // folder is left out, and with it an entry of a list of files that has
    // no file left.
    void Walk(json &value, bool fileList)
    {
        if (value.is_object()) {
            std::vector<std::string> leftOut;
            for (auto &[key, member] : value.items()) {
                if (!Translate(member, IsOneOf(key, fileKeys) || (fileList && key == "value"),
                               IsOneOf(key, fileListKeys)))
                    leftOut.push_back(key);
            }
            for (const std::string &key : leftOut)
                value.erase(key);
        } else if (value.is_array()) {
            for (size_t i = value.size(); i-- > 0;) {
                json &member = value[i];
                bool hadFile = fileList && member.is_object() && member.contains("value");
                if (!Translate(member, fileList, fileList) || (hadFile && !member.contains("value")))
                    value.erase(i);
            }
        }
    }

private:
    // False when the member is to be left out.
    bool Translate(json &member, bool file, bool fileList)
    {
        if (member.is_string()) {
            const std::string text = member.get<std::string>();
            if (text.compare(0, 2, "./") != 0 && !(file && IsRelativePath(text)))
                return true;
            std::string absolute = CheckPath(text, folder);
            if (absolute.empty()) {
                blog(LOG_WARNING,
                     "Import Scene Collection: the path '%s' leads outside '%s', the folder of the imported file; "
                     "it is left out",
                     text.c_str(), folder.c_str());
                return false;
            }
            member = absolute;
        } else if (member.is_array() || member.is_object()) {
            Walk(member, fileList);
        }
        return true;
    }

    const std::string &folder;
};
} // namespace

void TranslatePaths(json &value, const std::string &folder)
{
    PathTranslation(folder).Walk(value, false);
}

std::string CheckPath(const std::string &path, const std::string &folder)
{
    // Resolved as text: "." and ".." are taken as written, and a link is
    // not followed, since following it means looking at the disk.
    auto normal = [](const std::string &text) {
        std::string normalised = std::filesystem::path(text).lexically_normal().string();
        while (normalised.size() > 1 && normalised.back() == '/')
            normalised.pop_back();
        return normalised;
    };
    const std::string base = normal(folder);
    if (base.empty())
        return std::string();
    const std::string joined = normal(base + "/" + path);
    // Inside means below the folder: the folder itself, a sibling whose name
    // merely starts the same way and anything reached through ".." are not.
    const std::string prefix = base.back() == '/' ? base : base + "/";
    if (joined.size() <= prefix.size() || joined.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    return joined;
}
