// Translation of the predecessor's configuration tree into this program's
// collection object: one flat list of source records (global sources, then
// per scene its sources and the scene itself), the current scene and the
// collection's name. A scene among a scene's sources is a scene of its own,
// which the item shows.

#include <string>
#include <vector>

#include "importers/classic_importer.hpp"
#include "importers/importers.hpp"

using json = nlohmann::json;

namespace
{
// A taken name N is tried as N1, N2 ...
std::string ClassicVariant(const std::string &name, int n)
{
    return name + std::to_string(n);
}

// The records made so far, the first record of each name, and the first
// of each name the file gave them.
struct RecordList {
    json records = json::array();
    ImportNames names{ClassicVariant};
    ImportIndex fileNames;

    void Append(json record, const std::string &fileName)
    {
        names.Add(JsonText(JsonMember(record, "name")), records.size());
        fileNames.Add(fileName, records.size());
        records.push_back(std::move(record));
    }

    // The record a global source's reference means: the first one the file
    // named so, else the first one named so now, as the program loads the
    // name.
    const size_t *Referred(const std::string &fileName) const
    {
        const size_t *found = fileNames.Find(fileName);
        return found ? found : names.Find(ImportName(fileName));
    }
};

bool Flag(const json &data, const char *key)
{
    return JsonInt(JsonMember(data, key)) == 1;
}

int Integer(const json &data, const char *key)
{
    return JsonInt(JsonMember(data, key));
}

std::string Text(const json &data, const char *key)
{
    return JsonText(JsonMember(data, key));
}

// The old colours keep red in the low byte: the lowest and the third byte
// change places (for opaque colours), in wrapping 32-bit arithmetic.
int32_t ConvertColor(int32_t old)
{
    auto wrap = [](int64_t value) { return (int32_t)(uint32_t)(uint64_t)value; };
    int32_t v = wrap((int64_t)old + 0x1000000);
    int32_t high = v / 65536;
    int32_t low = v % 256;
    return wrap((int64_t)old - low + high + 65536LL * ((int64_t)low - high));
}

std::string Base64Decode(const std::string &text)
{
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            continue;

        bits = (bits << 6) | (uint32_t)value;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back((char)((bits >> count) & 0xff));
        }
    }
    return out;
}

json TextSettings(const json &data)
{
    int bold = Integer(data, "bold");
    int italic = Integer(data, "italic");
    int underline = Integer(data, "underline");
    const char *style = bold == 1 && italic == 1 ? "Bold Italic"
                        : bold == 1              ? "Bold"
                        : italic == 1            ? "Italic"
                                                 : "Regular";
    int align = Integer(data, "align");

    return json{
        {"text", JsonMember(data, "text")},
        {"file", StringReplace(Text(data, "file"), "\\\\", "/")},
        {"read_from_file", Flag(data, "mode")},
        {"color", ConvertColor(Integer(data, "color"))},
        {"opacity", Integer(data, "textOpacity")},
        {"bk_color", ConvertColor(Integer(data, "backgroundColor"))},
        {"bk_opacity", Integer(data, "backgroundOpacity")},
        {"outline", Flag(data, "useOutline")},
        {"outline_color", ConvertColor(Integer(data, "outlineColor"))},
        {"outline_opacity", Integer(data, "outlineOpacity")},
        {"outline_size", Integer(data, "outlineSize")},
        {"vertical", Flag(data, "vertical")},
        {"extents", Flag(data, "useTextExtents")},
        {"extents_cx", Integer(data, "extentWidth")},
        {"extents_cy", Integer(data, "extentHeight")},
        {"extents_wrap", Flag(data, "wrap")},
        {"align", align == 0   ? "left"
                  : align == 1 ? "center"
                               : "right"},
        {"font",
         {{"face", JsonMember(data, "font")},
          {"size", Integer(data, "fontSize")},
          {"flags", (bold == 1 ? 1 : 0) + (italic == 1 ? 2 : 0) + (underline == 1 ? 4 : 0)},
          {"style", style}}},
    };
}

json WindowSettings(const json &data)
{
    std::string title = StringReplace(StringReplace(Text(data, "window"), "/", "\\\\"), ":", "#3A");
    std::string windowClass = StringReplace(Text(data, "windowClass"), ":", "#3A");
    return json{{"window", title + ":" + windowClass + ":"}, {"priority", 0}};
}

// Settings that are not Base64 of a JSON text leave the source with none of
// its own: it keeps its name and kind, so its items still show it.
json BrowserSettings(const json &data)
{
    json parsed;
    if (!ParseImportJson(Base64Decode(Text(data, "sourceSettings")), parsed))
        return json::object();

    return json{
        {"url", JsonMember(parsed, "Url")},
        {"width", Integer(parsed, "Width")},
        {"height", Integer(parsed, "Height")},
        {"css", JsonMember(parsed, "CSS")},
    };
}

