// Streamlabs collections: recognition, names from the manifest, the search of
// the collection folder, the translation of sources, scenes, items, audio,
// hotkeys and transitions, and the whole of a sample collection.

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <util/platform.h>
#include <vyn.h>

#include "importers/importers.hpp"
#include "importers/sl_importer.hpp"
#include "importer_test_files.hpp"
#include "test_home.hpp"

using json = nlohmann::json;
using importer_test::Names;
using importer_test::WriteText;
using vyn_test::DataPath;

namespace
{
using SLImport = importer_test::RegistryTest;

// The collection of a Streamlabs root given as JSON text.
json Convert(const std::string &root, const std::string &name = "Show")
{
    // The name goes straight to attempt_import; a root that is not valid JSON makes json::parse
    // throw before any import is attempted.
    json out;
    attempt_import(json::parse(root), name, out);
    return out;
}

json Binding(const char *key, const json &control, const json &shift, const json &alt, const json &command)
{
    // Builds one binding in the shape the translation writes. The modifiers are json so a case can
    // expect null for a modifier the input left out, or a number it gave instead of a bool.
    return {{"key", key}, {"control", control}, {"shift", shift}, {"alt", alt}, {"command", command}};
}
} // namespace

TEST_F(SLImport, OnlyParsableCollectionRootsAreRecognised)
{
    // Each case pairs a file's text with whether the importer should take it. Check and
    // ImportScenes must agree on every case.
    struct Case {
        const char *file;
        const char *text;
        bool accepted;
    } cases[] = {
        {"root.json", R"({"nodeType": "RootNode", "sources": {"items": []}})", true},
        {"bare_root.json", R"({"nodeType": "RootNode"})", true},
        {"scenes_node.json", R"({"nodeType": "ScenesNode"})", false},
        {"lower_case.json", R"({"nodeType": "rootnode"})", false},
        {"no_type.json", R"({"sources": {"items": []}})", false},
        {"array.json", R"([{"nodeType": "RootNode"}])", false},
        {"null.json", "null", false},
        {"truncated.json", R"({"nodeType": "RootNode")", false},
        {"commented.json", "// collection\n{\"nodeType\": \"RootNode\"}", false},
        {"text.json", "nodeType RootNode", false},
    };

    SLImporter importer;
    // A lower-case node type, a top-level array, a comment before the object, and truncated text
    // are all refused. So the node type is matched exactly and the text must parse as strict JSON
    // whose top level is an object.
    for (const Case &c : cases) {
        WriteText(base + c.file, c.text);
        EXPECT_EQ(importer.Check(base + c.file), c.accepted) << c.file;

        json out;
        std::string name;
        // A refused file reports ParseError from ImportScenes, not just false from Check.
        EXPECT_EQ(importer.ImportScenes(base + c.file, name, out), c.accepted ? Ok : ParseError) << c.file;
        // The result stays null for a refused file and is filled for an accepted one, even a bare
        // root with no sources.
        EXPECT_EQ(out.is_null(), !c.accepted) << c.file << ": a refused file leaves the result empty";
        // The name argument is left empty here even for accepted files; the collection's name goes
        // into the result, not back into the caller's string.
        EXPECT_EQ(name, "") << "the caller's name stays as it was";
    }
    // A path with no file behind it is refused rather than raising an error.
    EXPECT_FALSE(importer.Check(base + "missing.json"));

    // A file that is a collection of this program too is detected as one.
    WriteText(base + "both.json", R"({"nodeType": "RootNode", "sources": [], "name": "N", "current_scene": ""})");
    // This text satisfies both the Streamlabs root test and the fields of this program's own
    // format. Check still accepts it, but detection names this program when both apply.
    EXPECT_TRUE(importer.Check(base + "both.json"));
    EXPECT_EQ(DetectProgram(base + "both.json"), "VYNStudio");
}

