// The importer registry and its entry points, and the importer of this
// program's own collections with the passes every importer runs.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <util/platform.h>
#include <vyn.h>

#include "importers/importers.hpp"
#include "importers/studio_importer.hpp"
#include "shell/bounded_file.hpp"
#include "file_open_watch.hpp"
#include "importer_test_files.hpp"
#include "log_capture.hpp"
#include "test_home.hpp"

using json = nlohmann::json;
using importer_test::WriteText;
using vyn_test::DataPath;

namespace
{
// Accepts every file and finds the files it was given.
class AcceptAllImporter : public Importer
{
public:
    // The list handed back by FindFiles, kept as given. It defaults to empty, so an instance
    // pushed without one adds nothing to ImportersFindFiles.
    explicit AcceptAllImporter(std::vector<std::string> found_ = {}) : found(std::move(found_)) {}

    // DetectProgram reports this name when this importer is the first in the registry to accept a
    // file.
    std::string Prog() const override { return "AcceptAll"; }
    // Ignores the path. It writes a one-member collection named after the caller's name, or
    // "Accepted" when that name is empty, and then overwrites the name so a test can see whether
    // the change reaches the caller through ImportSC.
    int ImportScenes(const std::string &, std::string &name, json &out) const override
    {
        out = json{{"name", name.empty() ? "Accepted" : name}};
        name = "changed by the importer";
        return Ok;
    }
    // Accepts every path, even a plain text file. Placed after the registry's own importers, it
    // catches whatever they all refuse.
    bool Check(const std::string &) const override { return true; }
    std::string Name(const std::string &) const override { return "Accepted"; }
    // Returned unchanged, duplicates included, so the test at 345 can see how ImportersFindFiles
    // joins the lists.
    std::vector<std::string> FindFiles() const override { return found; }

private:
    std::vector<std::string> found;
};

// Gives the absolute form of a path, read by os_get_abs_path into a 512-byte buffer. The expected
// paths in the path tests are built on the temporary folder's absolute form so they compare with
// what the importers produce from it.
std::string RealPath(const std::string &path)
{
    char buffer[512];
    EXPECT_GT(os_get_abs_path(path.c_str(), buffer, sizeof(buffer)), 0u) << path;
    return buffer;
}

// The get_name callback of the registered test types; its argument is ignored.
const char *TestTypeName(void *)
{
    return "Test type";
}

// Registers an input type the engine then names as the newest of its kind.
void RegisterInputType(const char *id, uint32_t version)
{
    // Zero-initialised, so every field and callback not set below stays empty.
    vyn_source_info info = {};
    info.id = id;
    info.type = VYN_SOURCE_TYPE_INPUT;
    // The engine's versioned id follows from this. At 638 the type registered at version 2 is
    // expected as "<id>_v2", while the one at version 0 keeps its bare id.
    info.version = version;
    info.get_name = TestTypeName;
    vyn_register_source(&info);
}

class ImportersTest : public ::testing::Test
{
protected:
    // The engine is started before ImportersInit fills the registry, and ASSERT stops the test if
    // the engine does not start.
    void SetUp() override
    {
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        ImportersInit();
    }
    // Clears the global registry first, so importers a test pushed do not carry into the next
    // test, and then shuts the engine down.
    void TearDown() override
    {
        importers.clear();
        vyn_shutdown();
    }
};
} // namespace

TEST_F(ImportersTest, TheRegistryIsRebuiltInDetectionOrder)
{
    // This extra importer must not survive: ImportersInit is expected to rebuild the registry
    // rather than append to it.
    importers.push_back(std::make_unique<AcceptAllImporter>());
    ImportersInit();
    // A second call must not double the entries; the list below has exactly four.
    ImportersInit();

    std::vector<std::string> programs;
    for (const auto &importer : importers)
        programs.push_back(importer->Prog());
    // The order matters because detection takes the first importer that accepts a file, as the
    // test at 338 relies on.
    EXPECT_EQ(programs, (std::vector<std::string>{"VYNStudio", "VYNClassic", "Streamlabs", "XSplitBroadcaster"}));
    EXPECT_TRUE(ImportersFindFiles().empty()) << "no program's usual place holds a collection here";
}

TEST_F(ImportersTest, DispatchReportsMissingUnrecognisedAndUnknownPrograms)
{
    const std::string studio = DataPath("studio_collection.json");
    const std::string notes = DataPath("notes.txt");
    const std::string missing = DataPath("no_such_file.json");

    json out;
    std::string name;
    // A path that does not exist gives FileMissing, and out stays null.
    EXPECT_EQ(ImportSC(missing, name, out), FileMissing);
    EXPECT_TRUE(out.is_null());
    // A file that exists but that no importer accepts gives NotRecognised instead.
    EXPECT_EQ(ImportSC(notes, name, out), NotRecognised);
    EXPECT_TRUE(out.is_null());
    // "Null" is the program name for both an unrecognised file and a missing one.
    EXPECT_EQ(DetectProgram(notes), "Null");
    EXPECT_EQ(DetectProgram(missing), "Null");

    // A program name that no registered importer has, "Null" included, gives NoImporter. A known
    // program with a missing file gives FileMissing (295), so the two failures stay distinct.
    EXPECT_EQ(ImportSCFromProg(studio, name, "Null", out), NoImporter);
    EXPECT_EQ(ImportSCFromProg(studio, name, "SomethingElse", out), NoImporter);
    EXPECT_EQ(ImportSCFromProg(missing, name, "VYNStudio", out), FileMissing);
    EXPECT_TRUE(out.is_null());

    // With the program "Null", GetSCName answers "Null" instead of the file's own name.
    EXPECT_EQ(GetSCName(studio, "Null"), "Null");
    EXPECT_EQ(GetSCName(studio, "VYNStudio"), "Evening Show");
    EXPECT_EQ(DetectProgram(studio), "VYNStudio");

    // Called with an empty name, the import names the collection "VYN Studio Import" and not the
    // file's own "Evening Show", and the caller's name stays empty.
    EXPECT_EQ(ImportSC(studio, name, out), Ok);
    EXPECT_EQ(out["name"], "VYN Studio Import");
    EXPECT_EQ(name, "") << "the studio importer leaves the caller's name alone";
}

