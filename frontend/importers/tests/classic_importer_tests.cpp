// The predecessor's scene files: the lenient reader of the indented text and
// the translation of its tree into this program's collection object.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

#include <util/platform.h>
#include <vyn.h>

#include "importers/classic_importer.hpp"
#include "importers/importers.hpp"
#include "importer_test_files.hpp"
#include "test_home.hpp"

using json = nlohmann::json;
using importer_test::WriteText;
using vyn_test::DataPath;

namespace
{
// Joins lines with the predecessor's line ends.
std::string Text(const std::vector<std::string> &lines, const std::string &end = "\r\n")
{
    // Each line gets the end appended, the last one included, so Text({"a", "b"}) is "a\r\nb\r\n".
    // The reader tests below rely on that final line end, because text after the last line end is
    // not read.
    std::string text;
    for (const std::string &line : lines)
        text += line + end;
    return text;
}

// The data block of the only source of the only scene, with one value line.
json ReadValue(const std::string &value)
{
    // The value line sits directly in source A's block, so it lands as member "v" of that source's
    // object, beside its class and name. "N" is only the name the tree is given.
    json tree =
        ReadClassicConfig(Text({"scenes : {", "  S : {", "    class : Scene", "    sources : {", "      A : {",
                                "        class : TextSource", "        v : " + value, "      }", "    }", "  }", "}"}),
                          "N");
    return tree["scenes"][0]["sources"][0]["v"];
}

json Source(const char *sourceClass, const json &data, const char *name = "S")
{
    // One entry of the reader's tree as translate_sc takes it. The class picks the translation and
    // data holds that class's settings. The name defaults to "S", which the class tests check
    // comes through unchanged.
    return json{{"class", sourceClass}, {"name", name}, {"data", data}};
}

// The collection of one scene holding the given sources.
json TranslateScene(const json &sources, const json &globals = nullptr)
{
    json tree = {{"name", "Show"}, {"scenes", json::array({{{"name", "Scene"}, {"sources", sources}}})}};
    // Without globals the tree has no "globals" member at all, rather than an empty list.
    if (!globals.is_null())
        tree["globals"] = globals;
    json out;
    translate_sc(tree, out);
    return out;
}

json TranslateOne(const json &source)
{
    // A scene's record follows the records of its sources. With one source, index 0 is that source
    // and index 1 the scene, as the broken browser case reads it.
    return TranslateScene(json::array({source}))["sources"][0];
}
} // namespace