TEST_F(SLImport, CollectionsAreNamedFromTheManifestBesideThem)
{
    // Three folders cover a readable manifest, a malformed one, and none at all.
    const std::string withManifest = base + "named/";
    const std::string brokenManifest = base + "broken/";
    const std::string noManifest = base + "bare/";
    for (const std::string &folder : {withManifest, brokenManifest, noManifest})
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // The id "abc" appears twice and "def" has a number as its name. These exercise first-match
    // lookup and a name that is not a string.
    WriteText(withManifest + "manifest.json",
              R"({"collections": [{"id": "abc.old", "name": "Old"}, {"id": "abc", "name": "My Scenes"},
                                  {"id": "abc", "name": "Second"}, {"id": "def", "name": 5}]})");
    // The manifest is cut off mid-array, so it cannot be parsed.
    WriteText(brokenManifest + "manifest.json", R"({"collections": [)");

    struct Case {
        std::string path;
        std::string name;
    } cases[] = {
        {withManifest + "abc.json", "My Scenes"},
        {withManifest + "abc.old.json", "Old"},
        {withManifest + "abc", "My Scenes"},
        {withManifest + "def.json", ""},
        {withManifest + "xyz.json", "Unknown Streamlabs Import"},
        {brokenManifest + "abc.json", ""},
        {noManifest + "abc.json", "Unknown Streamlabs Import"},
    };
    // The manifest id is the file name with a trailing .json removed. So "abc.old.json" looks up
    // "abc.old" and finds "Old", and "abc" with no extension still finds "My Scenes". The first
    // entry with a matching id wins, so "Second" is never used. A non-string name or an unparsable
    // manifest gives "", while a missing manifest or an id not listed gives "Unknown Streamlabs
    // Import".
    SLImporter importer;
    for (const Case &c : cases)
        EXPECT_EQ(importer.Name(c.path), c.name) << c.path;

    // The manifest's name, or the fallback when it gives none.
    WriteText(withManifest + "abc.json", R"({"nodeType": "RootNode"})");
    // Only the files are written here; the manifest from above still names them.
    WriteText(withManifest + "def.json", R"({"nodeType": "RootNode"})");
    json out;
    std::string name;
    // With an empty caller name, the manifest's "My Scenes" becomes the collection name.
    ASSERT_EQ(importer.ImportScenes(withManifest + "abc.json", name, out), Ok);
    EXPECT_EQ(out["name"], "My Scenes");
    // For def.json, Name gives "", and the import then falls back to "Streamlabs Import". That
    // fallback differs from the "Unknown Streamlabs Import" that Name returns for an unlisted id.
    ASSERT_EQ(importer.ImportScenes(withManifest + "def.json", name, out), Ok);
    EXPECT_EQ(out["name"], "Streamlabs Import");
    // A non-empty caller name takes precedence over the manifest's name.
    name = "Given";
    ASSERT_EQ(importer.ImportScenes(withManifest + "abc.json", name, out), Ok);
    EXPECT_EQ(out["name"], "Given");
}

TEST_F(SLImport, TheSearchListsTheCollectionFilesOfTheConfigurationFolder)
{
    char folder[512];
    // os_get_config_path returns the length it wrote, so a result above zero means the folder path
    // fit in the 512-byte buffer.
    ASSERT_GT(os_get_config_path(folder, sizeof(folder), "slvyn-client/SceneCollections/"), 0);
    SLImporter importer;
    // The folder has not been created yet, so the search must cope with its absence and return
    // nothing.
    EXPECT_TRUE(importer.FindFiles().empty()) << "no folder, no files";

    std::string path = folder;
    // "c.json" is made as a directory, so a folder whose name ends in .json must not be listed as
    // a collection.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path + "c.json")));
    // Of these, only a.json and b.json should be found. The manifest, a name starting with a dot,
    // another extension, and an upper-case extension are all passed over, even though each holds a
    // valid root.
    for (const char *file : {"a.json", "b.json", "manifest.json", ".hidden.json", "notes.txt", "upper.JSON"})
        WriteText(path + file, R"({"nodeType": "RootNode"})");

    std::vector<std::string> found = importer.FindFiles();
    // Sorted first, since the listing order of the folder is not fixed.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{path + "a.json", path + "b.json"}));
    // The registry-wide search finds the same two files, so no other importer reports anything
    // from this test home.
    EXPECT_EQ(ImportersFindFiles().size(), 2u) << "the registry's search includes them";
    // The folder is removed again so its files do not reach later searches of the configuration
    // path.
    QDir(QString::fromStdString(path)).removeRecursively();
}

