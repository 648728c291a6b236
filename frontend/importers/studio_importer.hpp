#pragma once

// Importer of this program's own collection files, and the two passes every
// importer runs over the collection object it built: source types of other
// systems become this platform's, and relative paths become absolute paths
// inside the imported file's folder.

#include "importers/importers.hpp"

class StudioImporter : public Importer
{
public:
    std::string Prog() const override;
    int ImportScenes(const std::string &path, std::string &name, nlohmann::json &out) const override;
    bool Check(const std::string &path) const override;
    std::string Name(const std::string &path) const override;
};

// Gives each source, scene, group and audio device that shares its name
// with one the loader makes before it, or has none, a name of its own
// ("X 2", "X 3" ..., or its type's) and points the references to it there:
// items with their show and hide keys, the scene list, the current scenes,
// projectors and the virtual camera. The loader keeps only the first record
// of a name, and no item can show one without a name. A collection whose
// names are unique and not empty stays as it is.
void UniqueSourceNames(nlohmann::json &collection);
// Gives each filter of a source and each transition that shares its name
// with one before it, has none, or would load under another name (a NUL in
// it) a name of its own, and points the current transition, the quick
// transitions and the transitions of scenes at the name the transition they
// meant now has.
void UniqueFilterAndTransitionNames(nlohmann::json &collection);
void TranslateOSStudio(nlohmann::json &res);
// The source type that TranslateOSStudio makes of a type: this platform's
// counterpart of another system's type, else the type itself.
std::string KindOnThisSystem(const std::string &id);
// Makes the relative paths of a collection object absolute paths inside the
// folder of the file it came from (an absolute folder): texts that start
// with "./" wherever they stand, and any relative path under a setting that
// keeps a file ("logo.png" beside the file). The paths are resolved as text,
// without looking at the disk; one that leads outside the folder is left
// out, with a line in the log.
void TranslatePaths(nlohmann::json &value, const std::string &folder);
// The absolute form of path when it lies inside folder, resolved as text;
// empty when it leads outside.
std::string CheckPath(const std::string &path, const std::string &folder);