TEST(ClassicReader, ValuesAreNumbersOrTextsByTheirFirstCharacter)
{
    // A value whose first character is a digit, a minus or a point is a number. Its leading
    // numerals are read and the rest ignored ("3 apples" gives 3), and an empty value gives 0.
    // Integers wrap to 32 signed bits, so 4294967295 gives -1. Anything else is text: each doubled
    // backslash becomes a slash and surrounding quotes are removed, so a lone quote leaves the
    // empty text.
    struct Case {
        std::string value;
        json expected;
    } cases[] = {
        {"12", 12},
        {"-3", -3},
        {"1.5", 1.5},
        {".5", 0.5},
        {"", 0},
        {"1a", 1},
        {"3 apples", 3},
        {"4278190080", (int32_t)0xFF000000},
        {"4294967295", -1},
        {"C:\\\\media\\\\clip.mp4", "C:/media/clip.mp4"},
        {"\\\\server\\\\share", "/server/share"},
        {"/usr/x", "/usr/x"},
        {"\"quoted text\"", "quoted text"},
        {"\"", ""},
        {"Plain words", "Plain words"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadValue(c.value), c.expected) << c.value;
}

TEST(ClassicReader, BlocksBuildTheTreeWithThePredecessorsQuirks)
{
    json tree = ReadClassicConfig(Text({
                                      "scenes : {",
                                      "  First : {",
                                      "    sources : {",
                                      "      Lost : {",
                                      "      }",
                                      "    }",
                                      "  }",
                                      "  Second : {",
                                      "    class : Scene",
                                      "    name : Other",
                                      "    sources : {",
                                      "      Slides : {",
                                      "        data : {",
                                      "          dropped : 1",
                                      "        }",
                                      "        class : BitmapTransitionSource",
                                      "        data : {",
                                      "          bitmap : a",
                                      "          bitmap : b",
                                      "          bitmap : c",
                                      "          single : a",
                                      "          mixed : a",
                                      "          mixed : 5",
                                      "          other : 5",
                                      "          other : x",
                                      "        }",
                                      "        no colon here",
                                      "      }",
                                      "    }",
                                      "  }",
                                      "}",
                                      "global sources : {",
                                      "}",
                                  }),
                                  "Show");

    // The second argument becomes the tree's name. The "global sources" block, even when empty,
    // becomes "globals".
    EXPECT_EQ(tree["name"], "Show");
    EXPECT_EQ(tree["globals"], json::array());
    ASSERT_EQ(tree["scenes"].size(), 2u);
    // The first member of First opens a block, so its sources list and the source Lost inside it
    // are both gone.
    EXPECT_EQ(tree["scenes"][0], json({{"name", "First"}})) << "a list that opens its block is dropped";

    const json &second = tree["scenes"][1];
    EXPECT_EQ(second["name"], "Second") << "the entry's header names it";
    // The line "no colon here" inside the source's block is passed over, and Slides keeps its
    // class and data. An entry line without ":" directly in a list behaves differently: it empties
    // the whole list, as the next test shows.
    const json &slides = second["sources"][0];
    EXPECT_EQ(slides["class"], "BitmapTransitionSource");
    EXPECT_EQ(slides["name"], "Slides");
    const json &data = slides["data"];
    EXPECT_FALSE(data.contains("dropped")) << "a block that opens its object is dropped";
    // Repeated text values of one key gather into a list of objects under "value". A number
    // replaces whatever the key held ("mixed"). A text after a number starts the list anew without
    // the number ("other").
    EXPECT_EQ(data["bitmap"], json::parse(R"([{"value": "a"}, {"value": "b"}, {"value": "c"}])"));
    EXPECT_EQ(data["single"], "a");
    EXPECT_EQ(data["mixed"], 5);
    EXPECT_EQ(data["other"], json::parse(R"([{"value": "x"}])"));
}

TEST(ClassicReader, LineEndsBlankLinesAndBrokenListsEndReadingAsThePredecessorDid)
{
    // Line feeds alone are line ends too; text after the last one is unread.
    json tree =
        ReadClassicConfig(Text({"scenes : {", "  A : {", "    class : Scene", "  }", "}"}, "\n") + "B : {", "N");
    // The first scene is complete because its lines were all ended. The trailing "B : {" has no
    // line end and adds nothing.
    EXPECT_EQ(tree["scenes"], json::parse(R"([{"class": "Scene", "name": "A"}])"));

    // A second scenes list replaces the first.
    tree = ReadClassicConfig(Text({"scenes : {", "  A : {", "  }", "}", "scenes : {", "  B : {", "  }", "}"}), "N");
    EXPECT_EQ(tree["scenes"], json::parse(R"([{"name": "B"}])"));

    // A blank line at the top level ends the reading.
    tree = ReadClassicConfig(
        Text({"scenes : {", "  A : {", "  }", "}", "", "global sources : {", "  G : {", "  }", "}"}), "N");
    // The blank line comes after the scenes list closed, so "global sources" is never reached and
    // the tree has no "globals" member.
    EXPECT_FALSE(tree.contains("globals"));

    // An entry line without ":" makes its whole list empty.
    tree = ReadClassicConfig(Text({"scenes : {", "  A : {", "  }", "  broken", "}"}), "N");
    EXPECT_EQ(tree["scenes"], json::array());

    // Carriage returns in a run before a line feed all belong to the line end.
    tree = ReadClassicConfig("scenes : {\r\r\n  A : {\r\r\r\n    x : 1\r\n  }\r\n}\r\n", "N");
    // Here "x : 1" sits directly in the scene's block and becomes a numeric member of the scene.
    // This holds even though runs of two and three carriage returns precede the line feeds.
    EXPECT_EQ(tree["scenes"], json::parse(R"([{"name": "A", "x": 1}])"));

    // Matches are replaced left to right. In a\\\b (three backslashes) the first pair becomes a
    // slash and the lone third stays; a slash replaced by two backslashes gives x\\y:z.
    EXPECT_EQ(StringReplace("a\\\\\\b", "\\\\", "/"), "a/\\b");
    EXPECT_EQ(StringReplace("x/y:z", "/", "\\\\"), "x\\\\y:z");
}

// A file the reader cannot follow is refused at the line where it stops,
// never read on out of step with its blocks; however deep it nests, the
// stack holds.
TEST(ClassicReader, BlocksNestedPastTheLimitAreRefusedAtTheirLine)
{
    // The list is the first level and A the second; the n-th "x" block, at
    // line 2 + 2n, is level n + 2 and holds the value n.
    auto nested = [](int blocks) {
        // The blocks are never closed: the text ends with all of them open. The tree built so far
        // is still returned, as the second half of the test expects.
        std::vector<std::string> lines = {"scenes : {", "  A : {", "    class : Scene"};
        for (int n = 1; n <= blocks; n++) {
            lines.push_back("    x : {");
            lines.push_back("    v : " + std::to_string(n));
        }
        return Text(lines);
    };

    // Starts at -1 so the checks show the reader wrote it: the refused line number, or 0 when the
    // file was read.
    int tooDeepAt = -1;
    // 200000 open blocks, far past the limit. The result is null, and the reported line is the
    // first refused block rather than a later one.
    EXPECT_TRUE(ReadClassicConfig(nested(200000), "N", &tooDeepAt).is_null());
    const int past = MaxImportDepth - 1; // the first "x" past the limit
    EXPECT_EQ(tooDeepAt, 2 + 2 * past);

    // As deep as the limit is read whole.
    json tree = ReadClassicConfig(nested(past - 1), "N", &tooDeepAt);
    EXPECT_EQ(tooDeepAt, 0);
    // Walks down the chain: each block "x" sits inside the previous one and holds its own number
    // under "v".
    const json *block = &tree["scenes"][0];
    for (int n = 1; n < past; n++) {
        block = &JsonMember(*block, "x");
        ASSERT_EQ(JsonMember(*block, "v"), n);
    }
}

TEST(ClassicTranslation, ScenesListTheirSourcesLastFirstAfterTheGlobals)
{
    json tree = json::parse(R"({
        "name": "Show",
        "globals": [{"class": "BitmapImageSource", "name": "Logo", "data": {"path": "logo.png"}}],
        "scenes": [
            {"name": "", "sources": []},
            {"name": "A", "sources": [
                {"class": "TextSource", "name": "S0", "x": 10, "y": 20, "cx": 640, "cy": 360,
                 "crop.left": 1, "crop.top": 2, "crop.right": 3, "crop.bottom": 4.9},
                {"class": "GlobalSource", "name": "Logo"},
                {"class": "Unknown", "name": "S2"}]},
            {"name": "B", "sources": [{"class": "GlobalSource", "name": "Logo"}, {"class": "GlobalSource", "name": "Missing"}]},
            {"name": "C"}
        ]})");
    json out;
    translate_sc(tree, out);

    EXPECT_EQ(out["name"], "Show");
    EXPECT_EQ(out["current_scene"], "A") << "the first scene with a name";
    EXPECT_EQ(out["current_program_scene"], "A");

    // Globals come first (Logo), then each scene's sources last first, each scene right after its
    // own. The scene without a name has no sources and is named "scene". A gives S2, skips Logo as
    // a found global, gives S0, then A. B gives Missing, skips Logo, then B. C closes the list.
    std::vector<std::string> names;
    for (const json &record : out["sources"])
        names.push_back(record["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Logo", "scene", "S2", "S0", "A", "Missing", "B", "C"}))
        << "a found global adds no record; a missing one does; a scene without a name is named after its type";

    const json &sceneA = out["sources"][4];
    EXPECT_EQ(sceneA["id"], "scene");
    // id_counter is the count of the scene's sources, 3 here. Each item's id is its source's place
    // in the original list, so S2 is item 2 and S0 item 0.
    EXPECT_EQ(sceneA["settings"]["id_counter"], 3);
    const json &items = sceneA["settings"]["items"];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["name"], "S2");
    EXPECT_EQ(items[0]["id"], 2);
    EXPECT_EQ(items[1]["name"], "Logo");
    // x and y become pos, and cx and cy become bounds with bounds_type 2. Each crop edge is cut to
    // a whole number, so crop.bottom 4.9 gives 4.
    EXPECT_EQ(items[2], json::parse(R"({"name": "S0", "id": 0, "pos": {"x": 10, "y": 20},
        "bounds": {"x": 640, "y": 360}, "bounds_type": 2, "visible": true,
        "crop_left": 1, "crop_top": 2, "crop_right": 3, "crop_bottom": 4})"));

    // What this program has no type for keeps its place under the type of
    // unknown kinds, so the loader keeps it and its items.
    EXPECT_EQ(out["sources"][2], json({{"name", "S2"}, {"id", ImportUnknownKind}, {"settings", json::object()}}));
    EXPECT_EQ(out["sources"][5], json({{"name", "Missing"}, {"id", ImportUnknownKind}, {"settings", json::object()}}));
    // A scene without a sources list still gets an empty items list and an id_counter of 0.
    EXPECT_EQ(out["sources"][7]["settings"], json::parse(R"({"items": [], "id_counter": 0})"));
    EXPECT_EQ(out.size(), 4u) << "nothing but name, current and program scene and sources";
}