TEST_F(SLImport, KeyCodesBecomeTheEnginesKeyNames)
{
    struct Case {
        const char *key;
        const char *name;
    } cases[] = {
        {"KeyA", "VYN_KEY_A"},
        {"KeyM", "VYN_KEY_M"},
        {"Digit7", "VYN_KEY_7"},
        {"Numpad0", "VYN_KEY_NUM0"},
        {"Numpad5", "VYN_KEY_NUM5"},
        {"NumpadAdd", "VYN_KEY_NUMPLUS"},
        {"NumpadSubtract", "VYN_KEY_NUMMINUS"},
        {"NumpadDecimal", "VYN_KEY_NUMPERIOD"},
        {"NumpadDivide", "VYN_KEY_NUMSLASH"},
        {"NumpadMultiply", "VYN_KEY_NUMASTERISK"},
        {"NumpadEnter", ""},
        {"F1", "VYN_KEY_F1"},
        {"F9", "VYN_KEY_F9"},
        {"F12", "VYN_KEY_F12"},
        {"F13", "VYN_KEY_F13"},
        {"F100", ""},
        {"Backquote", "VYN_KEY_ASCIITILDE"},
        {"Backspace", "VYN_KEY_BACKSPACE"},
        {"Tab", "VYN_KEY_TAB"},
        {"Space", "VYN_KEY_SPACE"},
        {"Period", "VYN_KEY_PERIOD"},
        {"Slash", "VYN_KEY_SLASH"},
        {"Backslash", "VYN_KEY_BACKSLASH"},
        {"Minus", "VYN_KEY_MINUS"},
        {"Comma", "VYN_KEY_COMMA"},
        {"Plus", "VYN_KEY_PLUS"},
        {"Quote", "VYN_KEY_APOSTROPHE"},
        {"Semicolon", "VYN_KEY_SEMICOLON"},
        {"Enter", "VYN_KEY_RETURN"},
        {"CapsLock", "VYN_KEY_CAPSLOCK"},
        {"NumLock", "VYN_KEY_NUMLOCK"},
        {"ScrollLock", "VYN_KEY_SCROLLLOCK"},
        {"Pause", "VYN_KEY_PAUSE"},
        {"Insert", "VYN_KEY_INSERT"},
        {"Home", "VYN_KEY_HOME"},
        {"End", "VYN_KEY_END"},
        {"Escape", "VYN_KEY_ESCAPE"},
        {"Delete", "VYN_KEY_DELETE"},
        {"ArrowUp", "VYN_KEY_UP"},
        {"ArrowDown", "VYN_KEY_DOWN"},
        {"ArrowLeft", "VYN_KEY_LEFT"},
        {"ArrowRight", "VYN_KEY_RIGHT"},
        {"PageUp", "VYN_KEY_PAGEUP"},
        {"PageDown", "VYN_KEY_PAGEDOWN"},
        {"BracketLeft", "VYN_KEY_BRACKETLEFT"},
        {"BracketRight", "VYN_KEY_BRACKETRIGHT"},
        {"MediaPlayPause", ""},
        {"arrowup", ""},
        {"", ""},
    };
    // Matching is exact and case-sensitive, so "arrowup" maps to nothing. Unknown codes such as
    // NumpadEnter, F100, MediaPlayPause and the empty string all give "". Function keys are
    // accepted up to at least F13. Backquote maps to the tilde key, not a backquote key.
    for (const Case &c : cases)
        EXPECT_EQ(TranslateSLKey(c.key), c.name) << c.key;
}