// A file past the limit of a collection is never opened by any importer,
// whichever its name says it is: it is no collection any of them imports,
// and the log names it with its size.
TEST_F(ImportersTest, AFilePastTheLimitOfACollectionIsNotRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same refusal is expected for every extension, so the size limit applies whichever
    // importer the name would point to.
    for (const char *file : {"huge.json", "huge.xconfig", "huge.xml"}) {
        SCOPED_TRACE(file);
        const std::string path = dir.filePath(file).toStdString();
        // The text begins like a real collection, so only its size can be the reason it is
        // refused.
        WriteText(path, R"({"name": "Huge", "current_scene": "Scene", "sources": [)");
        // Sparse: no disk is written for it.
        std::filesystem::resize_file(path, kMaxCollectionFileBytes + 1);

        // The watch starts after the file is written and resized, so those writes are not counted;
        // only the importers' opens or reads would be.
        vyn_test::FileEventWatch watch(path, IN_OPEN | IN_ACCESS);
        ASSERT_TRUE(watch.Watching());
        // Started before the calls so the warnings they log are caught.
        vyn_test::LogCapture log;
        EXPECT_EQ(DetectProgram(path), "Null");
        json out;
        std::string name;
        EXPECT_EQ(ImportSC(path, name, out), NotRecognised);
        // Even with the program named outright, the answer is NotRecognised, not FileMissing: the
        // file exists but is not read.
        EXPECT_EQ(ImportSCFromProg(path, name, "VYNStudio", out), NotRecognised);
        EXPECT_TRUE(out.is_null());
        EXPECT_FALSE(watch.Happened()) << "the file was opened or read";
        // The size in the message is the limit plus one, which is exactly the size the file was
        // given. With a limit of N bytes, it reads "N+1 bytes or more, past the limit of N bytes".
        const std::string refusal = "Import file '" + path + "' is " + std::to_string(kMaxCollectionFileBytes + 1) +
                                    " bytes or more, past the limit of " + std::to_string(kMaxCollectionFileBytes) +
                                    " bytes; it is not read";
        EXPECT_TRUE(log.Contains(refusal, LOG_WARNING)) << refusal;
    }
}

TEST_F(ImportersTest, TheFirstImporterToAcceptAFileDecidesItsProgram)
{
    // Both accept-all importers come after the registry's own four, so they only see files all
    // four refuse.
    importers.push_back(std::make_unique<AcceptAllImporter>(std::vector<std::string>{"/a.json", "/b.json"}));
    importers.push_back(std::make_unique<AcceptAllImporter>(std::vector<std::string>{"/a.json"}));

    // The collection file is still credited to its own importer, because that importer comes
    // earlier in the registry.
    EXPECT_EQ(DetectProgram(DataPath("studio_collection.json")), "VYNStudio");
    // The text file is refused by the four built-in importers, and the first accept-all importer
    // claims it.
    EXPECT_EQ(DetectProgram(DataPath("notes.txt")), "AcceptAll");
    EXPECT_EQ(ImportersFindFiles(), (std::vector<std::string>{"/a.json", "/b.json", "/a.json"}))
        << "every importer's files in registry order, duplicates kept";

    json out;
    std::string name;
    // The import goes through that first accept-all importer. The name is empty, so the collection
    // is called "Accepted".
    EXPECT_EQ(ImportSC(DataPath("notes.txt"), name, out), Ok);
    EXPECT_EQ(out["name"], "Accepted");
    EXPECT_EQ(name, "changed by the importer") << "the name reaches the caller by reference";
}

TEST_F(ImportersTest, AnEmptyRegistryRecognisesNothing)
{
    // With no importers, each entry point gives its "nothing" answer: "Null" for detection and
    // names, NotRecognised for ImportSC, and NoImporter when a program is named.
    importers.clear();
    json out;
    std::string name;
    const std::string studio = DataPath("studio_collection.json");
    EXPECT_EQ(DetectProgram(studio), "Null");
    EXPECT_EQ(GetSCName(studio, "VYNStudio"), "Null");
    EXPECT_EQ(ImportSC(studio, name, out), NotRecognised);
    EXPECT_EQ(ImportSCFromProg(studio, name, "VYNStudio", out), NoImporter);
    EXPECT_TRUE(ImportersFindFiles().empty());
    EXPECT_TRUE(out.is_null());
}