TEST(ClassicTranslation, NamesTakenByEarlierRecordsGetANumber)
{
    // A taken name gets a number appended with no space, counting from 1. This differs from the "N
    // 2" form used for this program's own collections.
    json out = TranslateScene(json::array({
        Source("Unknown", {}, "Text1"),
        Source("Unknown", {}, "Text"),
        Source("Unknown", {}, "Text"),
        Source("Unknown", {}, "Text"),
        Source("Unknown", {}, "Scene"),
    }));
    std::vector<std::string> names;
    for (const json &record : out["sources"])
        names.push_back(record["name"]);
    // Translated last first: Scene, Text, Text1, Text2, then Text1 is taken
    // twice over and becomes Text11; the scene itself comes last and finds
    // its name taken by a source.
    EXPECT_EQ(names, (std::vector<std::string>{"Scene", "Text", "Text1", "Text2", "Text11", "Scene1"}));
}

TEST(ClassicTranslation, EachClassGetsItsTypeAndSettings)
{
    // CLRBrowserSource keeps its settings as an encoded text under sourceSettings. This case
    // expects that text to yield url, width, height and css.
    const std::string browser = "eyJVcmwiOiAiaHR0cHM6Ly9leGFtcGxlLmNvbSIsICJXaWR0aCI6IDgwMCwgIkhlaWdodCI6IDYwMC4"
                                "5LCAiQ1NTIjogImJvZHkge30ifQ==";
    // Each case maps a class to this program's type and settings. captureMouse 1 gives
    // capture_cursor true, and a backslash path moves to "file" with slashes. A slideshow takes a
    // list as it is, wraps a single text in a list, and gives [null] when bitmap is absent.
    struct Case {
        json source;
        json expected;
    } cases[] = {
        {Source("MonitorCaptureSource", {{"monitor", 2}, {"captureMouse", 1}}),
         {{"id", "monitor_capture"}, {"settings", {{"monitor", 2}, {"capture_cursor", true}}}}},
        {Source("BitmapImageSource", {{"path", "C:\\\\a\\\\b.png"}}),
         {{"id", "image_source"}, {"settings", {{"file", "C:/a/b.png"}}}}},
        {Source("BitmapTransitionSource", {{"bitmap", json::parse(R"([{"value": "a"}, {"value": "b"}])")}}),
         {{"id", "slideshow"}, {"settings", {{"files", json::parse(R"([{"value": "a"}, {"value": "b"}])")}}}}},
        {Source("BitmapTransitionSource", {{"bitmap", "a.png"}}),
         {{"id", "slideshow"}, {"settings", {{"files", json::array({"a.png"})}}}}},
        {Source("BitmapTransitionSource", json::object()),
         {{"id", "slideshow"}, {"settings", {{"files", json::array({nullptr})}}}}},
        {Source("WindowCaptureSource", {{"window", "Chat: main/x"}, {"windowClass", "Qt5QWindow"}}),
         {{"id", "window_capture"}, {"settings", {{"window", "Chat#3A main\\\\x:Qt5QWindow:"}, {"priority", 0}}}}},
        {Source("DeviceCapture",
                {{"deviceName", "Cam"}, {"deviceID", "USB#1"}, {"resolutionWidth", 1280}, {"resolutionHeight", 720}}),
         {{"id", "dshow_input"}, {"settings", {{"video_device_id", "Cam:USB#1"}, {"resolution", "1280x720"}}}}},
        {Source("GraphicsCapture", {{"useHotkey", 1}, {"windowClass", "W"}, {"executable", "game.exe"}}),
         {{"id", "game_capture"},
          {"settings", {{"capture_mode", "hotkey"}, {"window", ":W:game.exe"}, {"capture_cursor", false}}}}},
        {Source("GraphicsCapture", {{"captureMouse", 1}}),
         {{"id", "game_capture"},
          {"settings", {{"capture_mode", "window"}, {"window", "::"}, {"capture_cursor", true}}}}},
        {Source("CLRBrowserSource", {{"sourceSettings", browser}}),
         {{"id", "browser_source"},
          {"settings", {{"url", "https://example.com"}, {"width", 800}, {"height", 600}, {"css", "body {}"}}}}},
    };
    // The window text joins title, class and executable with colons, so a colon in the title
    // becomes #3A and a slash becomes a backslash. A device id joins name and ID, and the
    // resolution reads width x height. Game capture with useHotkey is in hotkey mode, otherwise
    // window mode.
    for (const Case &c : cases) {
        json record = TranslateOne(c.source);
        EXPECT_EQ(record["id"], c.expected["id"]) << c.source.dump();
        EXPECT_EQ(record["settings"], c.expected["settings"]) << c.source.dump();
        EXPECT_EQ(record["name"], "S");
    }

    // Settings that are not JSON leave the browser source with none, under
    // its name, so its item still shows it.
    for (const char *settings : {"bm90IGpzb24=", "", "!!!"}) {
        json broken = TranslateScene(json::array({Source("CLRBrowserSource", {{"sourceSettings", settings}})}));
        EXPECT_EQ(broken["sources"][0], json::parse(R"({"name": "S", "id": "browser_source", "settings": {}})"))
            << settings;
        EXPECT_EQ(broken["sources"][1]["settings"]["items"][0]["name"], "S") << settings;
    }
}

