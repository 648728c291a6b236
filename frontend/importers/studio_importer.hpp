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

void TranslateOSStudio(nlohmann::json &res);
void TranslatePaths(nlohmann::json &value, const std::string &folder);
// The absolute form of path when it lies inside folder, else path unchanged.
std::string CheckPath(const std::string &path, const std::string &folder);