TEST_F(ImportersTest, StudioCheckNeedsAParsableCollectionWithItsThreeMembers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string base = dir.path().toStdString() + "/";

    // Nested far deeper than any collection: refused, not walked.
    std::string deep = R"({"name": "Deep", "current_scene": "A", "sources": )";
    // 100000 levels of arrays. The check must refuse this without walking it level by level.
    deep += std::string(100000, '[') + std::string(100000, ']') + "}";
    WriteText(base + "deep.json", deep);
    // As deep as the engine reads a collection (256 levels, the outer object
    // included) and one level more; brackets inside strings are text.
    const std::string edge = R"({"name": "Edge", "current_scene": "A", "sources": )";
    // The outer object plus 255 arrays makes 256 levels, which is accepted. At 383, 257 levels are
    // refused.
    WriteText(base + "deepest.json", edge + std::string(255, '[') + std::string(255, ']') + "}");
    WriteText(base + "too_deep.json", edge + std::string(256, '[') + std::string(256, ']') + "}");
    const std::string brackets = std::string(300, '[') + std::string(300, '{');
    // The name holds 300 '[' and 300 '{' between an escaped quote and an escaped backslash. The
    // depth count must skip string contents and end the string only at the final unescaped quote.
    // The loaded name is a quote, the brackets, and a backslash.
    WriteText(base + "brackets.json", R"({"current_scene": "A", "sources": [], "name": "\")" + brackets + R"(\\"})");
    // A top-level null, and an array wrapping a valid collection (387), are refused because
    // neither is an object.
    WriteText(base + "null.json", "null");
    WriteText(base + "array.json", R"([{"name": "A", "current_scene": "A", "sources": []}])");
    // A null current_scene is refused by Check, yet Name still reads "A". The same holds for the
    // data file without a current scene, so Name does not depend on Check.
    WriteText(base + "null_member.json", R"({"name": "A", "current_scene": null, "sources": []})");
    // A number past the range of a double is no reason to refuse the file.
    WriteText(base + "far.json",
              R"({"name": "Far", "current_scene": "A", "sources": [{"name": "A", "settings": {"x": -1e400}}]})");

    // The accepted flag decides three expectations per case: Check's answer, ImportScenes' result,
    // and whether out stays null.
    struct Case {
        std::string path;
        bool accepted;
        std::string name;
    } cases[] = {
        {DataPath("studio_collection.json"), true, "Evening Show"},
        {DataPath("no_current_scene.json"), false, "No Scene"},
        {DataPath("truncated.json"), false, ""},
        {DataPath("commented.json"), false, ""},
        {DataPath("notes.txt"), false, ""},
        {base + "deep.json", false, ""},
        {base + "deepest.json", true, "Edge"},
        {base + "too_deep.json", false, ""},
        {base + "brackets.json", true, "\"" + brackets + "\\"},
        {base + "null.json", false, ""},
        {base + "array.json", false, ""},
        {base + "null_member.json", false, "A"},
        {base + "far.json", true, "Far"},
        {base + "missing.json", false, ""},
    };

    StudioImporter importer;
    for (const Case &c : cases) {
        EXPECT_EQ(importer.Check(c.path), c.accepted) << c.path;
        EXPECT_EQ(importer.Name(c.path), c.name) << c.path;

        json out;
        std::string name;
        int result = importer.ImportScenes(c.path, name, out);
        // FileMissing is expected only for missing.json, which is never written. Every other
        // refused case, truncated and commented data files included, gives NotRecognised.
        EXPECT_EQ(result, c.accepted ? Ok : (c.path == base + "missing.json" ? FileMissing : NotRecognised)) << c.path;
        EXPECT_EQ(out.is_null(), !c.accepted) << c.path;
        // Checked only when the import succeeded, so a failed import is reported once rather than
        // again through indexing a null out.
        if (c.path == base + "far.json" && result == Ok)
            EXPECT_EQ(out["sources"][0]["settings"]["x"], -std::numeric_limits<double>::max());
    }
}

TEST_F(ImportersTest, StudioImportKeepsTheCollectionAndNamesIt)
{
    StudioImporter importer;
    json out;
    std::string name = "Show";
    ASSERT_EQ(importer.ImportScenes(DataPath("studio_collection.json"), name, out), Ok);

    // The expected name here is the caller's "Show", not the file's "Evening Show", while every
    // other member is kept.
    EXPECT_EQ(out["name"], "Show") << "the given name replaces the file's own";
    EXPECT_EQ(name, "Show");
    EXPECT_EQ(out["current_scene"], "Main");
    EXPECT_EQ(out["scene_order"], json::parse(R"([{"name": "Main"}])")) << "other members pass unchanged";
    // The data file has six sources. The last one's settings hold items, the first of which is
    // "Game".
    ASSERT_EQ(out["sources"].size(), 6u);
    EXPECT_EQ(out["sources"][5]["settings"]["items"][0]["name"], "Game");
}