TEST(ClassicTranslation, AGlobalThatRefersToAnEarlierGlobalIsWrittenOnce)
{
    json tree = json::parse(R"({"name": "Show",
        "globals": [{"class": "BitmapImageSource", "name": "Logo", "data": {"path": "logo.png"}},
                    {"class": "GlobalSource", "name": "Logo"},
                    {"class": "TextSource", "name": "Logo"}],
        "scenes": [{"name": "A", "sources": [{"class": "GlobalSource", "name": "Logo"}]}]})");
    json out;
    translate_sc(tree, out);

    // Three records result: the image Logo, the text Logo renamed Logo1, and scene A. The
    // GlobalSource Logo among the globals refers back to the image and writes nothing.
    ASSERT_EQ(out["sources"].size(), 3u) << out.dump();
    EXPECT_EQ(out["sources"][0], json::parse(R"({"name": "Logo", "id": "image_source",
        "settings": {"file": "logo.png"}})"));
    EXPECT_EQ(out["sources"][1]["name"], "Logo1") << "a global of its own under a taken name gets a number";
    EXPECT_EQ(out["sources"][2]["name"], "A");
    // No record in the collection carries a "preexist" member.
    for (const json &record : out["sources"])
        EXPECT_FALSE(record.contains("preexist")) << record.dump();
    // The scene's GlobalSource item names the first Logo, the image, not the renamed text.
    EXPECT_EQ(out["sources"][2]["settings"]["items"][0]["name"], "Logo");
}

