/*
 * Converts a Streamlabs scene-collection file, a JSON document whose root has nodeType "RootNode",
 * into a collection object laid out as this program's scene-collection file. attempt_import turns
 * every source and then every scene into a record in one list, naming each through a shared
 * ImportNames so that names stay unique. Only after that does it fill each scene's items, finding
 * each item's sourceId through an index of the records' Streamlabs ids. Transitions go into their
 * own list, named apart from one another, and the default transition is looked up by its
 * Streamlabs id before any renaming. ImportScenes runs this, then passes the result through
 * TranslateOSStudio and TranslatePaths. Name reads the display name from a manifest.json beside
 * the file, and FindFiles lists the collections in the configuration folder.
 */
#include "importers/sl_importer.hpp"

#include <cmath>
#include <limits>

#include <util/platform.h>

#include "importers/studio_importer.hpp"

using json = nlohmann::json;

namespace
{
// Returned by Name when no manifest exists or none of its entries has the file's base name as id.
const char *const UnknownName = "Unknown Streamlabs Import";

// Reads and parses a JSON file; false when it cannot be read or parsed.
bool ReadJsonFile(const std::string &path, json &value)
{
    std::string text;
    return ReadImportFile(path, text) && ParseImportJson(text, value);
}

bool IsCollection(const json &root)
{
    // A missing or non-text nodeType reads as empty, so any document without this marker is
    // refused, including one whose root is not an object.
    return JsonText(JsonMember(root, "nodeType")) == "RootNode";
}

const json &Items(const json &object, const char *key)
{
    // Streamlabs keeps each list under an object's items member; a missing level anywhere gives
    // JsonMember's empty result instead of an error.
    return JsonMember(JsonMember(object, key), "items");
}

json ObjectCopy(const json &value)
{
    // Writing a member by key into an array or number would throw in nlohmann::json, so any other
    // kind is swapped for an empty object.
    return value.is_object() ? value : json::object();
}

// A taken name N is tried as N(1), N(2) ...; sources and scenes share one
// name space.
std::string SLVariant(const std::string &name, int n)
{
    // A taken "Webcam" becomes "Webcam(1)", then "Webcam(2)" if that is taken too.
    return name + "(" + std::to_string(n) + ")";
}

// The records made so far, with their names and their Streamlabs ids.
struct SLRecords {
    json records = json::array();
    ImportNames names{SLVariant};
    ImportIndex ids;