TEST_F(SLImport, HotkeyListsBecomeHotkeyNamesWithBindings)
{
    struct Case {
        const char *action;
        const char *item;
        const char *name;
    } cases[] = {
        {"TOGGLE_SOURCE_VISIBILITY_SHOW", "Camera", "libvyn.show_scene_item.Camera"},
        {"TOGGLE_SOURCE_VISIBILITY_HIDE", "Camera", "libvyn.hide_scene_item.Camera"},
        {"TOGGLE_SOURCE_VISIBILITY_HIDE", "", "libvyn.hide_scene_item."},
        {"SWITCH_TO_SCENE", "Camera", "VYNBasic.SelectScene"},
        {"TOGGLE_MUTE", "", "libvyn.mute"},
        {"TOGGLE_UNMUTE", "", "libvyn.unmute"},
        {"PUSH_TO_MUTE", "", "libvyn.push-to-mute"},
        {"PUSH_TO_TALK", "", "libvyn.push-to-talk"},
        {"GAME_CAPTURE_HOTKEY_START", "", "hotkey_start"},
        {"GAME_CAPTURE_HOTKEY_STOP", "", "hotkey_stop"},
        {"toggle_mute", "", ""},
        {"START_STREAMING", "", ""},
    };
    for (const Case &c : cases) {
        json hotkeys = json::object();
        // Every case uses the same single binding of KeyM with only ctrl pressed, so only the
        // hotkey name varies.
        json list = json::array(
            {{{"actionName", c.action},
              {"bindings",
               json::array({{{"key", "KeyM"},
                             {"modifiers", {{"ctrl", true}, {"shift", false}, {"alt", false}, {"meta", false}}}}})}}});
        // The item name is appended only for the show and hide scene-item actions; SWITCH_TO_SCENE
        // ignores it. A hide action with an empty item still ends in a dot.
        get_hotkey_bindings(hotkeys, list, c.item);
        // An unknown or lower-case action is not dropped. Its bindings land under the empty name,
        // so a result with exactly one entry is expected in every case. The meta modifier is
        // written as "command".
        EXPECT_EQ(hotkeys, json({{c.name, json::array({Binding("VYN_KEY_M", true, false, false, false)})}}))
            << c.action;
    }

    // A later hotkey of a name replaces the bindings an earlier one put
    // there; missing modifiers and unknown keys are kept as such.
    json hotkeys = {{"libvyn.mute", json::array({Binding("VYN_KEY_A", true, true, true, true)})}};
    // The third entry has the same action as the first and replaces both its bindings and the ones
    // already in the map. An action with an empty bindings list still adds an empty array.
    get_hotkey_bindings(hotkeys, json::parse(R"([
        {"actionName": "TOGGLE_MUTE", "bindings": [{"key": "KeyB", "modifiers": {"shift": true}}]},
        {"actionName": "TOGGLE_UNMUTE", "bindings": []},
        {"actionName": "TOGGLE_MUTE", "bindings": [{"key": "MediaStop"}, {"key": "Digit2", "modifiers": {"meta": 1}}]}
    ])"),
                        "");
    // MediaStop becomes an empty key and is kept. Modifiers absent from the input become null. The
    // meta value 1 is copied as 1, not turned into a bool.
    EXPECT_EQ(hotkeys, json({{"libvyn.mute", json::array({Binding("", nullptr, nullptr, nullptr, nullptr),
                                                          Binding("VYN_KEY_2", nullptr, nullptr, nullptr, 1)})},
                             {"libvyn.unmute", json::array()}}));

    json untouched = json::object();
    // An object is passed where an array of hotkeys belongs.
    get_hotkey_bindings(untouched, json::object({{"actionName", "TOGGLE_MUTE"}}), "");
    EXPECT_EQ(untouched, json::object()) << "a list that is not an array adds nothing";
}