// A scene among a scene's sources is a scene of its own, with its items,
// translated before the item that shows it; scenes of one name each get
// their own.
TEST(ClassicTranslation, AScenesSceneEntryIsASceneOfItsOwn)
{
    json tree = json::parse(R"({"name": "Show", "scenes": [
        {"name": "A", "sources": [
            {"class": "BitmapImageSource", "name": "P", "data": {"path": "p.png"}},
            {"class": "Scene", "name": "A", "sources": [
                {"class": "Scene", "name": "Deep", "sources": [{"class": "TextSource", "name": "T"}]},
                {"class": "Scene", "name": "Empty"}]}]}]})");
    json out;
    translate_sc(tree, out);

    // Outer A's sources are taken last first and reach inner A, whose own sources also come last
    // first: Empty (no sources), then T and Deep, then inner A itself. P follows, and the outer
    // scene comes last, finds A taken and becomes A1.
    EXPECT_EQ(importer_test::Names(out["sources"]), (std::vector<std::string>{"Empty", "T", "Deep", "A", "P", "A1"}));
    for (const json &record : out["sources"])
        EXPECT_TRUE(record["id"].is_string() && !record["id"].get<std::string>().empty()) << record.dump();
    auto items = [&](size_t i) { return importer_test::Names(out["sources"][i]["settings"]["items"]); };
    EXPECT_EQ(out["sources"][0]["id"], "scene");
    EXPECT_EQ(items(0), std::vector<std::string>{});
    EXPECT_EQ(items(2), std::vector<std::string>{"T"});
    // Inner A lists Empty before Deep, because items run last first.
    EXPECT_EQ(items(3), (std::vector<std::string>{"Empty", "Deep"}));
    EXPECT_EQ(items(5), (std::vector<std::string>{"A", "P"})) << "the outer scene shows the inner one";
    // The item showing the inner scene has id 1, its place among the outer scene's sources, though
    // it is listed first.
    EXPECT_EQ(out["sources"][5]["settings"]["items"][0]["id"], 1);
    // The current scene is the first scene under its final name, A1.
    EXPECT_EQ(out["current_scene"], "A1");
}