// Records the loader would drop for want of a type get one: the type they
// are built with, or the one of kinds this program lacks; what is no record
// is left out.
TEST_F(ImportersTest, StudioImportGivesEveryRecordAType)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/types.json";
    // "5" and null are not records and are dropped. B has a null id but a versioned_id, C has an
    // empty id, A has none, and in "groups" the empty array is not a record either.
    WriteText(path, R"({"name": "Types", "current_scene": "S", "sources": [
        {"name": "A", "settings": {"x": 1}}, {"name": "B", "id": null, "versioned_id": "old_kind_v2"}, 5, null,
        {"name": "C", "id": ""},
        {"id": "scene", "name": "S", "settings": {"items": [{"name": "A"}, {"name": "B"}, {"name": "C"}]}}],
        "groups": [[], {"name": "G"}]})");
    StudioImporter importer;
    std::string name;
    json out;
    ASSERT_EQ(importer.ImportScenes(path, name, out), Ok);

    // The type given to a record with a missing, null or empty id and no versioned_id to fall back
    // on.
    const std::string unknown = ImportUnknownKind;
    json expected = json::parse(R"([
        {"name": "A", "settings": {"x": 1}},
        {"name": "B", "id": "old_kind_v2", "versioned_id": "old_kind_v2", "settings": {}},
        {"name": "C", "settings": {}},
        {"id": "scene", "name": "S", "settings": {"items": [{"name": "A"}, {"name": "B"}, {"name": "C"}]}}])");
    // The indices are those after dropping: the input's 5 and null are gone, so A is 0, B is 1 and
    // C is 2.
    expected[0]["id"] = unknown;
    expected[2]["id"] = unknown;
    EXPECT_EQ(out["sources"], expected);
    // The group G gains a type but no settings object, unlike the sources.
    EXPECT_EQ(out["groups"], json::array({{{"name", "G"}, {"id", unknown}}}));
}

// A name is made unique in the form the program loads it in: as the
// collection's writer writes it and the engine reads it back, without the
// NUL where a name read by the engine would end.
TEST_F(ImportersTest, ImportNamesAreTheNamesTheProgramLoads)
{
    // A mix of plain text and byte sequences, some of them not valid UTF-8. For each one, the
    // import's name must equal what the engine reads back from the written collection.
    const std::string names[] = {"Camera",          "Caméra \xE2\x82\xAC \xF0\x9F\x98\x80",
                                 "A\xFF",           "A\xFE\xFF",
                                 "\xC0\xAF",        "\xE0\x80\xAF",
                                 "\xED\xA0\x80",    "\xF4\x90\x80\x80",
                                 "\xE2\x82",        "\xE2\x82 x",
                                 "\xF0\x9F\x98",    "x\x80y",
                                 "\xEF\xBF\xBD",    "\xF5\x80\x80\x80",
                                 "\xF4\x8F\xBF\xBF"};
    for (const std::string &name : names) {
        // Compact, non-ASCII bytes written as they are, and invalid UTF-8 replaced rather than
        // throwing. This mirrors how the collection's writer would store the name.
        const std::string text = json{{"name", name}}.dump(-1, ' ', false, json::error_handler_t::replace);
        vyn_data_t *data = vyn_data_create_from_json(text.c_str());
        ASSERT_NE(data, nullptr) << text;
        // The engine's reading of the name is the reference ImportName must match, invalid bytes
        // included.
        EXPECT_EQ(ImportName(name), vyn_data_get_string(data, "name")) << text;
        vyn_data_release(data);
    }

    // The string is built with length 4 so the NUL stays inside it. ImportName drops the NUL and
    // keeps what follows it, giving "S0B", not "S0".
    EXPECT_EQ(ImportName(std::string("S0\0B", 4)), "S0B");
    // A name that is only a NUL loads as empty.
    EXPECT_EQ(ImportName(std::string("\0", 1)), "");
}

// The loader keeps only the first source of a name: the others take the
// next free "X 2", "X 3" ..., and a scene's second item of that name shows
// the second source of it.
TEST_F(ImportersTest, StudioImportGivesSourcesSharingANameNamesOfTheirOwn)
{
    StudioImporter importer;
    json out;
    std::string name;
    ASSERT_EQ(importer.ImportScenes(DataPath("studio_duplicates.json"), name, out), Ok);

    EXPECT_EQ(importer_test::Names(out["sources"]),
              (std::vector<std::string>{"X", "X 3", "X 2", "X 4", "Main", "Clips"}))
        << "a name the file already has is passed over";
    // The colours only tell the renamed records apart: they show which original source received "X
    // 3" and which "X 4".
    EXPECT_EQ(out["sources"][1]["settings"]["color"], 4278255360u);
    EXPECT_EQ(out["sources"][3]["settings"]["color"], 4294901760u);
    EXPECT_EQ(importer_test::Names(out["sources"][4]["settings"]["items"]),
              (std::vector<std::string>{"X", "X 3", "X 4", "X 2"}));
    EXPECT_EQ(importer_test::Names(out["sources"][5]["settings"]["items"]), std::vector<std::string>{"X"})
        << "another scene's only item of the name shows the first";
    // The scene "Main" keeps its name, so the current scene reference is unchanged.
    EXPECT_EQ(out["current_scene"], "Main");
}

