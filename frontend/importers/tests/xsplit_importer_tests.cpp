// XSplit configurations: recognition by their first lines, placements as
// scenes, every item kind, shared sources and names, colours, and the whole
// of a sample configuration.

#include <gtest/gtest.h>

#include <QDomDocument>

#include <string>
#include <vector>

#include <util/platform.h>
#include <vyn.h>

#include "importers/importers.hpp"
#include "importers/xsplit_importer.hpp"
#include "importer_test_files.hpp"
#include "test_home.hpp"

using json = nlohmann::json;
using importer_test::Names;
using importer_test::WriteText;
using vyn_test::DataPath;

namespace
{
using XSplitImport = importer_test::RegistryTest;

struct Parsed {
    json items;
    json sources;
};

// The records made from a placement holding the given children, after the
// scene records already in sources.
Parsed Parse(const QString &children, json sources = json::array())
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent("<placement>" + children + "</placement>")) << children.toStdString();
    json items = json::array();
    parse_items(document.documentElement().firstChild(), items, sources);
    return {items, sources};
}
} // namespace

// Each case writes its text to the same file and checks it. A line opening the configuration
// counts only after lines that begin with a declaration. It must be the very next line, with no
// blank line or indentation before it, and the match is case-sensitive. When the configuration
// opens on the declaration's own line, the file passes only if the line after it opens a
// configuration as well. An empty file fails.
TEST_F(XSplitImport, TheFirstLineAfterTheDeclarationsMustOpenTheConfiguration)
{
    struct Case {
        const char *text;
        bool accepted;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<configuration>\n</configuration>\n", true},
        {"<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"a\"?>\n<configuration version=\"2\">\n", true},
        {"<configuration>\n</configuration>\n", true},
        {"<?xml version=\"1.0\"?>\r\n<configuration>\r\n</configuration>\r\n", true},
        {"<?xml?><configuration>\n<configuration>\n", true},
        {"<?xml?><configuration>\n</configuration>\n", false},
        {"\n<configuration>\n", false},
        {"<?xml version=\"1.0\"?>\n  <configuration>\n", false},
        {"<?xml version=\"1.0\"?>\n\n<configuration>\n", false},
        {"<configuration></configuration>", false},
        {"<?xml version=\"1.0\"?>\xff<configuration>\xff</configuration>", true},
        {"<Configuration>\n", false},
        {"<config>\n", false},
        {"<?xml version=\"1.0\"?>\n<scenes>\n", false},
        {"", false},
    };
    XSplitImporter importer;
    for (const Case &c : cases) {
        WriteText(base + "config.xml", c.text);
        EXPECT_EQ(importer.Check(base + "config.xml"), c.accepted) << c.text;
    }
    // A file that does not exist is refused rather than failing, yet it still gets the importer's
    // default collection name, and the importer offers no files to find.
    EXPECT_FALSE(importer.Check(base + "missing.xml"));
    EXPECT_EQ(importer.Name(base + "missing.xml"), "XSplit Import");
    EXPECT_TRUE(importer.FindFiles().empty());
}

// A leading "#", "0x" or "0X" is dropped and the rest is read as hex digits of either case. A bare
// prefix, or nothing at all, reads as 0.
TEST_F(XSplitImport, HexColoursReadWithOrWithoutPrefixInEitherCase)
{
    struct Case {
        const char *text;
        uint32_t value;
    } cases[] = {
        {"", 0},
        {"#", 0},
        {"#0", 0},
        {"0", 0},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"#FF8000", 0xFF8000},
        {"#ff8000", 0xFF8000},
        {"#80FF0000", 0x80FF0000},
        {"0xFF", 0xFF},
        {"0xff", 0xFF},
        {"0XaBc", 0xABC},
        {"0x", 0},
        {"123", 0x123},
        {"deadbeef", 0xDEADBEEF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hex_string_to_int(c.text), c.value) << c.text;
    // Eight hex digits fill all 32 bits, so the value read back through a signed integer is -1.
    // The sample's title colour of -1 comes from this.
    EXPECT_EQ((int32_t)hex_string_to_int("#FFFFFFFF"), -1) << "stored as a signed 32-bit integer";
}