TEST_F(SLImport, SourcesAndScenesShareOneNameSpaceAndItemsShowFinalNames)
{
    // Sources Mic, Mic, A, A(1), A and scenes named "", "Mic" and "Mic" are all named from one
    // pool. Scenes are named after all the sources.
    json out = Convert(R"json({"nodeType": "RootNode",
        "sources": {"items": [{"id": "1", "name": "Mic"}, {"id": "2", "name": "Mic"}, {"id": "3", "name": "A"},
                              {"id": "4", "name": "A(1)"}, {"id": "5", "name": "A"}]},
        "scenes": {"items": [
            {"id": "s1", "name": "", "sceneItems": {"items": [{"sourceId": "s3"}, {"sourceId": "s2"}, {"sourceId": "2"},
                                                              {"sourceId": "nothing"}, {"sourceId": "s1"}]}},
            {"id": "s2", "name": "Mic", "sceneItems": {"items": [{"sourceId": "s1"}]}},
            {"id": "s3", "name": "Mic"}]}})json");

    // Tracing the pool: the sources give Mic, Mic(1), A, the literal A(1), and then A(2), skipping
    // the taken A(1). The scenes then give "Scene" for the empty name, Mic(2), and Mic(3). Scenes
    // follow the sources in the output list.
    EXPECT_EQ(Names(out["sources"]),
              (std::vector<std::string>{"Mic", "Mic(1)", "A", "A(1)", "A(2)", "Scene", "Mic(2)", "Mic(3)"}))
        << "a scene without a name is named after its type";
    // Scene s1 refers to s3, s2, source "2", an unknown id, and itself. These resolve to Mic(3),
    // Mic(2), Mic(1), an empty name, and "Scene". So an item whose id matches nothing is kept with
    // an empty name, not dropped.
    EXPECT_EQ(Names(out["sources"][5]["settings"]["items"]),
              (std::vector<std::string>{"Mic(3)", "Mic(2)", "Mic(1)", "", "Scene"}))
        << "a later scene is named as it finally is, not as it would be when the item is read";
    EXPECT_EQ(Names(out["sources"][6]["settings"]["items"]), (std::vector<std::string>{"Scene"}));
    // A scene with no sceneItems still gets an empty item list and an id_counter of 0.
    EXPECT_EQ(out["sources"][7]["settings"], json::parse(R"({"items": [], "id_counter": 0})"));
    // s1 is skipped because its input name is empty. The current scene is s2's final name, not its
    // input name "Mic".
    EXPECT_EQ(out["current_scene"], "Mic(2)") << "the first scene with a name";
    EXPECT_EQ(out["current_program_scene"], "Mic(2)");
    // A root with no transitions gives an empty list and no current transition.
    EXPECT_EQ(out["current_transition"], "");
    EXPECT_EQ(out["transitions"], json::array());

    // With an empty caller name and no manifest beside the data, the collection takes the
    // "Streamlabs Import" fallback. Every list comes out empty.
    json empty = Convert(R"({"nodeType": "RootNode"})", "");
    EXPECT_EQ(empty, json::parse(R"({"sources": [], "transitions": [], "current_scene": "",
        "current_program_scene": "", "current_transition": "", "name": "Streamlabs Import"})"));
}

