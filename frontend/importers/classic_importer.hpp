#pragma once

// Importer of the predecessor's scene files: one indented text file of named
// blocks, read leniently into a tree of JSON values and translated into this
// program's collection object.

#include "importers/importers.hpp"

class ClassicImporter : public Importer
{
public:
    std::string Prog() const override;
    int ImportScenes(const std::string &path, std::string &name, nlohmann::json &out) const override;
    bool Check(const std::string &path) const override;
    std::string Name(const std::string &path) const override;
    int TooDeepAt(const std::string &path) const override;
};

// Reads the predecessor's text into its configuration tree: "name", "scenes"
// and "globals". A text whose blocks nest deeper than MaxImportDepth levels
// gives null, and the line where they do in tooDeepAt.
nlohmann::json ReadClassicConfig(const std::string &text, const std::string &name, int *tooDeepAt = nullptr);

// Builds the collection object from the configuration tree.
void translate_sc(const nlohmann::json &tree, nlohmann::json &out);
