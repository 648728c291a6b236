#include "importers/classic_importer.hpp"

#include <cstdlib>
#include <cstring>

#include "importers/studio_importer.hpp"

using json = nlohmann::json;

namespace
{
// Blocks nested deeper than this are not descended into: their lines are
// read as part of the enclosing block, so no file can exhaust the stack.
constexpr int MaxBlockDepth = 128;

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
    if (colon == std::string::npos || depth > MaxBlockDepth)
        return object;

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

    if (HasMembers(parent))
        parent[name] = object;
    return object;
}
} // namespace

json ReadClassicConfig(const std::string &file, const std::string &name)
{
    json tree = json::object();
    tree["name"] = name;

    ImportText text;
    text.data = StringReplace(file, "\r\n", "\n");

    std::string line = ReadImportLine(text);
    while (!line.empty()) {
        std::string header = line;
        json list = create_sources(tree, line, text, 0);
        tree[header == "global sources : {" ? "globals" : "scenes"] = std::move(list);
        line = ReadImportLine(text);
    }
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

    translate_sc(ReadClassicConfig(text, name), out);
    TranslateOSStudio(out);
    TranslatePaths(out, ImportFolder(path));
    return Ok;
}