// Each name is the first free one of N, N(1), N(2) ... at the moment its
// record is made: names taken literally, or as variants of other names,
// are skipped however the collisions interleave.
TEST_F(SLImport, CollidingNamesTakeTheFirstFreeVariantInInputOrder)
{
    // Each case lists the input source names in order with their expected final names.
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    } cases[] = {
        {{"A", "A", "A", "A"}, {"A", "A(1)", "A(2)", "A(3)"}},
        {{"A(2)", "A", "A", "A", "A"}, {"A(2)", "A", "A(1)", "A(3)", "A(4)"}},
        {{"A", "A", "A(2)", "A"}, {"A", "A(1)", "A(2)", "A(3)"}},
        {{"A", "A(1)", "A", "A(1)", "A"}, {"A", "A(1)", "A(2)", "A(1)(1)", "A(3)"}},
        {{"A", "A", "A(1)", "A(1)", "A(1)(1)"}, {"A", "A(1)", "A(1)(1)", "A(1)(2)", "A(1)(1)(1)"}},
        {{"B", "b", "B ", " B", "B\t"}, {"B", "b", "B ", " B", "B\t"}},
    };
    // Case 2: the literal A(2) is taken first, so the fourth A skips it and becomes A(3). Case 4:
    // a second A(1) collides, so it becomes a variant of itself, A(1)(1). Case 6: names differing
    // in case or whitespace never collide.
    for (const Case &c : cases) {
        json sources = json::array();
        for (size_t i = 0; i < c.names.size(); i++)
            sources.push_back({{"id", std::to_string(i)}, {"name", c.names[i]}});
        // A scene of the last name takes the next variant after the sources.
        json root = {{"nodeType", "RootNode"},
                     {"sources", {{"items", sources}}},
                     {"scenes", {{"items", json::array({{{"id", "s"}, {"name", c.names.back()}}})}}}};
        // This root is built directly rather than as text, so no parse step runs before
        // attempt_import.
        json out;
        attempt_import(root, "Show", out);
        std::vector<std::string> names = Names(out["sources"]);
        // One name more than the sources is expected, for the scene.
        ASSERT_EQ(names.size(), c.expected.size() + 1) << c.expected.front();
        // The scene's name is dropped; the single-case check at the end of this test covers it.
        names.pop_back();
        EXPECT_EQ(names, c.expected);
    }

    // After A, A(1) and the literal A(2), a scene named A skips every variant taken so far and
    // lands on A(3).
    json out = Convert(R"json({"nodeType": "RootNode",
        "sources": {"items": [{"id": "1", "name": "A"}, {"id": "2", "name": "A"}, {"id": "3", "name": "A(2)"}]},
        "scenes": {"items": [{"id": "s", "name": "A"}]}})json");
    EXPECT_EQ(Names(out["sources"]), (std::vector<std::string>{"A", "A(1)", "A(2)", "A(3)"}));

    // Sources without a name are named after their type, which a source
    // without one gets too.
    json unnamed = Convert(R"json({"nodeType": "RootNode",
        "sources": {"items": [{"id": "1", "name": "", "type": "image_source"}, {"id": "2", "name": ""},
                              {"id": "3", "name": "", "type": "image_source"}, {"id": "4", "name": "(1)"}]}})json");
    // Copied into a string so the vector comparison below compares text, not pointers.
    const std::string unknown = ImportUnknownKind;
    // Empty names fall back to the type, which then collides like any other name: the second
    // image_source becomes image_source(1). A source with neither name nor type takes
    // ImportUnknownKind. A name that only looks like a variant, "(1)", is kept as given.
    EXPECT_EQ(Names(unnamed["sources"]), (std::vector<std::string>{"image_source", unknown, "image_source(1)", "(1)"}));
    // The same fallback also becomes that source's id.
    EXPECT_EQ(unnamed["sources"][1]["id"], unknown);
}

TEST_F(SLImport, ScreenCapturesBecomeTheKindTheyCapture)
{
    // These five keys come out as null in every case. That removes the capture list, the window
    // line and the placeholders from the settings whichever kind is chosen.
    const json nulls = {{"auto_capture_rules_path", nullptr},
                        {"auto_placeholder_image", nullptr},
                        {"auto_placeholder_message", nullptr},
                        {"capture_source_list", nullptr},
                        {"capture_window_line", nullptr}};
    struct Case {
        const char *list;
        const char *id;
        // The list's text before the first colon picks the kind. For monitors, the text after it
        // becomes the monitor number: "monitor" with no colon gives an empty monitor. A window
        // takes its cursor flag from capture_cursor, and its window from capture_window_line. Game
        // and region lists, and an empty list, keep capture_cursor.
        json added;
    } cases[] = {
        {"monitor:2", "monitor_capture", {{"monitor", "2"}, {"capture_cursor", true}}},
        {"monitor", "monitor_capture", {{"monitor", ""}, {"capture_cursor", true}}},
        {"window:77:x",
         "window_capture",
         {{"cursor", true}, {"window", "Title:Class:app.exe"}, {"capture_cursor", nullptr}}},
        {"game:1", "game_capture", {{"capture_cursor", true}}},
        {"region:0", "screen_capture", {{"capture_cursor", true}}},
        {"", "screen_capture", {{"capture_cursor", true}}},
    };
    for (const Case &c : cases) {
        json source = {{"id", "x"},
                       {"type", "screen_capture"},
                       {"name", "Screen"},
                       {"settings",
                        {{"capture_source_list", c.list},
                         {"capture_cursor", true},
                         {"capture_window_line", "Title:Class:app.exe"},
                         {"auto_placeholder_image", "x.png"}}}};
        json out;
        // The root has no nodeType. The import itself does not require the marker that Check looks
        // for.
        attempt_import({{"sources", {{"items", json::array({source})}}}}, "Show", out);

        json expected = nulls;
        // The added keys overwrite the nulls, so the window case can expect capture_cursor to be
        // null while cursor holds the old value.
        expected.update(c.added);
        EXPECT_EQ(out["sources"][0]["id"], c.id) << c.list;
        EXPECT_EQ(out["sources"][0]["settings"], expected) << c.list;
    }
}

