#pragma once

// Importer of XSplit configurations: an XML file whose configuration element
// holds one placement per scene, each placement one child per item. The
// placements become scenes, the items scene items and, once per XSplit
// source, source records.

#include <cstdint>
#include <string>

#include <QDomDocument>
#include <QDomNode>
#include <QString>

#include "importers/importers.hpp"

class XSplitImporter : public Importer
{
public:
    std::string Prog() const override;
    int ImportScenes(const std::string &path, std::string &name, nlohmann::json &out) const override;
    bool Check(const std::string &path) const override;
    std::string Name(const std::string &path) const override;
    std::vector<std::string> FindFiles() const override;
    int TooDeepAt(const std::string &path) const override;
};

// The line at which the XML text nests its elements deeper than
// MaxImportDepth levels; 0 when it does not.
int XmlTooDeepAt(const QString &text);
// Parses the XML text into document; false when it is not well-formed XML or
// nests deeper than MaxImportDepth levels.
bool ParseImportXml(const QString &text, QDomDocument &document);

// The first record of sources whose "src_id" is id, or JSON null: one walk
// of the array, for a single question; reading items asks XSplitSources.
nlohmann::json get_source_with_id(const std::string &id, const nlohmann::json &sources);

// The sources array of a collection being built, scene records included,
// with what reading items looks up in it: the first record of each XSplit
// identifier ("src_id") and the names taken.
class XSplitSources
{
public:
    XSplitSources();
    // Takes over records made elsewhere.
    explicit XSplitSources(nlohmann::json existing);

    void Append(nlohmann::json record);
    // The first record whose "src_id" is id; null for none.
    const nlohmann::json *WithId(const std::string &id) const;
    // The name, or the name followed by " 0", " 1" ... while a record has it,
    // for a record of the type.
    std::string UniqueName(const std::string &name, const std::string &type) { return names.Unique(name, type); }

    nlohmann::json records = nlohmann::json::array();

private:
    ImportIndex ids;
    ImportNames names;
};

// The value of a hexadecimal colour text ("#FF8000", "0xff8000", "ff8000").
uint32_t hex_string_to_int(std::string text);

// Appends an item record to items for node and each of its next siblings,
// and a source record to sources for each XSplit source met the first time.
void parse_items(QDomNode node, nlohmann::json &items, nlohmann::json &sources);
void parse_items(QDomNode node, nlohmann::json &items, XSplitSources &sources);