TEST_F(ImportersTest, ReferencesFollowTheRecordTheyCanMean)
{
    struct Case {
        // Label for SCOPED_TRACE, so a failing case is named in the output.
        const char *what;
        // The collection given to UniqueSourceNames. In the first case, the image "Show" comes
        // first and keeps its name, so the scene becomes "Show 2". The scene order, both current
        // scenes, the type-1 projector and the virtual camera's "scene" follow it, while the
        // type-0 projector and the camera's "source" stay with the image.
        const char *collection;
        const char *expected;
    } cases[] = {
        {"references that only a scene can be follow the scene",
         R"({"sources": [{"id": "image_source", "name": "Show"},
                         {"id": "scene", "name": "Show", "settings": {"items": []}}],
             "scene_order": [{"name": "Show"}], "current_scene": "Show", "current_program_scene": "Show",
             "saved_projectors": [{"type": 1, "name": "Show"}, {"type": 0, "name": "Show"}],
             "virtual-camera": {"type": 1, "scene": "Show", "source": "Show"}})",
         R"({"sources": [{"id": "image_source", "name": "Show"},
                         {"id": "scene", "name": "Show 2", "settings": {"items": []}}],
             "scene_order": [{"name": "Show 2"}], "current_scene": "Show 2", "current_program_scene": "Show 2",
             "saved_projectors": [{"type": 1, "name": "Show 2"}, {"type": 0, "name": "Show"}],
             "virtual-camera": {"type": 1, "scene": "Show 2", "source": "Show"}})"},
        {"two scenes of one name keep their order in the list",
         R"({"sources": [{"id": "scene", "name": "S"}, {"id": "scene", "name": "S"}],
             "scene_order": [{"name": "S"}, {"name": "S"}]})",
         R"({"sources": [{"id": "scene", "name": "S"}, {"id": "scene", "name": "S 2"}],
             "scene_order": [{"name": "S"}, {"name": "S 2"}]})"},
        {"a scene's item never shows the scene itself",
         R"({"sources": [{"id": "scene", "name": "X", "settings": {"items": [{"name": "X"}]}},
                         {"id": "image_source", "name": "X"}]})",
         R"({"sources": [{"id": "scene", "name": "X", "settings": {"items": [{"name": "X 2"}]}},
                         {"id": "image_source", "name": "X 2"}]})"},
        {"groups share the sources' names",
         R"({"sources": [{"id": "image_source", "name": "G"},
                         {"id": "scene", "name": "Main", "settings": {"items": [{"name": "G"}, {"name": "G"}]}}],
             "groups": [{"id": "group", "name": "G", "settings": {"items": [{"name": "G"}]}}]})",
         R"({"sources": [{"id": "image_source", "name": "G"},
                         {"id": "scene", "name": "Main", "settings": {"items": [{"name": "G"}, {"name": "G 2"}]}}],
             "groups": [{"id": "group", "name": "G 2", "settings": {"items": [{"name": "G"}]}}]})"},
        {"settings of other kinds are no references",
         R"({"sources": [{"id": "image_source", "name": "X", "settings": {"items": [{"name": "X"}]}},
                         {"id": "image_source", "name": "X"}]})",
         R"({"sources": [{"id": "image_source", "name": "X", "settings": {"items": [{"name": "X"}]}},
                         {"id": "image_source", "name": "X 2"}]})"},
        {"an item's show and hide keys go with it",
         R"({"sources": [{"id": "image_source", "name": "X"}, {"id": "image_source", "name": "X"},
                         {"id": "scene", "name": "S", "settings": {"items": [{"name": "X"}, {"name": "X"}]},
                          "hotkeys": {"libvyn.show_scene_item.X": [{"key": "VYN_KEY_1"}],
                                      "libvyn.hide_scene_item.X": [{"key": "VYN_KEY_2"}], "libvyn.mute": []}}]})",
         R"({"sources": [{"id": "image_source", "name": "X"}, {"id": "image_source", "name": "X 2"},
                         {"id": "scene", "name": "S", "settings": {"items": [{"name": "X"}, {"name": "X 2"}]},
                          "hotkeys": {"libvyn.show_scene_item.X": [{"key": "VYN_KEY_1"}],
                                      "libvyn.hide_scene_item.X": [{"key": "VYN_KEY_2"}], "libvyn.mute": [],
                                      "libvyn.show_scene_item.X 2": [{"key": "VYN_KEY_1"}],
                                      "libvyn.hide_scene_item.X 2": [{"key": "VYN_KEY_2"}]}}]})"},
        {"the audio devices are made first and keep their names",
         R"({"AuxAudioDevice1": {"id": "coreaudio_input_capture", "name": "Mic"},
             "sources": [{"id": "image_source", "name": "Mic"},
                         {"id": "scene", "name": "S", "settings": {"items": [{"name": "Mic"}, {"name": "Mic"}]}}]})",
         R"({"AuxAudioDevice1": {"id": "coreaudio_input_capture", "name": "Mic"},
             "sources": [{"id": "image_source", "name": "Mic 2"},
                         {"id": "scene", "name": "S", "settings": {"items": [{"name": "Mic"}, {"name": "Mic 2"}]}}]})"},
        {"a record without a name is named after its type, and what finds it by that name follows it; "
         "a projector or the virtual camera without a name shows none",
         R"({"sources": [{"id": "scene", "name": "", "settings": {"items": [{"name": ""}]}},
                         {"id": "scene", "name": "Scene", "settings": {"items": [{"name": ""}]}},
                         {"id": "image_source", "versioned_id": "image_source", "name": ""}],
             "scene_order": [{"name": ""}, {"name": "Scene"}], "current_scene": "", "current_program_scene": "",
             "saved_projectors": [{"type": 1, "name": ""}, {"type": 0, "name": ""}],
             "virtual-camera": {"type": 2, "scene": "", "source": ""}})",
         R"({"sources": [{"id": "scene", "name": "Scene 2", "settings": {"items": [{"name": ""}]}},
                         {"id": "scene", "name": "Scene", "settings": {"items": [{"name": ""}]}},
                         {"id": "image_source", "versioned_id": "image_source", "name": "image_source"}],
             "scene_order": [{"name": "Scene 2"}, {"name": "Scene"}], "current_scene": "Scene 2",
             "current_program_scene": "Scene 2",
             "saved_projectors": [{"type": 1, "name": ""}, {"type": 0, "name": ""}],
             "virtual-camera": {"type": 2, "scene": "", "source": ""}})"},
        {"a name the loader would end at a NUL is named as it loads without it, and what names it follows",
         R"({"sources": [{"id": "image_source", "name": "X"}, {"id": "image_source", "name": "X\u0000Y"},
                         {"id": "image_source", "name": "X\u0000"},
                         {"id": "scene", "name": "S0\u0000B",
                          "settings": {"items": [{"name": "X\u0000Y"}, {"name": "X\u0000"}, {"name": "X"}]},
                          "hotkeys": {"libvyn.show_scene_item.X\u0000Y": [{"key": "VYN_KEY_1"}]}},
                         {"id": "scene", "name": "S0", "settings": {"items": []}}],
             "scene_order": [{"name": "S0"}, {"name": "S0\u0000B"}], "current_scene": "S0\u0000B",
             "saved_projectors": [{"type": 1, "name": "S0\u0000B"}, {"type": 0, "name": "X\u0000Y"}],
             "virtual-camera": {"type": 1, "scene": "S0\u0000B", "source": "X\u0000"}})",
         R"({"sources": [{"id": "image_source", "name": "X"}, {"id": "image_source", "name": "XY"},
                         {"id": "image_source", "name": "X 2"},
                         {"id": "scene", "name": "S0B",
                          "settings": {"items": [{"name": "XY"}, {"name": "X 2"}, {"name": "X"}]},
                          "hotkeys": {"libvyn.show_scene_item.X\u0000Y": [{"key": "VYN_KEY_1"}],
                                      "libvyn.show_scene_item.XY": [{"key": "VYN_KEY_1"}]}},
                         {"id": "scene", "name": "S0", "settings": {"items": []}}],
             "scene_order": [{"name": "S0"}, {"name": "S0B"}], "current_scene": "S0B",
             "saved_projectors": [{"type": 1, "name": "S0B"}, {"type": 0, "name": "XY"}],
             "virtual-camera": {"type": 1, "scene": "S0B", "source": "X 2"}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        json collection = json::parse(c.collection);
        // UniqueSourceNames edits the collection in place.
        UniqueSourceNames(collection);
        EXPECT_EQ(collection, json::parse(c.expected)) << collection.dump(1);
    }

    // A collection whose names are unique comes out as it went in, members
    // of unexpected kinds included.
    for (const char *text : {R"({"sources": [{"name": "A"}, {"name": "B"}], "current_scene": 3, "scene_order": 1})",
                             R"({"sources": 5, "groups": [null, {"name": "A"}, {"name": "B"}]})", "[1, 2]", "null"}) {
        // Unique names, numbers where names are expected, a non-array "sources", a top-level array
        // and null must all come back unchanged.
        json unchanged = json::parse(text);
        UniqueSourceNames(unchanged);
        EXPECT_EQ(unchanged, json::parse(text)) << text;
    }
    // The real data collection already has unique names, so renaming must be a no-op on it.
    std::string text = importer_test::ReadText(DataPath("studio_collection.json"));
    json collection = json::parse(text);
    UniqueSourceNames(collection);
    EXPECT_EQ(collection, json::parse(text));
}