TEST_F(SLImport, AudioSettingsKeepFullVolumeAndLongSyncOffsets)
{
    struct Case {
        const char *source;
        double volume;
        int64_t sync;
    } cases[] = {
        {R"({"syncOffset": {"sec": 1, "nsec": 500000000}, "volume": 0.25})", 0.25, 1500000000},
        {R"({"syncOffset": {"sec": 3, "nsec": 0}})", 1.0, 3000000000},
        {R"({"syncOffset": {"sec": -2, "nsec": -5}, "volume": 0})", 0.0, -2000000005},
        {R"({"syncOffset": {"sec": 0.5}, "volume": "loud"})", 1.0, 500000000},
        {R"({"syncOffset": {"sec": 1e12}})", 1.0, INT64_MAX},
        {R"({"syncOffset": {"sec": -1e12}})", 1.0, INT64_MIN},
        {R"({})", 1.0, 0},
    };
    for (const Case &c : cases) {
        json source = json::parse(c.source);
        json out;
        attempt_import({{"sources", {{"items", json::array({source})}}}}, "Show", out);
        // A volume that is missing or not a number becomes 1.0, while an explicit 0 is kept.
        EXPECT_EQ(out["sources"][0]["volume"], c.volume) << c.source;
        EXPECT_EQ(out["sources"][0]["sync"], c.sync) << c.source;
        // None of these inputs give mute or monitoring, so both take their defaults.
        EXPECT_EQ(out["sources"][0]["muted"], false) << c.source;
        EXPECT_EQ(out["sources"][0]["monitoring_type"], 0) << c.source;
    }
}

