#pragma once

// Scene-collection importers: one stateless importer per program whose
// collections can be imported, kept in a process-wide registry, and the entry
// points that detect a file's program and turn the file into a collection
// object laid out as this program's scene-collection file.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

// Results of an import; returned as plain int.
enum ImportResult : int {
    Ok = 0,            // out holds the collection object
    FileMissing = 1,   // no file exists at the path
    NotRecognised = 2, // no importer recognises the file
    Unreadable = 3,    // the file cannot be read
    ParseError = 4,    // the file's text is not the expected document
    NoImporter = 5,    // no importer has the requested program identifier
};

// As deep as the engine reads a scene-collection file. Files from elsewhere
// are refused past it, so that reading them can never exhaust the stack and
// what they become can be loaded.
constexpr int MaxImportDepth = 256;

class Importer
{
public:
    virtual ~Importer() = default;

    // The program identifier; doubles as the locale key of its display name.
    virtual std::string Prog() const = 0;
    // Turns the file into a collection object in out; out stays untouched on
    // FileMissing, NotRecognised and Unreadable.
    virtual int ImportScenes(const std::string &path, std::string &name, nlohmann::json &out) const = 0;
    // Whether the file is a collection of this importer's program.
    virtual bool Check(const std::string &path) const = 0;
    // The collection name stored in or derived from the file.
    virtual std::string Name(const std::string &path) const = 0;
    // Collections of the program found in their usual places.
    virtual std::vector<std::string> FindFiles() const;
    // Where a file that ImportScenes refuses cannot be followed: the line
    // (counting from 1) at which it nests deeper than MaxImportDepth levels;
    // 0 when it does not.
    virtual int TooDeepAt(const std::string &path) const;
};

// Program identifier and collection name meaning "none".
extern const char *const ImporterNull;

// The registry, in detection order.
extern std::vector<std::unique_ptr<Importer>> importers;

void ImportersInit();

std::string DetectProgram(const std::string &path);
std::string GetSCName(const std::string &path, const std::string &program);
int ImportSCFromProg(const std::string &path, std::string &name, const std::string &program, nlohmann::json &out);
int ImportSC(const std::string &path, std::string &name, nlohmann::json &out);
std::vector<std::string> ImportersFindFiles();
// The line at which the file nests too deep for the importer of its program
// (TooDeepAt); 0 when it does not, or no importer recognises it.
int ImportTooDeepAt(const std::string &path);

// Shared by the importers.

// Reads a whole UTF-8 text file; false when it cannot be read.
bool ReadImportFile(const std::string &path, std::string &text);
// Parses standard JSON (no comments); false on any error, also for documents
// nested deeper than a scene-collection file may be.
bool ParseImportJson(const std::string &text, nlohmann::json &out);
// The absolute folder that holds the file, without a trailing separator.
std::string ImportFolder(const std::string &path);

// Copy of input with every occurrence of from (not empty) replaced by to,
// occurrences formed by a replacement included.
std::string StringReplace(const std::string &input, const std::string &from, const std::string &to);

// A text consumed line by line from the front.
struct ImportText {
    std::string data;
    size_t pos = 0;
    int lines = 0; // the lines read so far
};
// Removes the next line and its separator byte (a line feed; a byte 0xFF
// where no line feed is left) from the front of the text and returns it;
// text after the last line end is never returned. Carriage returns that
// belong to line ends are to be removed beforehand.
std::string ReadImportLine(ImportText &text);

// The name as the program writes and loads it: bytes that are no UTF-8 are
// replaced as the collection's writer replaces them, and a NUL, which would
// end the name where the loader reads it, is left out. Leaving it out keeps
// apart what follows it ("S0\0A" and "S0\0B" stay "S0A" and "S0B", where
// ending the name there would make both "S0").
std::string ImportName(const std::string &name);

// Whether a record of sources (an array of records) carries the name: one
// walk of the array, for a single question; the importers ask theirs of an
// ImportNames index.
bool source_name_exists(const nlohmann::json &sources, const std::string &name);

// The position of the first record under each key (a name, an identifier)
// in a list of records being built, so that finding one takes the same time
// however long the list has grown.
class ImportIndex
{
public:
    // Notes that the record at index has the key; the first one stays.
    void Add(const std::string &key, size_t index);
    // The position of the first record with the key; null for none.
    const size_t *Find(const std::string &key) const;
    bool Has(const std::string &key) const { return Find(key) != nullptr; }

private:
    std::unordered_map<std::string, size_t> first;
};

// The type every importer gives a source of a kind this program has no type
// for. The loader keeps such a source, with its name and settings, so the
// items that show it load too; a record without any type it would drop.
extern const char *const ImportUnknownKind;

// The hotkeys of a scene item are kept by the scene that holds it, under
// these names followed by the name of the source the item shows.
extern const char *const ImportShowItemHotkey;
extern const char *const ImportHideItemHotkey;

// The type a record is built with: its "id", or its "versioned_id" when it
// has no "id"; empty when it has neither.
std::string RecordType(const nlohmann::json &record);

// The names of the records of a collection being built, and the unique
// names made from them. Every importer names each scene, source and group
// it writes here, so that the loader, which keeps only the first record of
// a name and compares names byte for byte (case, spaces and tabs count),
// loads all of them. Names are made unique in the form they are loaded in
// (ImportName), and only names in that form are to be added.
// A record's name is the name itself when no record carries it, else the
// first of variant(name, 1), variant(name, 2) ... that none carries. Names
// are only ever added, so a variant found taken stays taken: each name
// keeps the variant its last search ended on and the next search goes on
// from there. Making n names unique thus takes time linear in n, even when
// all of them collide.
class ImportNames : public ImportIndex
{
public:
    using Variant = std::string (*)(const std::string &name, int n);
    explicit ImportNames(Variant variant) : variant(variant) {}

    // The unique name for a record of the type named name; it is taken once
    // a record with it is added. A record without a name, which no item can
    // show, is named after its type, as the program names a new source.
    std::string Unique(const std::string &name, const std::string &type);

private:
    Variant variant;
    std::unordered_map<std::string, int> searched;
};

// Names the records of a list that the program finds by name among their
// siblings (the filters of one source, the transitions of a collection),
// each apart from the others in the form it is loaded in: a name that loads
// as it is and that no record before it carries stays; any other record
// takes names.Unique of its name, passing over the names that stay. Returns,
// for each name in the file, the name its first record now carries, so that
// what refers to a record by name follows it.
std::unordered_map<std::string, std::string> UniqueListNames(nlohmann::json &list, ImportNames::Variant variant);

// Read accessors that give the empty value of the asked kind for a missing
// member or a value of another kind.
std::string JsonText(const nlohmann::json &value);
int JsonInt(const nlohmann::json &value);
double JsonNumber(const nlohmann::json &value);
bool JsonBool(const nlohmann::json &value);
const nlohmann::json &JsonMember(const nlohmann::json &object, const char *key);