    // The name and id are indexed under records.size() before the push, which is exactly the
    // position the record then takes; adding the name here is what makes it taken for later Unique
    // calls.
    void Append(json record)
    {
        names.Add(JsonText(JsonMember(record, "name")), records.size());
        ids.Add(JsonText(JsonMember(record, "sl_id")), records.size());
        records.push_back(std::move(record));
    }
};

// Indexes the records by their Streamlabs ids.
ImportIndex SLIds(const json &records)
{
    // Unlike SLRecords, this rebuilds the index from the whole list on every call.
    ImportIndex ids;
    if (records.is_array()) {
        for (size_t i = 0; i < records.size(); i++)
            ids.Add(JsonText(JsonMember(records[i], "sl_id")), i);
    }
    return ids;
}

// The sync offset in nanoseconds; a count far beyond any real offset stops
// at the limits of the engine's 64-bit value.
int64_t SyncOffset(const json &offset)
{
    // sec 1.5 and nsec 200 give 1500000200; missing members count as 0.
    double ns = JsonNumber(JsonMember(offset, "sec")) * 1e9 + JsonNumber(JsonMember(offset, "nsec"));
    // Converting NaN or an out-of-range double to int64_t is undefined, hence this check and the
    // clamps below.
    if (std::isnan(ns))
        return 0;
    // 2^63 itself does not fit in int64_t, so the bound includes equality.
    if (ns >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (ns <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    // trunc drops the fraction toward zero, so -0.7 ns gives 0.
    return (int64_t)std::trunc(ns);
}

json FilterRecords(const json &object)
{
    json filters = json::array();
    const json &items = Items(object, "filters");
    if (!items.is_array())
        return filters;

    for (const json &filter : items) {
        // A filter keeps all its Streamlabs members, with its type copied into id; a filter that
        // is not an object becomes a record holding only id.
        json record = ObjectCopy(filter);
        record["id"] = JsonText(JsonMember(filter, "type"));
        filters.push_back(std::move(record));
    }
    // A source finds its filters by name.
    UniqueListNames(filters, SLVariant);
    return filters;
}

json HotkeyMap(const json &object)
{
    json hotkeys = json::object();
    // Only visibility actions append an item name, and source- or scene-level hotkeys have no
    // item.
    get_hotkey_bindings(hotkeys, Items(object, "hotkeys"), std::string());
    return hotkeys;
}

// A Streamlabs screen capture names what it captures in its settings; this
// program has a source type per kind.
void TranslateScreenCapture(std::string &id, json &settings)
{
    // "monitor:2" splits into kind "monitor" and value "2"; a list without a colon is all kind,
    // with an empty value.
    std::string list = JsonText(JsonMember(settings, "capture_source_list"));
    size_t colon = list.find(':');
    std::string kind = list.substr(0, colon);
    std::string value = colon == std::string::npos ? std::string() : list.substr(colon + 1);

    if (kind == "game") {
        id = "game_capture";
    } else if (kind == "monitor") {
        id = "monitor_capture";
        settings["monitor"] = value;
    } else if (kind == "window") {
        id = "window_capture";
        // The cursor setting is copied before capture_cursor is set to null, so its value survives
        // under the new key.
        settings["cursor"] = JsonMember(settings, "capture_cursor");
        settings["window"] = JsonText(JsonMember(settings, "capture_window_line"));
        settings["capture_cursor"] = nullptr;
    }

    // These keys are set to null, not erased, for every kind, including one not recognised above,
    // where id stays "screen_capture".
    for (const char *key : {"auto_capture_rules_path", "auto_placeholder_image", "auto_placeholder_message",
                            "capture_source_list", "capture_window_line"})
        settings[key] = nullptr;
}

json SourceRecord(const json &source, ImportNames &names)
{
    const json &volume = JsonMember(source, "volume");
    std::string id = JsonText(JsonMember(source, "type"));
    json settings = ObjectCopy(JsonMember(source, "settings"));
    // This runs before the empty check, so it can still replace the id.
    if (id == "screen_capture")
        TranslateScreenCapture(id, settings);
    // A source that does not say what it is keeps its place and its items.
    if (id.empty())
        id = ImportUnknownKind;

    // names.Unique only proposes the name; it becomes taken when Append adds the record, so each
    // record must be appended before the next name is asked for.
    return json{
        {"id", id},
        {"sl_id", JsonText(JsonMember(source, "id"))},
        {"name", names.Unique(JsonText(JsonMember(source, "name")), id)},
        {"settings", std::move(settings)},
        {"filters", FilterRecords(source)},
        {"hotkeys", HotkeyMap(source)},
        // A source that does not say how loud it is plays at full volume.
        {"volume", volume.is_number() ? volume.get<double>() : 1.0},
        {"muted", JsonBool(JsonMember(source, "muted"))},
        {"sync", SyncOffset(JsonMember(source, "syncOffset"))},
        {"monitoring_type", JsonInt(JsonMember(source, "monitoringType"))},
    };
}

// The name of the first record with that Streamlabs id; empty for none.
std::string NameOfId(const json &records, const ImportIndex &ids, const std::string &id)
{
    const size_t *found = ids.Find(id);
    // records[*found] is only valid because ids was built from this same list.
    return found ? JsonText(JsonMember(records[*found], "name")) : std::string();
}

// get_scene_items, with the records' Streamlabs ids already indexed.
void SceneItems(const json &records, const ImportIndex &ids, json &scene, const json &items)
{
    // The scene's own hotkeys from HotkeyMap are the starting point; each item's visibility
    // hotkeys are merged in under names ending in its source's name.
    json hotkeys = ObjectCopy(JsonMember(scene, "hotkeys"));
    json itemRecords = json::array();

    if (items.is_array()) {
        for (const json &item : items) {
            // An item whose sourceId matches no record gets the empty name.
            std::string name = NameOfId(records, ids, JsonText(JsonMember(item, "sourceId")));
            get_hotkey_bindings(hotkeys, Items(item, "hotkeys"), name);

            const json &crop = JsonMember(item, "crop");
            // id is read before the push, so items get 0, 1, 2 ...; three items give ids 0 to 2
            // and id_counter 3.
            itemRecords.push_back({
                {"name", name},
                {"id", itemRecords.size()},
                {"pos", {{"x", JsonMember(item, "x")}, {"y", JsonMember(item, "y")}}},
                {"scale", {{"x", JsonMember(item, "scaleX")}, {"y", JsonMember(item, "scaleY")}}},
                {"rot", JsonMember(item, "rotation")},
                {"visible", JsonMember(item, "visible")},
                {"crop_top", JsonMember(crop, "top")},
                {"crop_bottom", JsonMember(crop, "bottom")},
                {"crop_left", JsonMember(crop, "left")},
                {"crop_right", JsonMember(crop, "right")},
            });
        }
    }

    size_t count = itemRecords.size();
    scene["hotkeys"] = std::move(hotkeys);
    // Any settings the scene record had are replaced by just the items and the counter.
    scene["settings"] = json{{"items", std::move(itemRecords)}, {"id_counter", count}};
}

json TransitionRecord(const json &transition)
{
    // Type and settings are copied in whatever kind the file has them; name and duration are read
    // as text and integer.
    return json{
        {"id", JsonMember(transition, "type")},
        {"name", JsonText(JsonMember(transition, "name"))},
        {"settings", JsonMember(transition, "settings")},
        {"duration", JsonInt(JsonMember(transition, "duration"))},
    };
}
} // namespace

// Every record is named before any item is made, so an item that shows a
// scene further down the file names that scene as it is finally called.
void attempt_import(const json &root, const std::string &name, json &output)
{
    const json &sources = Items(root, "sources");
    const json &scenes = Items(root, "scenes");
    const json &transitionsNode = JsonMember(root, "transitions");
    const json &transitions = JsonMember(transitionsNode, "transitions");
    std::string defaultTransition = JsonText(JsonMember(transitionsNode, "defaultTransitionId"));

    // Sources and scenes share one SLRecords, so scene names are made unique against source names
    // too.
    SLRecords made;
    json &records = made.records;
    if (sources.is_array()) {
        for (const json &source : sources)
            made.Append(SourceRecord(source, made.names));
    }

    // The current scene is the first one named in the file; the first one
    // when none is.
    size_t firstScene = records.size();
    std::string currentScene;
    if (scenes.is_array()) {
        for (const json &scene : scenes) {
            std::string fileName = JsonText(JsonMember(scene, "name"));
            // Scene records land contiguously from firstScene in file order; an unnamed scene is
            // named after the type "scene".
            std::string sceneName = made.names.Unique(fileName, "scene");
            // The file's name decides, so a scene unnamed in the file is passed over even though
            // it gets a name.
            if (currentScene.empty() && !fileName.empty())
                currentScene = sceneName;

            made.Append({
                {"id", "scene"},
                {"sl_id", JsonText(JsonMember(scene, "id"))},
                {"name", sceneName},
                {"filters", FilterRecords(scene)},
                {"hotkeys", HotkeyMap(scene)},
                {"volume", 1.0},
                {"private_settings", json::object()},
            });
        }

        // records[firstScene] exists here because each scene appended exactly one record.
        if (currentScene.empty() && !scenes.empty())
            currentScene = JsonText(JsonMember(records[firstScene], "name"));
        for (size_t i = 0; i < scenes.size(); i++) {
            // The scene is copied out because SceneItems reads records while it writes the scene;
            // index i pairs the record with the file's scene.
            json scene = records[firstScene + i];
            SceneItems(records, made.ids, scene, Items(scenes[i], "sceneItems"));
            records[firstScene + i] = std::move(scene);
        }
    }

    // The program finds a transition by its name; the current one is the
    // first of the default's id, under the name it has now.
    json transitionRecords = json::array();
    const size_t *current = nullptr;
    ImportIndex transitionIds;
    if (transitions.is_array()) {
        for (const json &transition : transitions) {
            // Positions are indexed before UniqueListNames can rename, so the first transition
            // with the default's Streamlabs id is found whatever its name becomes.
            transitionIds.Add(JsonText(JsonMember(transition, "id")), transitionRecords.size());
            transitionRecords.push_back(TransitionRecord(transition));
        }
        current = transitionIds.Find(defaultTransition);
    }
    UniqueListNames(transitionRecords, SLVariant);
    // Read after renaming, so current_transition carries the record's new name; empty when no
    // transition has the default's id.
    std::string currentTransition = current ? JsonText(JsonMember(transitionRecords[*current], "name")) : std::string();

    // current_scene and current_program_scene name the same scene.
    output = json{
        {"sources", std::move(records)},           {"transitions", std::move(transitionRecords)},
        {"current_scene", currentScene},           {"current_program_scene", currentScene},
        {"current_transition", currentTransition}, {"name", name.empty() ? std::string("Streamlabs Import") : name},
    };
}

void get_scene_items(const json &records, json &scene, const json &items)
{
    // The id index is rebuilt on each call; attempt_import calls SceneItems with its running index
    // instead.
    SceneItems(records, SLIds(records), scene, items);
}

std::string SLImporter::Prog() const
{
    return "Streamlabs";
}

bool SLImporter::Check(const std::string &path) const
{
    json root;
    return ReadJsonFile(path, root) && IsCollection(root);
}

std::string SLImporter::Name(const std::string &path) const
{
    // Only '/' separates folders: "a/b/scene.json" gives folder "a/b/" and base "scene", which is
    // compared with each manifest collection's id.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);

    std::string manifestPath = folder + "manifest.json";
    // A missing manifest gives the placeholder, while one that exists but cannot be read or parsed
    // gives the empty string.
    if (!os_file_exists(manifestPath.c_str()))
        return UnknownName;

    json manifest;
    if (!ReadJsonFile(manifestPath, manifest))
        return std::string();

    const json &collections = JsonMember(manifest, "collections");
    if (collections.is_array()) {
        // The first collection with a matching id wins.
        for (const json &collection : collections) {
            if (JsonText(JsonMember(collection, "id")) == base)
                return JsonText(JsonMember(collection, "name"));
        }
    }
    return UnknownName;
}

std::vector<std::string> SLImporter::FindFiles() const
{
    std::vector<std::string> files;
    char folder[512];
    // A non-positive result lists nothing.
    if (os_get_config_path(folder, sizeof(folder), "slvyn-client/SceneCollections/") <= 0)
        return files;

    os_dir_t *dir = os_opendir(folder);
    if (!dir)
        return files;

    while (struct os_dirent *entry = os_readdir(dir)) {
        std::string name = entry->d_name;
        // Folders, hidden entries and the manifest itself are skipped; only names ending in
        // ".json" are kept, with the folder prepended.
        if (entry->directory || name.empty() || name[0] == '.' || name == "manifest.json")
            continue;
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0)
            files.push_back(folder + name);
    }
    os_closedir(dir);
    return files;
}

int SLImporter::ImportScenes(const std::string &path, std::string &name, json &out) const
{
    json root;
    // Any failure to read, parse or recognise the file gives ParseError, and out is left as it
    // was.
    if (!ReadJsonFile(path, root) || !IsCollection(root))
        return ParseError;

    json collection;
    // The caller's name comes first; an empty one is replaced by Name(path), and attempt_import
    // falls back once more if that is empty too.
    attempt_import(root, name.empty() ? Name(path) : name, collection);
    TranslateOSStudio(collection);
    TranslatePaths(collection, ImportFolder(path));
    // The result is built in a local and moved into out only here, so out changes only when Ok is
    // returned.
    out = std::move(collection);
    return Ok;
}
