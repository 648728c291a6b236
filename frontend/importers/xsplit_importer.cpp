#include "importers/xsplit_importer.hpp"

#include <vector>

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QXmlStreamReader>

#include "importers/studio_importer.hpp"

using json = nlohmann::json;

std::string XSplitImporter::Prog() const
{
    return "XSplitBroadcaster";
}

std::string XSplitImporter::Name(const std::string &) const
{
    return "XSplit Import";
}

std::vector<std::string> XSplitImporter::FindFiles() const
{
    return {};
}

// The first line that is not an XML declaration must open the configuration
// element, written at the start of its line.
bool XSplitImporter::Check(const std::string &path) const
{
    ImportText text;
    if (!ReadImportFile(path, text.data))
        return false;
    text.data = StringReplace(text.data, "\r\n", "\n");

    std::string line = ReadImportLine(text);
    while (!line.empty()) {
        if (line.compare(0, 5, "<?xml") != 0)
            return line.compare(0, 14, "<configuration") == 0;
        line = ReadImportLine(text);
    }
    return false;
}

int XSplitImporter::ImportScenes(const std::string &path, std::string &name, json &out) const
{
    if (name.empty())
        name = "XSplit Import";

    std::string text;
    if (!ReadImportFile(path, text))
        return Unreadable;

    // Decoded as UTF-8 whatever the declaration says; text that is not
    // well-formed XML, or nests too deep, is not a configuration.
    QDomDocument document;
    if (!ParseImportXml(QString::fromUtf8(text.data(), (qsizetype)text.size()), document))
        return ParseError;

    XSplitSources sources;
    std::vector<QDomElement> placements;
    std::string currentScene;

    // Placements of one name are scenes of their own. The current scene is
    // the first one named in the file; the first one when none is.
    for (QDomNode child = document.documentElement().firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.nodeName() != "placement")
            continue;
        QDomElement placement = child.toElement();
        std::string fileName = placement.attribute("name").toStdString();
        std::string sceneName = sources.UniqueName(fileName, "scene");
        if (currentScene.empty() && !fileName.empty())
            currentScene = sceneName;

        sources.Append({{"id", "scene"}, {"name", sceneName}, {"src_id", placement.attribute("id").toStdString()}});
        placements.push_back(placement);
    }
    if (currentScene.empty() && !placements.empty())
        currentScene = JsonText(JsonMember(sources.records[0], "name"));

    // Every scene exists before the items are read, so an item may show a
    // scene further down the file.
    for (size_t i = 0; i < placements.size(); i++) {
        json items = json::array();
        parse_items(placements[i].firstChild(), items, sources);
        size_t count = items.size();
        sources.records[i]["settings"] = json{{"items", std::move(items)}, {"id_counter", count}};
    }

    json collection = {
        {"sources", std::move(sources.records)},
        {"current_scene", currentScene},
        {"current_program_scene", currentScene},
        {"name", name},
    };
    TranslateOSStudio(collection);
    TranslatePaths(collection, ImportFolder(path));
    out = std::move(collection);
    return Ok;
}

int XSplitImporter::TooDeepAt(const std::string &path) const
{
    std::string text;
    if (!ReadImportFile(path, text))
        return 0;
    return XmlTooDeepAt(QString::fromUtf8(text.data(), (qsizetype)text.size()));
}

int XmlTooDeepAt(const QString &text)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > MaxImportDepth)
            return (int)reader.lineNumber();
        if (token == QXmlStreamReader::EndElement)
            depth--;
    }
    return 0;
}

bool ParseImportXml(const QString &text, QDomDocument &document)
{
    // The depth is measured while reading, before any document is built: a
    // document is taken apart one level of its nesting after the other, on
    // the stack.
    if (XmlTooDeepAt(text) != 0)
        return false;
    return bool(document.setContent(text));
}

json get_source_with_id(const std::string &id, const json &sources)
{
    if (sources.is_array()) {
        for (const json &record : sources) {
            if (JsonText(JsonMember(record, "src_id")) == id)
                return record;
        }
    }
    return nullptr;
}

namespace
{
std::string XSplitVariant(const std::string &name, int n)
{
    return name + " " + std::to_string(n - 1);
}
} // namespace

XSplitSources::XSplitSources() : names(XSplitVariant) {}

XSplitSources::XSplitSources(json existing) : XSplitSources()
{
    if (!existing.is_array())
        return;
    for (json &record : existing)
        Append(std::move(record));
}

void XSplitSources::Append(json record)
{
    ids.Add(JsonText(JsonMember(record, "src_id")), records.size());
    names.Add(JsonText(JsonMember(record, "name")), records.size());
    records.push_back(std::move(record));
}

const json *XSplitSources::WithId(const std::string &id) const
{
    const size_t *found = ids.Find(id);
    return found ? &records[*found] : nullptr;
}

uint32_t hex_string_to_int(std::string text)
{
    if (!text.empty() && text[0] == '#')
        text.erase(0, 1);
    else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);

    uint32_t value = 0;
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        int digit = c >= '0' && c <= '9' ? c - '0' : (signed char)c - 55;
        value = value * 16 + (uint32_t)digit;
    }
    return value;
}