json translate_source(const json &source, RecordList &list)
{
    std::string sourceClass = Text(source, "class");
    std::string name = Text(source, "name");

    if (sourceClass == "GlobalSource") {
        if (const size_t *found = list.Referred(name)) {
            json copy = list.records[*found];
            copy["preexist"] = true;
            return copy;
        }
    }

    json record = json::object();
    const json &memberData = JsonMember(source, "data");
    const json &data = memberData.is_object() ? memberData : json::object();
    json settings = json::object();

    if (sourceClass == "TextSource") {
        record["id"] = "text_gdiplus";
        settings = TextSettings(data);
    } else if (sourceClass == "MonitorCaptureSource") {
        record["id"] = "monitor_capture";
        settings = json{{"monitor", Integer(data, "monitor")}, {"capture_cursor", Flag(data, "captureMouse")}};
    } else if (sourceClass == "BitmapImageSource") {
        record["id"] = "image_source";
        settings = json{{"file", StringReplace(Text(data, "path"), "\\\\", "/")}};
    } else if (sourceClass == "BitmapTransitionSource") {
        record["id"] = "slideshow";
        const json &bitmap = JsonMember(data, "bitmap");
        settings = json{{"files", bitmap.is_array() ? bitmap : json::array({bitmap})}};
    } else if (sourceClass == "WindowCaptureSource") {
        record["id"] = "window_capture";
        settings = WindowSettings(data);
    } else if (sourceClass == "CLRBrowserSource") {
        record["id"] = "browser_source";
        settings = BrowserSettings(data);
    } else if (sourceClass == "DeviceCapture") {
        record["id"] = "dshow_input";
        settings = json{
            {"video_device_id", Text(data, "deviceName") + ":" + Text(data, "deviceID")},
            {"resolution", std::to_string(Integer(data, "resolutionWidth")) + "x" +
                               std::to_string(Integer(data, "resolutionHeight"))},
        };
    } else if (sourceClass == "GraphicsCapture") {
        record["id"] = "game_capture";
        settings = json{
            {"capture_mode", Integer(data, "useHotkey") == 1 ? "hotkey" : "window"},
            {"window", ":" + Text(data, "windowClass") + ":" + Text(data, "executable")},
            {"capture_cursor", Flag(data, "captureMouse")},
        };
    }

    // Classes without a counterpart, and references to globals the file
    // lacks, keep their place and their items.
    if (!record.contains("id"))
        record["id"] = ImportUnknownKind;
    record["name"] = list.names.Unique(name, record["id"].get<std::string>());
    record["settings"] = std::move(settings);
    return record;
}

json ItemRecord(const json &source, const json &name, int id)
{
    return json{
        {"name", name},
        {"id", id},
        {"pos", {{"x", Integer(source, "x")}, {"y", Integer(source, "y")}}},
        {"bounds", {{"x", Integer(source, "cx")}, {"y", Integer(source, "cy")}}},
        {"bounds_type", 2},
        {"visible", true},
        {"crop_left", Integer(source, "crop.left")},
        {"crop_top", Integer(source, "crop.top")},
        {"crop_right", Integer(source, "crop.right")},
        {"crop_bottom", Integer(source, "crop.bottom")},
    };
}
bool IsScene(const json &source)
{
    return Text(source, "class") == "Scene";
}

// Translates a scene: its sources, last first, then the scene record. A
// source that is a scene itself is translated the same way before its item
// is made, so that the item shows it under its final name. Nested scenes
// are followed through a list of the open ones, not by calling this again:
// they may nest as deep as the reader goes. Returns the scene's name.
std::string TranslateScene(const json &scene, RecordList &list)
{
    struct Open {
        const json *scene;
        const json *sources;
        size_t next; // its sources still to translate are those before next
        json items;
    };
    std::vector<Open> open;
    auto enter = [&open](const json &opened) {
        const json &sources = JsonMember(opened, "sources");
        bool has = sources.is_array();
        open.push_back({&opened, has ? &sources : nullptr, has ? sources.size() : 0, json::array()});
    };

    enter(scene);
    for (;;) {
        Open &current = open.back();
        if (current.next > 0) {
            size_t p = --current.next;
            const json &source = (*current.sources)[p];
            if (IsScene(source)) {
                enter(source);
                continue;
            }
            json record = translate_source(source, list);
            current.items.push_back(ItemRecord(source, JsonMember(record, "name"), (int)p));
            if (!record.contains("preexist"))
                list.Append(std::move(record), Text(source, "name"));
            continue;
        }

        const std::string fileName = Text(*current.scene, "name");
        std::string name = list.names.Unique(fileName, "scene");
        size_t count = current.items.size();
        json settings = {{"items", std::move(current.items)}, {"id_counter", count}};
        list.Append(json{{"id", "scene"}, {"name", name}, {"settings", std::move(settings)}}, fileName);
        open.pop_back();
        if (open.empty())
            return name;

        Open &outer = open.back();
        outer.items.push_back(ItemRecord((*outer.sources)[outer.next], name, (int)outer.next));
    }
}
} // namespace

void translate_sc(const json &tree, json &out)
{
    RecordList list;

    const json &globals = JsonMember(tree, "globals");
    if (globals.is_array()) {
        // A global that refers to an earlier one is that one: written once.
        for (const json &global : globals) {
            if (IsScene(global)) {
                TranslateScene(global, list);
                continue;
            }
            json record = translate_source(global, list);
            if (!record.contains("preexist"))
                list.Append(std::move(record), Text(global, "name"));
        }
    }

    // The current scene is the first one named in the file; the first one
    // when none is.
    std::string currentScene;
    std::string firstScene;
    const json &scenes = JsonMember(tree, "scenes");
    if (scenes.is_array()) {
        for (const json &scene : scenes) {
            std::string name = TranslateScene(scene, list);
            if (currentScene.empty() && !Text(scene, "name").empty())
                currentScene = name;
            if (firstScene.empty())
                firstScene = name;
        }
    }
    if (currentScene.empty())
        currentScene = firstScene;

    out = json{
        {"current_scene", currentScene},
        {"current_program_scene", currentScene},
        {"sources", std::move(list.records)},
        {"name", JsonMember(tree, "name")},
    };
}