// The scene record of each placement keeps its id as src_id and has no items. The placement with
// an empty name is named "Scene". The element spelt "Placement" is no placement, so it makes no
// scene.
TEST_F(XSplitImport, PlacementsBecomeScenesAndFailuresLeaveTheResultEmpty)
{
    WriteText(base + "two.xml", "<?xml version=\"1.0\"?>\n<configuration>\n"
                                "<placement name=\"\" id=\"1\"/>\n"
                                "<placement name=\"B\" id=\"2\"></placement>\n"
                                "<Placement name=\"C\" id=\"3\"/>\n"
                                "</configuration>\n");
    WriteText(base + "broken.xml", "<?xml version=\"1.0\"?>\n<configuration>\n<placement name=\"A\">\n");
    WriteText(base + "unclosed_attribute.xml", "<configuration>\n<placement name=\"A/>\n</configuration>\n");

    XSplitImporter importer;
    json out;
    std::string name;
    ASSERT_EQ(importer.ImportScenes(base + "two.xml", name, out), Ok);
    EXPECT_EQ(name, "XSplit Import");
    // B is the last placement read, and both current scenes name it.
    EXPECT_EQ(out, json::parse(R"({"name": "XSplit Import", "current_scene": "B", "current_program_scene": "B",
        "sources": [
            {"id": "scene", "name": "Scene", "src_id": "1", "settings": {"items": [], "id_counter": 0}},
            {"id": "scene", "name": "B", "src_id": "2", "settings": {"items": [], "id_counter": 0}}]})"));

    // A name the caller passes in is kept, and it becomes the collection's name in place of the
    // default.
    name = "Show";
    ASSERT_EQ(importer.ImportScenes(base + "two.xml", name, out), Ok);
    EXPECT_EQ(name, "Show");
    EXPECT_EQ(out["name"], "Show");

    // One file never closes its placement and the other leaves an attribute quote open; both are
    // parse errors.
    for (const char *file : {"broken.xml", "unclosed_attribute.xml"}) {
        json result;
        name = "";
        EXPECT_EQ(importer.ImportScenes(base + file, name, result), ParseError) << file;
        // result starts null and must stay null, so a caller can tell a failed import from a
        // collection with nothing in it.
        EXPECT_TRUE(result.is_null()) << file << ": malformed XML is not an empty collection";
    }

    json result;
    EXPECT_EQ(importer.ImportScenes(base + "missing.xml", name, result), Unreadable);
    EXPECT_TRUE(result.is_null());
}

// Qt takes a document apart one level after the other on the stack: XML
// nested deeper than the importers read is refused while it is read, before
// any document is built, naming the line; as deep as they read imports.
TEST_F(XSplitImport, XmlNestedTooDeepIsRefusedBeforeADocumentIsBuilt)
{
    // Two depths sit at the edge the importers read, and the third is far beyond it.
    // ImportNestedFile reports through tooDeepAt whether the file was refused, and only a file it
    // did not refuse is checked for its scene and its item's source.
    for (int levels : {MaxImportDepth - 3, MaxImportDepth - 2, 200000}) {
        SCOPED_TRACE(levels);
        const importer_test::NestedFile file = importer_test::NestedXSplitItem(levels);
        json out = importer_test::ImportNestedFile(base + "nested.xml", file, "XSplitBroadcaster");
        if (file.tooDeepAt == 0)
            EXPECT_EQ(Names(out["sources"]), (std::vector<std::string>{"A", "Logo"}));
    }

    // A fragment embedded in an item that nests too deep reads as one that
    // does not parse.
    std::string fragment;
    // The fragment lives escaped inside one attribute, so the file itself stays shallow. Only the
    // window description parsed out of the attribute nests 200000 levels deep.
    for (int i = 0; i < 200000; i++)
        fragment += "&lt;w&gt;";
    for (int i = 0; i < 200000; i++)
        fragment += "&lt;/w&gt;";
    WriteText(base + "fragment.xml", "<?xml version=\"1.0\"?>\n<configuration>\n<placement name=\"A\" id=\"p0\">\n"
                                     "<item type=\"5\" srcid=\"s0\" cname=\"Window\" item=\"" +
                                         fragment + "\"/>\n</placement>\n</configuration>\n");
    XSplitImporter importer;
    json out;
    std::string name;
    ASSERT_EQ(importer.ImportScenes(base + "fragment.xml", name, out), Ok);
    // The depth check looks at the file, which is shallow, so it reports no line here.
    EXPECT_EQ(importer.TooDeepAt(base + "fragment.xml"), 0);
    ASSERT_EQ(Names(out["sources"]), (std::vector<std::string>{"A", "Window"}));
    // These are the same settings as a type 5 item whose description is "not xml", so the too-deep
    // fragment falls back exactly like unparseable text.
    EXPECT_EQ(out["sources"][1]["settings"], json({{"window", ":class:"}, {"priority", 2}}));
}