TEST(ClassicTranslation, TextSourcesConvertColoursFontsAndAlignment)
{
    json record = TranslateOne(Source("TextSource", {{"text", "Hi"},
                                                     {"file", "C:\\\\t.txt"},
                                                     {"mode", 1},
                                                     {"color", (int32_t)0xFF112233},
                                                     {"backgroundColor", (int32_t)0xFF000000},
                                                     {"outlineColor", (int32_t)0xFFFFFFFF},
                                                     {"textOpacity", 80},
                                                     {"useOutline", 2},
                                                     {"font", "Arial"},
                                                     {"fontSize", 48},
                                                     {"bold", 1},
                                                     {"underline", 1},
                                                     {"align", 1}}));
    const json &s = record["settings"];
    // translate_sc alone keeps the other system's type. The kind table turns text_gdiplus into
    // text_ft2_source only in the import passes, as the registry test shows.
    EXPECT_EQ(record["id"], "text_gdiplus");
    EXPECT_EQ(s["text"], "Hi");
    EXPECT_EQ(s["file"], "C:/t.txt");
    EXPECT_EQ(s["read_from_file"], true);
    // The first and third colour bytes swap while alpha stays, so 0xFF112233 becomes 0xFF332211.
    EXPECT_EQ(s["color"], (int32_t)0xFF332211);
    EXPECT_EQ(s["bk_color"], (int32_t)0xFF000000);
    EXPECT_EQ(s["outline_color"], (int32_t)0xFFFFFFFF);
    EXPECT_EQ(s["opacity"], 80);
    EXPECT_EQ(s["outline"], false) << "only 1 counts as set";
    EXPECT_EQ(s["align"], "center");
    // Flags add bold 1, italic 2 and underline 4, so bold with underline gives 5. Mode 1 sets
    // read_from_file.
    EXPECT_EQ(s["font"], json::parse(R"({"face": "Arial", "size": 48, "flags": 5, "style": "Bold"})"));

    // Only the value 1 counts as set, so bold 2 gives Regular with flags 0.
    struct Style {
        int bold, italic;
        const char *style;
        int flags;
    } styles[] = {{1, 1, "Bold Italic", 3}, {0, 1, "Italic", 2}, {2, 0, "Regular", 0}, {0, 0, "Regular", 0}};
    for (const Style &st : styles) {
        json font = TranslateOne(Source("TextSource", {{"bold", st.bold}, {"italic", st.italic}}))["settings"]["font"];
        EXPECT_EQ(font["style"], st.style) << st.bold << st.italic;
        EXPECT_EQ(font["flags"], st.flags) << st.bold << st.italic;
    }

    // Align 0 is left and 1 is center. Align 2, or any larger value such as 7, is right.
    const char *aligns[] = {"left", "center", "right", "right"};
    int values[] = {0, 1, 2, 7};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(TranslateOne(Source("TextSource", {{"align", values[i]}}))["settings"]["align"], aligns[i]);

    EXPECT_EQ(TranslateOne(Source("TextSource", {{"color", 0}}))["settings"]["color"], -16776960);
}

