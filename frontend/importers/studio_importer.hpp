#pragma once

// Importer of this program's own collection files, and the two passes every
// importer runs over the collection object it built: source types of other
// systems become this platform's, and "./" paths become absolute paths inside
// the imported file's folder.

#include "importers/importers.hpp"

class StudioImporter : public Importer
{
public:
    std::string Prog() const override;
    int ImportScenes(const std::string &path, std::string &name, nlohmann::json &out) const override;
    bool Check(const std::string &path) const override;
    std::string Name(const std::string &path) const override;
};

// Gives each source, scene and group that shares its name with one before
// it a name of its own ("X 2", "X 3" ...) and points the references to it
// there: the loader keeps only the first record of a name. A collection
// whose names are unique stays as it is.
void UniqueSourceNames(nlohmann::json &collection);
void TranslateOSStudio(nlohmann::json &res);
void TranslatePaths(nlohmann::json &value, const std::string &folder);
// The absolute form of path when it lies inside folder, else path unchanged.
std::string CheckPath(const std::string &path, const std::string &folder);