// Each case is one item alone in a placement, checked for the id and settings its source record
// gets; Parse gives it no scenes to begin with. Some examples of what the table pins down: an rtmp
// address loses everything from its backslash on; local paths have their backslashes turned into
// forward slashes; a playlist is split at "|" and each entry drops its "*" suffix; an audio item
// becomes an input capture whose device id is built from the braced part; and unknown type
// numbers, including text and values past 32 bits, map to ImportUnknownKind.
TEST_F(XSplitImport, EachItemKindGetsItsTypeAndSettings)
{
    struct Case {
        const char *item;
        json record;
    } cases[] = {
        {R"(<item type="1" srcid="a" cname="N" item="smlndi://host/stream"/>)",
         {{"id", "ndi_source"}, {"settings", json::object()}}},
        {R"(<item type="1" srcid="a" cname="N" item="rtmp://live.example.com/app\key"/>)",
         {{"id", "ffmpeg_source"}, {"settings", {{"input", "rtmp://live.example.com/app"}, {"is_local_file", false}}}}},
        {R"(<item type="1" srcid="a" cname="N" item="D:\clips\a.mp4"/>)",
         {{"id", "ffmpeg_source"}, {"settings", {{"local_file", "D:/clips/a.mp4"}, {"is_local_file", true}}}}},
        {R"(<item type="1" srcid="a" cname="N" item="x://y" FilePlaylist="a.mp4|b.mp4*10" OpWhenFinished="1"/>)",
         {{"id", "vlc_source"},
          {"settings", {{"playlist", json::parse(R"([{"value": "a.mp4"}, {"value": "b.mp4"}])")}}}}},
        {R"(<item type="2" srcid="a" cname="N"/>)", {{"id", "dshow_input"}, {"settings", json::object()}}},
        {R"(<item type="2" srcid="a" cname="N" itemaudio="\\?\X\wave:{AB-CD}"/>)",
         {{"id", "wasapi_input_capture"}, {"settings", {{"device_id", "{0.0.1.00000000}.{ab-cd}"}}}}},
        {R"(<item type="4" srcid="a" cname="N" item="C:\a\b.png"/>)",
         {{"id", "image_source"}, {"settings", {{"file", "C:/a/b.png"}}}}},
        {R"(<item type="5" srcid="a" cname="N" item="&lt;d desktop=&quot;1&quot; window=&quot;W&quot;/&gt;"/>)",
         {{"id", "monitor_capture"}, {"settings", {{"capture_cursor", false}}}}},
        {R"(<item type="5" srcid="a" cname="N" item="&lt;w window=&quot;W: x&quot; class=&quot;&quot; module=&quot;app.exe&quot;/&gt;"/>)",
         {{"id", "window_capture"}, {"settings", {{"window", "W: x:class:app.exe"}, {"priority", 2}}}}},
        {R"(<item type="5" srcid="a" cname="N" item="not xml"/>)",
         {{"id", "window_capture"}, {"settings", {{"window", ":class:"}, {"priority", 2}}}}},
        {R"(<item type="7" srcid="a" cname="N" item="not xml"/>)",
         {{"id", "game_capture"}, {"settings", {{"window", "::"}, {"capture_mode", "window"}}}}},
        {R"(<item type="8" srcid="a" cname="N" item='html:plugin:imageslideshowplg*{"random":false,"images":["a.png"]}'/>)",
         {{"id", "slideshow"}, {"settings", json::object()}}},
        {R"(<item type="8" srcid="a" cname="N" item='html:plugin:imageslideshowplg*{"images":["a.png"]'/>)",
         {{"id", "slideshow"}, {"settings", json::object()}}},
        {R"(<item type="8" srcid="a" cname="N" item='html:plugin:imageslideshowplg*{"images":["a.png"],"delay":0.5}'/>)",
         {{"id", "slideshow"},
          {"settings",
           {{"files", json::parse(R"([{"value": "a.png"}])")}, {"randomize", nullptr}, {"slide_time", 1200}}}}},
        {R"(<item type="8" srcid="a" cname="N" item='html:plugin:titleplg*{"text":"T","outline":"thin","vertAlign":"top"}'/>)",
         {{"id", "text_gdiplus"},
          {"settings", json::parse(R"({"text": "T", "font": {"face": null, "size": 200}, "outline": true,
              "outline_size": 10, "outline_color": 0, "color": 0, "align": null, "valign": "top", "alpha": null})")}}},
        {R"(<item type="8" srcid="a" cname="N" item='html:plugin:titleplg*{"text":"T","outline":"bold"}'/>)",
         {{"id", "text_gdiplus"},
          {"settings", json::parse(R"({"text": "T", "font": {"face": null, "size": 200}, "outline": false,
              "outline_size": 0, "outline_color": 0, "color": 0, "align": null, "valign": "", "alpha": null})")}}},
        {R"(<item type="8" srcid="a" cname="N" item='html:plugin:titleplg*{"text":"say \"hi\""}'/>)",
         {{"id", "text_gdiplus"}, {"settings", json::object()}}},
        {R"(<item type="8" srcid="a" cname="N" item="http://example.com/page"/>)",
         {{"id", "browser_source"}, {"settings", {{"url", "http://example.com/page"}}}}},
        // Kinds this program has no type for keep their place under the type
        // of unknown kinds, so the loader keeps them and their items.
        {R"(<item type="8" srcid="a" cname="N" item="plugin:other"/>)",
         {{"id", ImportUnknownKind}, {"settings", json::object()}}},
        {R"(<item type="3" srcid="a" cname="N" item="camera"/>)",
         {{"id", ImportUnknownKind}, {"settings", json::object()}}},
        {R"(<item type="12" srcid="a" cname="N" item="x.png"/>)",
         {{"id", ImportUnknownKind}, {"settings", json::object()}}},
        {R"(<item type="four" srcid="a" cname="N" item="x.png"/>)",
         {{"id", ImportUnknownKind}, {"settings", json::object()}}},
        {R"(<item type="99999999999" srcid="a" cname="N" item="x.png"/>)",
         {{"id", ImportUnknownKind}, {"settings", json::object()}}},
    };
    for (const Case &c : cases) {
        Parsed parsed = Parse(c.item);
        json expected = c.record;
        // Every case shares the source's name (taken from cname), its src_id (taken from srcid)
        // and a volume of 1.0, since no case gives a volume.
        expected.update({{"name", "N"}, {"src_id", "a"}, {"volume", 1.0}});
        ASSERT_EQ(parsed.sources.size(), 1u) << c.item;
        EXPECT_EQ(parsed.sources[0], expected) << c.item;
        // Each item also yields exactly one scene item, named after its source.
        EXPECT_EQ(Names(parsed.items), std::vector<std::string>{"N"}) << c.item;
    }

    // The playlist repeats when the item says so; volumes are read as
    // numbers, and a source without one plays at full volume.
    Parsed looped = Parse(R"(<item type="1" srcid="a" FilePlaylist="a.mp4" OpWhenFinished="2" volume="0.25"/>)");
    // OpWhenFinished="2" adds loop, while the "1" in the table case adds nothing.
    EXPECT_EQ(looped.sources[0]["settings"], json::parse(R"({"playlist": [{"value": "a.mp4"}], "loop": true})"));
    EXPECT_EQ(looped.sources[0]["volume"], 0.25);
    // A volume that is not a number falls back to full volume, while an explicit 0 is kept as
    // silence and not taken for a missing value.
    EXPECT_EQ(Parse(R"(<item type="4" srcid="a" volume="loud"/>)").sources[0]["volume"], 1.0);
    EXPECT_EQ(Parse(R"(<item type="4" srcid="a" volume="0"/>)").sources[0]["volume"], 0.0);
    // ScrCapShowMouse="1" turns on the cursor capture that a desktop item otherwise leaves off.
    EXPECT_EQ(Parse(R"(<item type="5" srcid="a" item="&lt;d desktop=&quot;1&quot;/&gt;" ScrCapShowMouse="1"/>)")
                  .sources[0]["settings"]["capture_cursor"],
              true);
}

// Scenes A (p1) and B (p2) already exist. Tracing the items: s1 named A collides with scene A and
// becomes "A 0"; s2 uses name rather than cname and becomes "A 1"; the second s1 item reuses
// source "A 0" whatever its own attributes; srcid p2 shows scene B; type 11 with item p1 shows
// scene A; type 11 naming no scene gives an item with an empty name; s5 becomes "A 2".
TEST_F(XSplitImport, ItemsShareSourcesAndShowScenesByIdentifier)
{
    const json scenes = json::parse(R"([{"id": "scene", "name": "A", "src_id": "p1"},
                                        {"id": "scene", "name": "B", "src_id": "p2"}])");
    Parsed parsed = Parse(R"(<item srcid="s1" cname="A" type="4" item="x.png" visible="1"/>)"
                          R"(<item srcid="s2" name="A" type="4" item="y.png" visible="true"/>)"
                          R"(<item srcid="s1" cname="Other" type="7" volume="0.1" visible="1"/>)"
                          R"(<item srcid="p2" cname="Z" type="4" visible="1"/>)"
                          R"(<item srcid="s3" type="11" item="p1" visible="1"/>)"
                          R"(<item srcid="s4" type="11" item="nothing" visible="1"/>)"
                          R"(<item srcid="s5" cname="A" type="4" item="z.png"/>)"
                          R"(<!-- a note -->)",
                          scenes);

    // The comment node is a sibling of the items, and it must be skipped without an entry.
    EXPECT_EQ(Names(parsed.items), (std::vector<std::string>{"A 0", "A 1", "A 0", "B", "A", "", "A 2"}))
        << "a comment is no item";
    std::vector<bool> visible;
    for (const json &item : parsed.items)
        visible.push_back(item["visible"]);
    // Only the exact value "1" makes an item visible. "true" and a missing attribute both leave it
    // hidden.
    EXPECT_EQ(visible, (std::vector<bool>{true, false, true, true, true, true, false})) << "only \"1\" is visible";
    EXPECT_EQ(Names(parsed.sources), (std::vector<std::string>{"A", "B", "A 0", "A 1", "A 2"}))
        << "one record per XSplit source, none for items that show scenes";
    // The second s1 item asked for volume 0.1 and type 7, yet source "A 0" keeps the volume and
    // image type of the first s1 item.
    EXPECT_EQ(parsed.sources[2]["volume"], 1.0) << "the first item's attributes make the source";
    EXPECT_EQ(parsed.sources[2]["id"], "image_source");

    // Without video settings the canvas is taken as 1920 by 1080.
    Parsed placed =
        Parse(R"(<item srcid="s" type="4" pos_left="0.25" pos_top="0.5" pos_right="0.75" pos_bottom="1"/>)");
    // Each position is a fraction of the canvas: x = 0.25 × 1920 = 480, y = 0.5 × 1080 = 540.
    // Bounds are the spans, (0.75 − 0.25) × 1920 = 960 and (1 − 0.5) × 1080 = 540. The item is
    // hidden because it has no visible attribute.
    EXPECT_EQ(placed.items[0], json::parse(R"({"name": "image_source", "visible": false, "bounds_type": 2,
        "pos": {"x": 480.0, "y": 540.0}, "bounds": {"x": 960.0, "y": 540.0}})"))
        << "a source without a name is named after its type";
}

// Each new source's name is the first free one of N, N 0, N 1 ... at the
// moment it is made, against scenes and sources alike: names taken
// literally, or as variants of other names, are skipped however the
// collisions interleave.
TEST_F(XSplitImport, CollidingNamesTakeTheFirstFreeVariantInItemOrder)
{
    // The scenes already exist before any item is read. items gives each item's cname in order,
    // and expected gives the names the items end up with.
    struct Case {
        std::vector<std::string> scenes;
        std::vector<std::string> items;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {"A", "A", "A", "A"}, {"A", "A 0", "A 1", "A 2"}},
        {{"A", "A"}, {"A", "A"}, {"A 0", "A 1"}},
        {{}, {"A 1", "A", "A", "A", "A"}, {"A 1", "A", "A 0", "A 2", "A 3"}},
        {{}, {"A", "A", "A 1", "A"}, {"A", "A 0", "A 1", "A 2"}},
        {{"A 0"}, {"A", "A", "A 0", "A 0", "A"}, {"A", "A 1", "A 0 0", "A 0 1", "A 2"}},
        // Names differ by case, spaces and tabs as the loader tells them
        // apart (a tab in an attribute is written as a reference).
        {{"B"}, {"b", "B ", " B", "B&#9;", "B"}, {"b", "B ", " B", "B\t", "B 0"}},
        {{}, {"", "", "image_source 0"}, {"image_source", "image_source 0", "image_source 0 0"}},
    };
    for (const Case &c : cases) {
        json scenes = json::array();
        for (size_t i = 0; i < c.scenes.size(); i++)
            scenes.push_back({{"id", "scene"}, {"name", c.scenes[i]}, {"src_id", "p" + std::to_string(i)}});
        QString children;
        for (size_t i = 0; i < c.items.size(); i++)
            children +=
                QString(R"(<item srcid="s%1" cname="%2" type="4"/>)").arg(i).arg(QString::fromStdString(c.items[i]));
        Parsed parsed = Parse(children, scenes);
        // Case 3 traced: "A 1" is taken as it is, then "A" is free, the next "A" gets "A 0", the
        // fourth skips the taken "A 1" for "A 2", and the fifth gets "A 3".
        EXPECT_EQ(Names(parsed.items), c.expected) << c.items.front();
        // Each case ends with one record per scene plus one per item.
        ASSERT_EQ(parsed.sources.size(), c.scenes.size() + c.items.size());
    }
}

// The whole pipeline runs through the registry's own entry points: detection, naming and import,
// from the bundled sample.
TEST_F(XSplitImport, TheSampleConfigurationImportsWhole)
{
    const std::string path = DataPath("xsplit_show.xml");
    EXPECT_EQ(DetectProgram(path), "XSplitBroadcaster");
    EXPECT_EQ(GetSCName(path, "XSplitBroadcaster"), "XSplit Import");

    json out;
    std::string name;
    ASSERT_EQ(ImportSC(path, name, out), Ok);
    EXPECT_EQ(name, "XSplit Import");

    // The image's file setting is stored as an absolute path, which depends on where the tests
    // run, so it is worked out here and put into the expected record.
    char media[512];
    ASSERT_GT(os_get_abs_path(DataPath("media/intro.png").c_str(), media, sizeof(media)), 0u);
    // The Main and Guests scenes have id_counter values that equal their item counts. Sources
    // whose XSplit names collide with the scene Main become "Main 0" and "Main 1".
    json expected = json::parse(R"({
        "name": "XSplit Import",
        "current_scene": "Main",
        "current_program_scene": "Main",
        "sources": [
            {"id": "scene", "name": "Main", "src_id": "{P-MAIN}", "settings": {"id_counter": 4, "items": [
                {"name": "Logo", "visible": true, "bounds_type": 2, "pos": {"x": 480, "y": 540},
                 "bounds": {"x": 960, "y": 540}},
                {"name": "Guests", "visible": false, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 960, "y": 540}},
                {"name": "Overlay", "visible": true, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 1920, "y": 1080}},
                {"name": "Mic", "visible": true, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 0, "y": 0}}]}},
            {"id": "scene", "name": "Guests", "src_id": "{P-GUESTS}", "settings": {"id_counter": 9, "items": [
                {"name": "Logo", "visible": true, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 240, "y": 270}},
                {"name": "Main 0", "visible": true, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 1920, "y": 1080}},
                {"name": "Main 1", "visible": true, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 1920, "y": 1080}},
                {"name": "Game", "visible": true, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 1920, "y": 1080}},
                {"name": "Title", "visible": true, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 1920, "y": 270}},
                {"name": "Slides", "visible": false, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 1920, "y": 1080}},
                {"name": "Clips", "visible": true, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 1920, "y": 1080}},
                {"name": "Video", "visible": true, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 1920, "y": 1080}},
                {"name": "Camera", "visible": true, "bounds_type": 2, "pos": {"x": 0, "y": 0},
                 "bounds": {"x": 1920, "y": 1080}}]}},
            {"name": "Logo", "src_id": "{S-LOGO}", "volume": 1, "id": "image_source",
             "settings": {"file": "MEDIA"}},
            {"name": "Overlay", "src_id": "{S-WEB}", "volume": 0.5, "id": "browser_source",
             "settings": {"url": "https://example.com/overlay"}},
            {"name": "Mic", "src_id": "{S-MIC}", "volume": 0.8, "id": "coreaudio_input_capture",
             "versioned_id": "coreaudio_input_capture", "settings": {"device_id": "{0.0.1.00000000}.{abcd-ef01}"}},
            {"name": "Main 0", "src_id": "{S-SCREEN}", "volume": 1.0, "id": "monitor_capture",
             "settings": {"capture_cursor": true, "show_cursor": true}},
            {"name": "Main 1", "src_id": "{S-CHAT}", "volume": 1.0, "id": "window_capture",
             "settings": {"window": "Chat: main:class:chat.exe", "priority": 2}},
            {"name": "Game", "src_id": "{S-GAME}", "volume": 1.0, "id": "syphon-input", "versioned_id": "syphon-input",
             "settings": {"window": "::game.exe", "capture_mode": "window"}},
            {"name": "Title", "src_id": "{S-TITLE}", "volume": 1.0, "id": "text_ft2_source",
             "versioned_id": "text_ft2_source",
             "settings": {"text": "Hello", "font": {"face": "Arial", "size": 200}, "outline": true,
                          "outline_size": 40, "outline_color": 16744448, "color": -1, "align": "center",
                          "valign": "center", "alpha": 80}},
            {"name": "Slides", "src_id": "{S-SLIDES}", "volume": 1.0, "id": "slideshow",
             "settings": {"randomize": true, "slide_time": 5700,
                          "files": [{"value": "C:/pics/a.png"}, {"value": "C:/pics/b.png"}]}},
            {"name": "Clips", "src_id": "{S-CLIPS}", "volume": 1.0, "id": "vlc_source",
             "settings": {"playlist": [{"value": "C:\\clips\\a.mp4"}, {"value": "C:\\clips\\b.mp4"}], "loop": true}},
            {"name": "Video", "src_id": "{S-VIDEO}", "volume": 1.0, "id": "ffmpeg_source",
             "settings": {"local_file": "D:/videos/intro.mp4", "is_local_file": true}},
            {"name": "Camera", "src_id": "{S-CAM}", "volume": 1.0, "id": "UNKNOWN", "settings": {}}
        ]})");
    // Which id the camera item gets is whatever ImportUnknownKind holds. The rest of the expected
    // record stays literal.
    expected["sources"].back()["id"] = ImportUnknownKind;
    expected["sources"][2]["settings"]["file"] = media;
    // On a mismatch the message carries the whole output, indented, for comparison.
    EXPECT_EQ(out, expected) << out.dump(2);
}