TEST_F(ImportersTest, SourceKindsOfOtherSystemsBecomeThisPlatformsKeepingTheirSettings)
{
    // Only these two target types are registered. The version 2 type yields "_v2" in its versioned
    // id, and the version 0 type gives its bare id. Targets not registered here are expected with
    // their bare id as well.
    RegisterInputType("syphon-input", 2);
    RegisterInputType("coreaudio_input_capture", 0);

    struct Case {
        const char *id;
        const char *newId;
        const char *versionedId;
    } cases[] = {
        {"game_capture", "syphon-input", "syphon-input_v2"},
        {"wasapi_input_capture", "coreaudio_input_capture", "coreaudio_input_capture"},
        {"pulse_input_capture", "coreaudio_input_capture", "coreaudio_input_capture"},
        {"alsa_input_capture", "coreaudio_input_capture", "coreaudio_input_capture"},
        {"text_gdiplus", "text_ft2_source", "text_ft2_source"},
        {"wasapi_output_capture", "coreaudio_output_capture", "coreaudio_output_capture"},
        {"pulse_output_capture", "coreaudio_output_capture", "coreaudio_output_capture"},
        {"jack_output_capture", "coreaudio_output_capture", "coreaudio_output_capture"},
        {"dshow_input", "av_capture_input", "av_capture_input"},
        {"v4l2_input", "av_capture_input", "av_capture_input"},
        {"xcomposite_input", "window_capture", "window_capture"},
        {"coreaudio_input_capture", "coreaudio_input_capture", "old_versioned"},
        {"image_source", "image_source", "old_versioned"},
    };

    for (const Case &c : cases) {
        // Each case is one source with a stale versioned_id and settings that must pass through
        // untouched. The last two rows already use this platform's ids and keep "old_versioned".
        json collection = {{"sources", json::array({{{"id", c.id},
                                                     {"versioned_id", "old_versioned"},
                                                     {"name", "S"},
                                                     {"settings", {{"device", "x"}, {"capture_cursor", true}}}}})}};
        // Translates in place.
        TranslateOSStudio(collection);
        const json &source = collection["sources"][0];
        EXPECT_EQ(source["id"], c.newId) << c.id;
        EXPECT_EQ(source["versioned_id"], c.versionedId) << c.id;
        EXPECT_EQ(source["settings"], json({{"device", "x"}, {"capture_cursor", true}})) << c.id;
        EXPECT_EQ(source["name"], "S") << c.id;
    }
}

