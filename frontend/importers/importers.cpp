/*
 * Holds the importer objects that ImportersInit puts in the shared list, and routes a path to the
 * first importer whose Check accepts it or whose Prog equals a given program. It also gives the
 * importers their common helpers: size-bounded file reads, JSON parsing refused past
 * MaxImportDepth, line reading, string replacement, and JSON accessors that yield defaults for the
 * wrong kind. Names are made unique through ImportName (the form a name takes once loaded),
 * ImportIndex (first index per key) and ImportNames. The routing functions find no importer until
 * ImportersInit has run.
 */
#include "importers/importers.hpp"

#include <cmath>
#include <filesystem>
#include <limits>

#include <util/platform.h>
#include <vyn.h>

#include "importers/classic_importer.hpp"
#include "importers/sl_importer.hpp"
#include "importers/studio_importer.hpp"
#include "importers/xsplit_importer.hpp"
#include "shell/bounded_file.hpp"
#include "shell/json_in_range.hpp"

using json = nlohmann::json;

// The program DetectProgram reports when no importer accepts the file, and the name GetSCName
// gives when no importer has that program.
const char *const ImporterNull = "Null";

// The kind given to sources whose class has no counterpart, and the kind TypeDisplayName looks up
// for an empty type.
const char *const ImportUnknownKind = "unknown_import_source";
const char *const ImportShowItemHotkey = "libvyn.show_scene_item.";
const char *const ImportHideItemHotkey = "libvyn.hide_scene_item.";

// Order decides detection: DetectProgram returns the first importer whose Check accepts, so the
// program's own format is tried before the others.
std::vector<std::unique_ptr<Importer>> importers;

namespace
{
// Whether arrays and objects in the JSON text nest more than limit levels
// deep; brackets inside strings do not count.
bool NestedDeeperThan(const std::string &text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // A backslash inside a string skips the next character, so an escaped quote does not
            // end the string and brackets after it still count as text.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Example with limit 1: "[[1]]" reaches depth 2 at its second bracket and gives true
            // at once, without reading further.
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return false;
}

// What the program calls a new source of the type: the engine's name for
// the type it becomes here, or that type itself when the engine has none.
std::string TypeDisplayName(const std::string &type)
{
    // Empty or missing display names fall back to the kind itself, so a name is never empty.
    std::string kind = type.empty() ? std::string(ImportUnknownKind) : KindOnThisSystem(type);
    const char *display = vyn_source_get_display_name(kind.c_str());
    return display && *display ? std::string(display) : kind;
}
} // namespace

// By default an importer finds no files of its own; ImportersFindFiles gathers whatever each one
// returns.
std::vector<std::string> Importer::FindFiles() const
{
    return {};
}

// Zero means the file holds no block nested too deep.
int Importer::TooDeepAt(const std::string &) const
{
    return 0;
}

void ImportersInit()
{
    // Emptied first, so that calling this again does not leave each importer in the list twice.
    while (!importers.empty())
        importers.pop_back();

    importers.push_back(std::make_unique<StudioImporter>());
    importers.push_back(std::make_unique<ClassicImporter>());
    importers.push_back(std::make_unique<SLImporter>());
    importers.push_back(std::make_unique<XSplitImporter>());
}

std::string DetectProgram(const std::string &path)
{
    if (!os_file_exists(path.c_str()))
        return ImporterNull;

    for (const auto &importer : importers) {
        if (importer->Check(path))
            return importer->Prog();
    }
    return ImporterNull;
}

std::string GetSCName(const std::string &path, const std::string &program)
{
    for (const auto &importer : importers) {
        if (importer->Prog() == program)
            return importer->Name(path);
    }
    return ImporterNull;
}

// FileMissing for a path that does not exist, NoImporter when no importer has that program;
// otherwise the importer's own result.
int ImportSCFromProg(const std::string &path, std::string &name, const std::string &program, json &out)
{
    if (!os_file_exists(path.c_str()))
        return FileMissing;

    for (const auto &importer : importers) {
        if (importer->Prog() == program)
            return importer->ImportScenes(path, name, out);
    }
    return NoImporter;
}

