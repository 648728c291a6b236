#include "importers/classic_importer.hpp"

#include <cstdlib>
#include <cstring>

#include "importers/studio_importer.hpp"

using json = nlohmann::json;

namespace
{
// A block that opens past MaxImportDepth levels, at that line: the reader
// stops there, so no file can exhaust the stack, and the file is refused
// rather than read on out of step with its blocks.
struct TooDeep {
    int line;
};

// Notes that the current line opens a block at that depth (the outermost
// list is 1).
void OpenBlock(const ImportText &text, int depth)
{
    if (depth > MaxImportDepth)
        throw TooDeep{text.lines};
}

size_t Indentation(const std::string &line)
{
    size_t indent = line.find_first_not_of(' ');
    return indent == std::string::npos ? line.size() : indent;
}

// From the first character after the indentation up to the first ":", less
// the character just before it (the space of " : ").
std::string Label(const std::string &line, size_t colon)
{
    size_t indent = Indentation(line);
    if (colon < indent + 1)
        return std::string();
    return line.substr(indent, colon - 1 - indent);
}

bool EndsBlock(const std::string &line)
{
    return line.empty() || line.back() == '}';
}

bool HasMembers(const json &object)
{
    return object.is_object() && !object.empty();
}

void create_string(const std::string &label, json &object, const std::string &value)
{
    object[label] = StringReplace(value, "\\\\", "/");
}

void create_string_obj(const std::string &value, json &array)
{
    array.push_back(json{{"value", StringReplace(value, "\\\\", "/")}});
}

// The value's kind follows its first character: text for a letter, "/" or a
// backslash, quoted text for a double quote, a number for anything else.
void StoreValue(json &object, const std::string &label, const std::string &value)
{
    char first = value.empty() ? '\0' : value[0];
    bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');

    if (!letter && first != '/' && first != '\\' && first != '"') {
        if (value.find('.') != std::string::npos) {
            object[label] = strtod(value.c_str(), nullptr);
        } else {
            // Converted through a 64-bit long, keeping the low 32 bits.
            long number = strtol(value.c_str(), nullptr, 10);
            object[label] = (int32_t)(uint32_t)(unsigned long)number;
        }
        return;
    }

    std::string text = value;
    if (first == '"')
        text = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();

    auto member = object.find(label);
    if (member == object.end()) {
        create_string(label, object, text);
        return;
    }

    // A repeated label gathers its values in a list, appended to in place:
    // a block of many repeats stays linear.
    if (member->is_array()) {
        create_string_obj(text, *member);
        return;
    }
    json list = json::array();
    if (member->is_string())
        create_string_obj(member->get<std::string>(), list);
    create_string_obj(text, list);
    *member = std::move(list);
}

json create_object(json &parent, std::string &line, ImportText &text, int depth);

json create_sources(json &root, std::string &line, ImportText &text, int depth)
{
    OpenBlock(text, depth);
    json result = json::array();
    line = ReadImportLine(text);

    while (!EndsBlock(line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            return json::array();

        std::string label = Label(line, colon);
        json unused = json::object();
        json entry = create_object(unused, line, text, depth + 1);
        entry["name"] = label;
        result.push_back(std::move(entry));

        line = ReadImportLine(text);
    }

    if (HasMembers(root))
        root["sources"] = result;
    return result;
}

json create_object(json &parent, std::string &line, ImportText &text, int depth)
{
    json object = json::object();
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return object;
    OpenBlock(text, depth);

    std::string name = Label(line, colon);
    line = ReadImportLine(text);

    while (!EndsBlock(line)) {
        size_t indent = Indentation(line);
        if (line.compare(indent, 7, "sources") == 0) {
            create_sources(object, line, text, depth + 1);
        } else if (line.back() == '{') {
            create_object(object, line, text, depth + 1);
        } else {
            colon = line.find(':');
            if (colon != std::string::npos && colon > indent) {
                std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
                StoreValue(object, Label(line, colon), value);
            }
        }
        line = ReadImportLine(text);
    }

    // A nested object that its parent takes is not used otherwise.
    if (HasMembers(parent)) {
        parent[name] = std::move(object);
        return json::object();
    }
    return object;
}
} // namespace

json ReadClassicConfig(const std::string &file, const std::string &name, int *tooDeepAt)
{
    json tree = json::object();
    tree["name"] = name;

    ImportText text;
    text.data = StringReplace(file, "\r\n", "\n");

    try {
        std::string line = ReadImportLine(text);
        while (!line.empty()) {
            std::string header = line;
            json list = create_sources(tree, line, text, 1);
            tree[header == "global sources : {" ? "globals" : "scenes"] = std::move(list);
            line = ReadImportLine(text);
        }
    } catch (const TooDeep &tooDeep) {
        if (tooDeepAt)
            *tooDeepAt = tooDeep.line;
        return nullptr;
    }
    if (tooDeepAt)
        *tooDeepAt = 0;
    return tree;
}

std::string ClassicImporter::Prog() const
{
    return "VYNClassic";
}

bool ClassicImporter::Check(const std::string &path) const
{
    std::string text;
    return ReadImportFile(path, text) && text.compare(0, 12, "scenes : {\r\n") == 0;
}

std::string ClassicImporter::Name(const std::string &path) const
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;

    std::string name = path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

int ClassicImporter::ImportScenes(const std::string &path, std::string &name, json &out) const
{
    std::string text;
    if (!ReadImportFile(path, text))
        return Unreadable;

    if (name.empty())
        name = Name(path);

    json tree = ReadClassicConfig(text, name);
    if (tree.is_null())
        return ParseError;

    json collection;
    translate_sc(tree, collection);
    TranslateOSStudio(collection);
    TranslatePaths(collection, ImportFolder(path));
    out = std::move(collection);
    return Ok;
}

int ClassicImporter::TooDeepAt(const std::string &path) const
{
    std::string text;
    int line = 0;
    if (ReadImportFile(path, text))
        ReadClassicConfig(text, std::string(), &line);
    return line;
}