TEST_F(ImportersTest, MonitorCaptureGainsShowCursorFromCaptureCursor)
{
    struct Case {
        const char *id;
        const char *settings;
        const char *expected;
    } cases[] = {
        {"monitor_capture", R"({"capture_cursor": true})", R"({"capture_cursor": true, "show_cursor": true})"},
        {"monitor_capture", R"({"capture_cursor": false})", R"({"capture_cursor": false, "show_cursor": false})"},
        {"monitor_capture", R"({"capture_cursor": 1})", R"({"capture_cursor": 1, "show_cursor": false})"},
        {"monitor_capture", R"({"show_cursor": false, "capture_cursor": true})",
         R"({"show_cursor": false, "capture_cursor": true})"},
        {"monitor_capture", R"({"show_cursor": true})", R"({"show_cursor": true})"},
        {"monitor_capture", R"({})", R"({"show_cursor": null, "capture_cursor": null})"},
        {"monitor_capture", R"({"show_cursor": null})", R"({"show_cursor": null, "capture_cursor": null})"},
        {"xshm_input", R"({"capture_cursor": true})", R"({"capture_cursor": true})"},
    };

    for (const Case &c : cases) {
        // Only the settings vary per case. A boolean capture_cursor is copied to show_cursor, the
        // number 1 gives false, and an existing show_cursor wins. An empty object ends with both
        // members null. The translated xshm_input becomes monitor_capture but gains no
        // show_cursor.
        json collection = {{"sources", json::array({{{"id", c.id}, {"settings", json::parse(c.settings)}}})}};
        TranslateOSStudio(collection);
        const json &source = collection["sources"][0];
        EXPECT_EQ(source["id"], "monitor_capture") << c.id << " " << c.settings;
        EXPECT_EQ(source["settings"], json::parse(c.expected)) << c.id << " " << c.settings;
    }
}

TEST_F(ImportersTest, TranslateOSStudioAlwaysLeavesASourcesArray)
{
    json nothing;
    // A null collection becomes an object holding an empty sources array.
    TranslateOSStudio(nothing);
    EXPECT_EQ(nothing, json({{"sources", json::array()}}));

    // A record without an id gains a null id and empty settings. The non-object 5 becomes a record
    // with only those two members.
    json odd = json::parse(R"({"name": "A", "sources": [{"name": "no id"}, 5]})");
    TranslateOSStudio(odd);
    EXPECT_EQ(odd, json::parse(R"({"name": "A", "sources": [
        {"name": "no id", "id": null, "settings": {}},
        {"id": null, "settings": {}}]})"));

    // A sources member that is not an array is replaced by an empty one.
    json notArray = json::parse(R"({"sources": "x"})");
    TranslateOSStudio(notArray);
    EXPECT_EQ(notArray, json({{"sources", json::array()}}));
}

TEST_F(ImportersTest, RelativePathsResolveOnlyInsideTheCollectionsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder's absolute form, so the expected results built from it match CheckPath's output.
    const std::string root = RealPath(dir.path().toStdString());
    const std::string folder = root + "/scenes";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/media")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/scenes2")));
    WriteText(folder + "/media/intro.png", "png");
    WriteText(root + "/outside.png", "png");
    WriteText(root + "/scenes2/x.png", "png");
    // "up" is a link inside the folder that points back to its parent. The case "./up/outside.png"
    // still counts as inside, because the path is judged as text.
    ASSERT_TRUE(QFile::link(QString::fromStdString(root), QString::fromStdString(folder + "/up")));

    // Resolved as text, whatever is on the disk: a file that is not there
    // is named where it would be, and a link in the folder is taken as a
    // folder in it. A path that leads outside (through "..", or to the
    // folder itself) gives nothing.
    struct Case {
        // The path as written in a collection, taken relative to the folder.
        const char *path;
        const char *expected; // under the folder; null for nothing
    } cases[] = {
        {"./media/intro.png", "/media/intro.png"},
        {"./media/../media/intro.png", "/media/intro.png"},
        {"./media/missing.png", "/media/missing.png"},
        {"media//intro.png", "/media/intro.png"},
        {"./up/outside.png", "/up/outside.png"},
        {"./media", "/media"},
        {"./../outside.png", nullptr},
        {"./../scenes2/x.png", nullptr},
        {"./media/../../outside.png", nullptr},
        {"./", nullptr},
        {".", nullptr},
    };
    // The same in a folder that holds nothing, and in one that is not there.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/empty")));
    // Identical answers for a real folder, an empty one and one that does not exist, so nothing on
    // the disk decides the result. "./../scenes2/x.png" is refused even though "scenes2" begins
    // with the text "scenes", so sharing the folder's leading text is not enough.
    for (const std::string &base : {folder, root + "/empty", root + "/nowhere/scenes"}) {
        SCOPED_TRACE(base);
        for (const Case &c : cases)
            EXPECT_EQ(CheckPath(c.path, base), c.expected ? base + c.expected : std::string()) << c.path;
    }
}