TEST_F(SLImport, TheSampleCollectionImportsWhole)
{
    const std::string path = DataPath("sl_show.json");
    // Detection and naming run through the registry, not a direct importer.
    EXPECT_EQ(DetectProgram(path), "Streamlabs");
    EXPECT_EQ(GetSCName(path, "Streamlabs"), "Friday Stream");

    json out;
    std::string name;
    // The registry import leaves the caller's name empty, as the direct import does above.
    ASSERT_EQ(ImportSC(path, name, out), Ok);
    EXPECT_EQ(name, "") << "the manifest names the collection, not the caller's string";

    char media[512];
    // os_get_abs_path returns the length it wrote. The media file's relative location is made
    // absolute, as the import does for local_file.
    ASSERT_GT(os_get_abs_path(DataPath("media/intro.png").c_str(), media, sizeof(media)), 0u);
    // Several expectations need care. The screen source named Mic collides with the microphone and
    // becomes Mic(1). Only the audio input carries a versioned_id. The guests scene is shown with
    // its final name Extra(1) in Main's items. Main's third item refers to no known source and
    // keeps an empty name. Each id_counter equals its scene's item count.
    json expected = json::parse(R"json({
        "name": "Friday Stream",
        "current_scene": "Main",
        "current_program_scene": "Main",
        "current_transition": "Slow Fade",
        "transitions": [
            {"id": "cut_transition", "name": "Cut", "settings": {}, "duration": 0},
            {"id": "fade_transition", "name": "Slow Fade", "settings": {"curve": 1}, "duration": 700}
        ],
        "sources": [
            {"id": "ffmpeg_source", "sl_id": "ffmpeg_intro", "name": "Intro",
             "settings": {"local_file": "MEDIA", "is_local_file": true},
             "filters": [{"name": "Grade", "type": "color_filter", "settings": {"gamma": 0.5}, "enabled": true,
                          "id": "color_filter"}],
             "hotkeys": {"libvyn.mute": [{"key": "VYN_KEY_M", "control": true, "shift": false, "alt": false,
                                          "command": false}]},
             "volume": 0.5, "muted": true, "sync": 1500000000, "monitoring_type": 1},
            {"id": "coreaudio_input_capture", "versioned_id": "coreaudio_input_capture", "sl_id": "mic_main",
             "name": "Mic", "settings": {"device_id": "default"}, "filters": [],
             "hotkeys": {"libvyn.push-to-talk": [{"key": "VYN_KEY_F13", "control": null, "shift": null, "alt": true,
                                                  "command": null}]},
             "volume": 1.0, "muted": false, "sync": 3000000000, "monitoring_type": 0},
            {"id": "monitor_capture", "sl_id": "screen_monitor", "name": "Mic(1)",
             "settings": {"monitor": "2", "capture_cursor": true, "show_cursor": true, "capture_source_list": null,
                          "capture_window_line": null, "auto_capture_rules_path": null,
                          "auto_placeholder_image": null, "auto_placeholder_message": null},
             "filters": [], "hotkeys": {}, "volume": 1.0, "muted": false, "sync": 0, "monitoring_type": 0},
            {"id": "window_capture", "sl_id": "screen_window", "name": "Game Window",
             "settings": {"cursor": false, "window": "Game:GameClass:game.exe", "capture_cursor": null,
                          "capture_source_list": null, "capture_window_line": null,
                          "auto_capture_rules_path": null, "auto_placeholder_image": null,
                          "auto_placeholder_message": null},
             "filters": [], "hotkeys": {}, "volume": 1, "muted": false, "sync": 0, "monitoring_type": 0},
            {"id": "scene", "sl_id": "scene_main", "name": "Main", "filters": [], "volume": 1.0,
             "private_settings": {},
             "hotkeys": {
                "VYNBasic.SelectScene": [{"key": "VYN_KEY_1", "control": false, "shift": true, "alt": false,
                                          "command": false}],
                "libvyn.hide_scene_item.Intro": [{"key": "VYN_KEY_NUM5", "control": false, "shift": false,
                                                  "alt": false, "command": true}]},
             "settings": {"id_counter": 3, "items": [
                {"name": "Intro", "id": 0, "pos": {"x": 10, "y": 20}, "scale": {"x": 0.5, "y": 0.5}, "rot": 90,
                 "visible": true, "crop_top": 1, "crop_bottom": 2, "crop_left": 3, "crop_right": 4},
                {"name": "Extra(1)", "id": 1, "pos": {"x": 0, "y": 0}, "scale": {"x": 1, "y": 1}, "rot": 0,
                 "visible": false, "crop_top": 0, "crop_bottom": 0, "crop_left": 0, "crop_right": 0},
                {"name": "", "id": 2, "pos": {"x": 5, "y": 5}, "scale": {"x": 1, "y": 1}, "rot": 0,
                 "visible": true, "crop_top": 0, "crop_bottom": 0, "crop_left": 0, "crop_right": 0}]}},
            {"id": "scene", "sl_id": "scene_extra", "name": "Extra", "filters": [], "hotkeys": {}, "volume": 1.0,
             "private_settings": {},
             "settings": {"id_counter": 2, "items": [
                {"name": "Mic", "id": 0, "pos": {"x": 0, "y": 0}, "scale": {"x": 1, "y": 1}, "rot": 0,
                 "visible": true, "crop_top": 0, "crop_bottom": 0, "crop_left": 0, "crop_right": 0},
                {"name": "Game Window", "id": 1, "pos": {"x": 100, "y": 50}, "scale": {"x": 2, "y": 2}, "rot": 0,
                 "visible": true, "crop_top": 0, "crop_bottom": 0, "crop_left": 0, "crop_right": 0}]}},
            {"id": "scene", "sl_id": "scene_guests", "name": "Extra(1)", "filters": [], "hotkeys": {},
             "volume": 1.0, "private_settings": {},
             "settings": {"id_counter": 1, "items": [
                {"name": "Mic(1)", "id": 0, "pos": {"x": 0, "y": 0}, "scale": {"x": 1, "y": 1}, "rot": 0,
                 "visible": true, "crop_top": 0, "crop_bottom": 0, "crop_left": 0, "crop_right": 0}]}}
        ]})json");
    // The absolute media path depends on where the data lives, so it is set after parsing rather
    // than written into the text.
    expected["sources"][0]["settings"]["local_file"] = media;
    // On failure, the whole result is printed with two-space indents to show where it differs.
    EXPECT_EQ(out, expected) << out.dump(2);
}
