#pragma once

// Importer of Streamlabs scene collections: one JSON file per collection in
// the program's configuration folder, named in the folder's manifest. Its
// sources, scenes with their items, filters, audio settings, hotkeys and
// transitions become this program's collection object.

#include <string>

#include "importers/importers.hpp"

class SLImporter : public Importer
{
public:
    std::string Prog() const override;
    int ImportScenes(const std::string &path, std::string &name, nlohmann::json &out) const override;
    bool Check(const std::string &path) const override;
    std::string Name(const std::string &path) const override;
    std::vector<std::string> FindFiles() const override;
};

// Builds the collection object from a parsed Streamlabs collection.
void attempt_import(const nlohmann::json &root, const std::string &name, nlohmann::json &output);

// Makes the items of one scene record from its Streamlabs items, naming each
// after the record (among records, all sources and scenes) it shows, and
// adds the items' hotkeys to the scene's.
void get_scene_items(const nlohmann::json &records, nlohmann::json &scene, const nlohmann::json &items);

// Adds the hotkeys of one Streamlabs hotkey list to the map (a JSON object
// from hotkey name to bindings); item_name follows the two visibility hotkey
// names of a scene item.
void get_hotkey_bindings(nlohmann::json &hotkeys, const nlohmann::json &list, const std::string &item_name);

// The engine's key name of a Streamlabs key code; empty for a key it lacks.
std::string TranslateSLKey(const std::string &key);