TEST_F(ImportersTest, ImportedPathsAreRewrittenAtEveryDepth)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = RealPath(dir.path().toStdString());
    const std::string folder = root + "/show";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/media")));
    WriteText(folder + "/media/intro.png", "png");
    WriteText(root + "/outside.png", "png");
    // The copy sits in the folder, so its relative paths resolve against that folder.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(DataPath("studio_collection.json")),
                            QString::fromStdString(folder + "/collection.json")));

    StudioImporter importer;
    json out;
    std::string name;
    // Captures the log from here, so the message about the path leading outside is kept.
    vyn_test::LogCapture log;
    // Reached through a relative path with "..", as a dropped file may be.
    std::string path = folder + "/media/../collection.json";
    // The ".." is collapsed before use: the folder used is "folder", not "folder/media/..". The
    // checks at 829 confirm the same for ImportFolder.
    ASSERT_EQ(importer.ImportScenes(path, name, out), Ok);

    // A path that leads outside the folder is left out, and the import's
    // log says so.
    const json &image = out["sources"][4];
    // The fifth source of the data collection; its file setting now names the file in the folder.
    EXPECT_EQ(image["settings"]["file"], folder + "/media/intro.png");
    EXPECT_FALSE(image["settings"].contains("other")) << image["settings"].dump();
    EXPECT_TRUE(log.Contains("Import Scene Collection: the path './../outside.png' leads outside '" + folder +
                             "', the folder of the imported file; it is left out"));
    const json &filter = image["filters"][0]["settings"];
    EXPECT_EQ(filter["image_path"], folder + "/media/intro.png");
    // "up" and "bare" are not keys taken as files and carry no "./", so their texts stay as they
    // are even though "up" would lead outside.
    EXPECT_EQ(filter["up"], "../x.png");
    EXPECT_EQ(filter["bare"], "x.png");

    // In a bare array, "./" texts are rewritten at every depth and under any key, even when the
    // file is missing ("./gone"). "./../x" is removed, so the list shrinks from five entries to
    // four; numbers are kept.
    json list = json::parse(R"(["./media/intro.png", ["./media/intro.png", 3], {"k": "./gone"}, "./../x", 4])");
    TranslatePaths(list, folder);
    EXPECT_EQ(
        list,
        json({folder + "/media/intro.png", json({folder + "/media/intro.png", 3}), {{"k", folder + "/gone"}}, 4}));

    // A setting that keeps a file, or a list of files, has its relative
    // paths made absolute in the folder as well, "./" or not, whether they
    // name something there or not; other texts keep theirs, and an entry of
    // a list whose file leads outside goes with it.
    const char *settingsText = R"({"file": "media/intro.png", "image_path": "missing.png",
        "local_file": "https://example.com/media/intro.png", "path": "../outside.png",
        "text": "media/intro.png", "text_file": "media",
        "files": [{"value": "media/intro.png", "hidden": false}, "media/intro.png", {"other": "media/intro.png"},
                  {"value": "../outside.png", "hidden": true}, "../outside.png"],
        "playlist": [{"value": "media/../media/intro.png"}]})";
    // Expected changes, traced from the input. "path" leads outside, so the member is erased, not
    // blanked. "text_file": "media" becomes the folder's media path. The URL and "text" stay. In
    // "files", both entries leading outside go, and {"other": ...} stays. The playlist value
    // collapses "media/../media".
    json settings = json::parse(settingsText);
    TranslatePaths(settings, folder);
    json expected = json::parse(settingsText);
    const std::string intro = folder + "/media/intro.png";
    expected["file"] = intro;
    expected["image_path"] = folder + "/missing.png";
    expected.erase("path");
    expected["text_file"] = folder + "/media";
    expected["files"] = json::array({{{"value", intro}, {"hidden", false}}, intro, {{"other", "media/intro.png"}}});
    expected["playlist"][0]["value"] = intro;
    EXPECT_EQ(settings, expected);

    // Paths of other systems' drives and home folders are no paths relative
    // to the file.
    json foreign = json::parse(R"({"file": "C:/Users/me/logo.png", "local_file": "D:\\clips\\a.mp4",
        "path": "~/logo.png", "text_file": "\\\\server\\share\\a.txt"})");
    // Kept as a copy, because TranslatePaths changes its argument in place.
    const json foreignBefore = foreign;
    TranslatePaths(foreign, folder);
    EXPECT_EQ(foreign, foreignBefore);

    // The import folder is the file's folder with ".." collapsed, the same as for a plain path.
    EXPECT_EQ(ImportFolder(folder + "/media/../collection.json"), folder);
    EXPECT_EQ(ImportFolder(folder + "/collection.json"), folder);
}