TEST(ClassicImport, AFileOfThePredecessorImportsThroughTheRegistry)
{
    // The engine must be started because the import passes ask it for each translated kind's
    // versioned id. The registry is cleared and the engine shut down at the end.
    ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
    ImportersInit();
    const std::string path = DataPath("classic_show.xconfig");

    // The classic importer is picked from the file itself, and the collection name is its file
    // name without the extension.
    EXPECT_EQ(DetectProgram(path), "VYNClassic");
    EXPECT_EQ(GetSCName(path, "VYNClassic"), "classic_show");

    json out;
    std::string name;
    // With an empty name, the import fills it from the file name, and the collection carries it
    // too.
    ASSERT_EQ(ImportSC(path, name, out), Ok);
    EXPECT_EQ(name, "classic_show");
    EXPECT_EQ(out["name"], "classic_show");
    EXPECT_EQ(out["current_scene"], "Main");

    std::vector<std::string> names;
    for (const json &record : out["sources"])
        names.push_back(record["name"]);
    // Caption1 is the second source named Caption, numbered as in the translation tests.
    EXPECT_EQ(names, (std::vector<std::string>{"Logo", "Picture", "Caption", "Main", "Caption1", "Second"}));

    const json &caption = out["sources"][2];
    EXPECT_EQ(caption["id"], "text_ft2_source") << "translated on to this platform's kind";
    EXPECT_EQ(caption["settings"]["text"], "Hello");
    EXPECT_EQ(caption["settings"]["color"], (int32_t)0xFF332211);

    char media[512];
    ASSERT_GT(os_get_abs_path(DataPath("media/intro.png").c_str(), media, sizeof(media)), 0u);
    // The expected path is the absolute form of media/intro.png under the data folder. A backslash
    // path starting at the file's folder becomes absolute there, while a path from a drive letter
    // stays as written.
    EXPECT_EQ(out["sources"][1]["settings"]["file"], media) << "backslash paths that start at the file's folder";
    EXPECT_EQ(out["sources"][0]["settings"]["file"], "C:/logos/logo.png");
    EXPECT_EQ(out["sources"][4]["settings"]["url"], "https://example.com/overlay");

    // A given name overrides the file's name in the collection.
    name = "Show";
    out = nullptr;
    ASSERT_EQ(ImportSCFromProg(path, name, "VYNClassic", out), Ok);
    EXPECT_EQ(out["name"], "Show");

    importers.clear();
    vyn_shutdown();
}