int ImportSC(const std::string &path, std::string &name, json &out)
{
    if (!os_file_exists(path.c_str()))
        return FileMissing;

    std::string program = DetectProgram(path);
    // A file that exists but that no importer accepts is NotRecognised, apart from a missing file.
    if (program == ImporterNull)
        return NotRecognised;

    return ImportSCFromProg(path, name, program, out);
}

std::vector<std::string> ImportersFindFiles()
{
    std::vector<std::string> files;
    for (const auto &importer : importers) {
        std::vector<std::string> found = importer->FindFiles();
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// When no importer's Prog equals the detected program, 0 is returned, as for a file that is not
// too deep.
int ImportTooDeepAt(const std::string &path)
{
    std::string program = DetectProgram(path);
    for (const auto &importer : importers) {
        if (importer->Prog() == program)
            return importer->TooDeepAt(path);
    }
    return 0;
}

bool ReadImportFile(const std::string &path, std::string &text)
{
    // Files from elsewhere, found in other programs' folders too: one past
    // the limit of a collection is refused rather than read whole, and no
    // FIFO or device is opened.
    return ReadBoundedFile(path, kMaxCollectionFileBytes, text, "Import file") == BoundedRead::Read;
}

bool ParseImportJson(const std::string &text, json &out)
{
    // Files from elsewhere are refused past the depth the program itself
    // reads, so walking them can never exhaust the stack. The depth is
    // measured beforehand: the parser's callback would make every object
    // that ends search the whole array it belongs to.
    if (NestedDeeperThan(text, MaxImportDepth))
        return false;

    // On a discarded parse out is left as it was; only a successful parse replaces it.
    json value = ParseJsonInRange(text, __func__, "the file to import");
    if (value.is_discarded())
        return false;
    out = std::move(value);
    return true;
}

std::string ImportFolder(const std::string &path)
{
    std::error_code error;
    // The parent folder is the file's path with ".." appended, then normalised: "/a/b/c.json"
    // becomes "/a/b/" and then "/a/b"; a failed absolute() keeps the relative form.
    std::filesystem::path joined = std::filesystem::path(path) / "..";
    std::filesystem::path absolute = std::filesystem::absolute(joined, error);
    if (error)
        absolute = joined;

    std::string folder = absolute.lexically_normal().string();
    // The size check keeps the root "/" as it is.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string StringReplace(const std::string &input, const std::string &from, const std::string &to)
{
    // Replaced at the end of the text built so far: for the separators the
    // readers use this gives what replacing the first occurrence again and
    // again from the start gives ("\r\r\n" becomes "\n"), in one pass.
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        out.push_back(c);
        while (out.size() >= from.size() && out.compare(out.size() - from.size(), from.size(), from) == 0) {
            out.resize(out.size() - from.size());
            out += to;
            // When the replacement itself contains what it replaces, replacing again would never
            // end, so each occurrence is replaced only once.
            if (to.find(from) != std::string::npos)
                break;
        }
    }
    return out;
}

std::string ReadImportLine(ImportText &text)
{
    size_t end = text.data.find('\n', text.pos);
    // The 0xff byte ends a line only when no newline remains; text after the last terminator is
    // never returned, and an empty result means the end to the readers.
    if (end == std::string::npos)
        end = text.data.find('\xff', text.pos);
    if (end == std::string::npos)
        return std::string();

    std::string line = text.data.substr(text.pos, end - text.pos);
    text.pos = end + 1;
    // Counts the lines handed out, which is the line a too-deep block is reported at.
    text.lines++;
    return line;
}

// A linear scan; anything but an array holds no names.
bool source_name_exists(const json &sources, const std::string &name)
{
    if (!sources.is_array())
        return false;
    for (const json &record : sources) {
        if (JsonText(JsonMember(record, "name")) == name)
            return true;
    }
    return false;
}

void ImportIndex::Add(const std::string &key, size_t index)
{
    // emplace leaves an existing key alone, so each key keeps the index it was first added with.
    first.emplace(key, index);
}

const size_t *ImportIndex::Find(const std::string &key) const
{
    auto found = first.find(key);
    return found == first.end() ? nullptr : &found->second;
}

namespace
{
// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF) without a NUL: a name the writer and the loader
// keep as it is.
bool KeptAsItIs(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        unsigned char c = *p++;
        if (c == 0)
            return false;
        if (c < 0x80)
            continue;
        int more;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // The narrowed second-byte ranges refuse overlong forms (after E0 and F0), UTF-16
            // surrogates (after ED) and code points past U+10FFFF (after F4).
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // Checks that enough bytes remain and the first continuation byte against the narrowed
        // range; the loop checks the others against 80..BF.
        if (end - p < more || *p < low || *p > high)
            return false;
        for (p++; --more > 0; p++) {
            if (*p < 0x80 || *p > 0xBF)
                return false;
        }
    }
    return true;
}
} // namespace

std::string ImportName(const std::string &name)
{
    if (KeptAsItIs(name))
        return name;
    // Written as the collection's writer writes it and read back.
    std::string written = json(name).dump(-1, ' ', false, json::error_handler_t::replace);
    std::string loaded = json::parse(written).get<std::string>();
    std::erase(loaded, '\0');
    return loaded;
}

std::string RecordType(const json &record)
{
    std::string id = JsonText(JsonMember(record, "id"));
    // The type is the "id", or "versioned_id" when "id" is not a non-empty string.
    return id.empty() ? JsonText(JsonMember(record, "versioned_id")) : id;
}

std::string ImportNames::Unique(const std::string &name, const std::string &type)
{
    const std::string loaded = ImportName(name);
    const std::string base = loaded.empty() ? TypeDisplayName(type) : loaded;
    if (!Has(base))
        return base;
    // The counter for each base resumes where the last search for it stopped, so a thousand
    // sources of one name are not each tried from 1 again. Unique does not take the name itself:
    // the caller adds what it returns, and with ClassicVariant a base "X" whose "X1" has been
    // added gives "X2" next.
    int &n = searched.try_emplace(base, 1).first->second;
    std::string candidate = variant(base, n);
    while (Has(candidate))
        candidate = variant(base, ++n);
    return candidate;
}

// Two passes: the first reserves every name that is non-empty, unchanged by loading and the first
// of its kind, so those records keep it even when an earlier record is renamed. The second renames
// the rest, around all reserved names. With ClassicVariant, names X, X, X become X, X1, X2. The
// map gives, for each original name, the final name of its first record: here X to X.
std::unordered_map<std::string, std::string> UniqueListNames(json &list, ImportNames::Variant variant)
{
    std::unordered_map<std::string, std::string> first;
    if (!list.is_array())
        return first;

    ImportNames names{variant};
    std::vector<bool> kept(list.size());
    for (size_t i = 0; i < list.size(); i++) {
        const std::string name = JsonText(JsonMember(list[i], "name"));
        // A record that is not an object reads as an empty name here, so it reserves nothing.
        kept[i] = !name.empty() && ImportName(name) == name && !names.Has(name);
        if (kept[i])
            names.Add(name, i);
    }
    for (size_t i = 0; i < list.size(); i++) {
        json &record = list[i];
        if (!record.is_object())
            continue;
        const std::string name = JsonText(JsonMember(record, "name"));
        std::string unique = name;
        if (!kept[i]) {
            unique = names.Unique(name, RecordType(record));
            names.Add(unique, i);
            record["name"] = unique;
        }
        // try_emplace keeps the first record's final name when an original name repeats.
        first.try_emplace(name, unique);
    }
    return first;
}

std::string JsonText(const json &value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Integers past the int range are clamped; other numbers are truncated toward zero and then
// clamped (2.9 gives 2, -2.9 gives -2, 3e9 gives the int maximum); non-numbers and NaN give 0.
int JsonInt(const json &value)
{
    if (value.is_number_integer()) {
        auto v = value.get<int64_t>();
        if (v > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (v < std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return (int)v;
    }
    if (value.is_number()) {
        double v = std::trunc(value.get<double>());
        if (std::isnan(v))
            return 0;
        if (v >= (double)std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (v <= (double)std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return (int)v;
    }
    return 0;
}

double JsonNumber(const json &value)
{
    return value.is_number() ? value.get<double>() : 0.0;
}

bool JsonBool(const json &value)
{
    return value.is_boolean() && value.get<bool>();
}

const json &JsonMember(const json &object, const char *key)
{
    // Missing members and members of non-objects are one static null, so calls can be chained and
    // never throw or insert.
    static const json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}