TEST(ClassicImport, OnlyTheExactHeaderIsRecognisedButLineFeedsStillImport)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    WriteText(base + "/lf.xconfig", Text({"scenes : {", "  A : {", "  }", "}"}, "\n"));
    WriteText(base + "/empty.xconfig", Text({"scenes : {", "}"}));

    ClassicImporter importer;
    // Check wants the header with the predecessor's CRLF line ends. The same content with line
    // feeds alone is refused, an empty scenes list passes, and a missing file is refused.
    EXPECT_FALSE(importer.Check(base + "/lf.xconfig"));
    EXPECT_TRUE(importer.Check(base + "/empty.xconfig"));
    EXPECT_FALSE(importer.Check(base + "/missing.xconfig"));

    json out;
    std::string name;
    // ImportScenes imports the line-feed file that Check refused, so it does not depend on Check
    // passing.
    ASSERT_EQ(importer.ImportScenes(base + "/lf.xconfig", name, out), Ok);
    EXPECT_EQ(out["current_scene"], "A");

    ASSERT_EQ(importer.ImportScenes(base + "/empty.xconfig", name = "", out), Ok);
    // No scenes leave the current scene empty and the sources an empty list.
    EXPECT_EQ(out["current_scene"], "");
    EXPECT_EQ(out["sources"], json::array());

    out = nullptr;
    name = "";
    // A missing file gives Unreadable and leaves out and name as they were.
    EXPECT_EQ(importer.ImportScenes(base + "/missing.xconfig", name, out), Unreadable);
    EXPECT_TRUE(out.is_null());
    EXPECT_EQ(name, "");

    // The name is the part after the last slash, without its extension. A dot in a folder name is
    // no extension, and a path without a slash comes back whole.
    EXPECT_EQ(importer.Name("/home/u/scenes.xconfig"), "scenes");
    EXPECT_EQ(importer.Name("/home/u.d/scenes"), "scenes");
    EXPECT_EQ(importer.Name("scenes.xconfig"), "scenes.xconfig");
}

using ClassicFile = importer_test::RegistryTest;

// Scenes nested as deep as the importers read import whole, every scene and
// source in place; nested deeper, the file is refused and the line where it
// goes too deep is known, never imported in part as if whole.
TEST_F(ClassicFile, NestedScenesImportWholeOrAreRefusedAtTheLineTooDeep)
{
    // The counts fall on both sides of the reading depth. A file found too deep has tooDeepAt set
    // and its check ends here.
    for (int scenes : {64, 126, 127, 1000}) {
        SCOPED_TRACE(scenes);
        const importer_test::NestedFile file = importer_test::NestedClassicScenes(scenes);
        json out = importer_test::ImportNestedFile(base + "nested.xconfig", file, "VYNClassic");
        if (file.tooDeepAt != 0)
            continue;

        // Scene Si holds text Ti and the next scene. S0 is the outermost and current scene, and
        // each level adds two records.
        EXPECT_EQ(out["current_scene"], "S0");
        std::map<std::string, json> records;
        for (const json &record : out["sources"])
            records[record["name"].get<std::string>()] = record;
        ASSERT_EQ(records.size(), size_t(2 * scenes));
        for (int i = 0; i < scenes; i++) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(records["T" + n]["settings"]["text"], "t" + n);
            std::vector<std::string> items = {"T" + n};
            // Items run last first, so the nested scene S(i+1) comes before Ti. The deepest scene
            // has only its text.
            if (i + 1 < scenes)
                items.insert(items.begin(), "S" + std::to_string(i + 1));
            EXPECT_EQ(importer_test::Names(records["S" + n]["settings"]["items"]), items) << n;
        }
    }
}
