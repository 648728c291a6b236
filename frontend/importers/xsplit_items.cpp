// XSplit items: the kind of each item (its numeric "type" and markers in its
// "item" text) decides the source type and settings, written as XSplit's own
// system names them (the shared passes translate them afterwards). Items of
// one XSplit source share one record; an item's box is given in fractions of
// the canvas and becomes canvas pixels.

#include <vyn.h>

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>

#include "importers/xsplit_importer.hpp"

using json = nlohmann::json;

namespace
{
// Used when the engine has no video settings to take the canvas from.
constexpr uint32_t FallbackCanvasWidth = 1920;
constexpr uint32_t FallbackCanvasHeight = 1080;

struct Canvas {
    double width;
    double height;
};

Canvas CanvasSize()
{
    vyn_video_info info = {};
    if (!vyn_get_video_info(&info) || info.base_width == 0 || info.base_height == 0)
        return {FallbackCanvasWidth, FallbackCanvasHeight};
    return {(double)info.base_width, (double)info.base_height};
}

std::string Utf8(const QString &text)
{
    return text.toStdString();
}

// The attributes of an embedded XML fragment's element; all empty when the
// fragment does not parse.
QDomElement EmbeddedElement(const QString &fragment)
{
    QDomDocument document;
    ParseImportXml(fragment, document);
    return document.documentElement();
}

// Entries are separated by "|"; within one, a "*" ends the path (what follows
// it is not part of the file name). An entry without "*" is a path whole and
// never reaches into the next entry.
json Playlist(const QString &list)
{
    json entries = json::array();
    for (const QString &entry : list.split('|')) {
        qsizetype star = entry.indexOf('*');
        entries.push_back({{"value", Utf8(star < 0 ? entry : entry.left(star))}});
    }
    return entries;
}

std::string AudioDeviceId(const QString &itemaudio)
{
    qsizetype wave = itemaudio.indexOf("\\wave:");
    QString device = itemaudio.mid(wave + 6);
    return Utf8(("{0.0.1.00000000}." + device).toLower());
}

// title:class:executable, with the literal word class for an empty class.
std::string WindowText(const QDomElement &element)
{
    QString windowClass = element.attribute("class");
    QString module = element.attribute("module");
    return Utf8(element.attribute("window") + ":" + (windowClass.isEmpty() ? QString("class") : windowClass) + ":" +
                module.mid(module.lastIndexOf('\\') + 1));
}

bool ParseJson(const QString &text, json &value)
{
    return ParseImportJson(Utf8(text), value);
}

// The plug-in's settings follow its name as JSON: the image list, then the
// other keys of the object.
json SlideshowSettings(const QString &item)
{
    qsizetype key = item.indexOf("\"images\":[");
    if (key < 0)
        return json::object();

    QString text = item.mid(key + 9).replace("\\\\", "/");
    qsizetype end = text.indexOf(']');
    if (end < 0)
        return json::object();

    json images;
    if (!ParseJson(text.left(end + 1), images) || !images.is_array())
        return json::object();

    json files = json::array();
    for (const json &image : images)
        files.push_back({{"value", JsonText(image)}});

    QString rest = text.mid(end + 1);
    if (rest.isEmpty())
        return json::object();
    rest[0] = '{';
    json options;
    if (!ParseJson(rest, options) || !options.is_object())
        return json::object();

    return json{
        {"randomize", JsonMember(options, "random")},
        {"slide_time", JsonNumber(JsonMember(options, "delay")) * 1000 + 700},
        {"files", std::move(files)},
    };
}

int OutlineWidth(const std::string &outline)
{
    if (outline == "thick")
        return 20;
    if (outline == "thicker")
        return 40;
    if (outline == "thinner")
        return 5;
    if (outline == "thin")
        return 10;
    return 0;
}

json TitleSettings(const QString &item)
{
    qsizetype start = item.indexOf("*{");
    QString text = start < 0 ? item : item.mid(start + 1);
    text.replace('\\', '/');

    json title;
    if (!ParseJson(text, title) || !title.is_object())
        return json::object();

    int outline = OutlineWidth(JsonText(JsonMember(title, "outline")));
    return json{
        {"text", JsonMember(title, "text")},
        {"font", {{"face", JsonMember(title, "fontStyle")}, {"size", 200}}},
        {"outline", outline != 0},
        {"outline_size", outline},
        {"outline_color", (int32_t)hex_string_to_int(JsonText(JsonMember(title, "outlineColor")))},
        {"color", (int32_t)hex_string_to_int(JsonText(JsonMember(title, "color")))},
        {"align", JsonMember(title, "textAlign")},
        {"valign", StringReplace(JsonText(JsonMember(title, "vertAlign")), "middle", "center")},
        {"alpha", JsonMember(title, "opacity")},
    };
}

// The source type and settings of an item's kind; no type for kinds this
// program has none for.
void Translate(const QDomElement &element, int type, json &record, json &settings)
{
    QString item = element.attribute("item");

    switch (type) {
    case 1: {
        QString playlist = element.attribute("FilePlaylist");
        qsizetype scheme = item.indexOf("://");
        if (!playlist.isEmpty()) {
            record["id"] = "vlc_source";
            settings["playlist"] = Playlist(playlist);
            if (element.attribute("OpWhenFinished") == "2")
                settings["loop"] = true;
        } else if (scheme < 0) {
            record["id"] = "ffmpeg_source";
            settings["local_file"] = Utf8(QString(item).replace('\\', '/'));
            settings["is_local_file"] = true;
        } else if (item.left(scheme) == "smlndi") {
            record["id"] = "ndi_source";
        } else {
            record["id"] = "ffmpeg_source";
            settings["input"] = Utf8(item.left(item.indexOf('\\')));
            settings["is_local_file"] = false;
        }
        break;
    }
    case 2: {
        QString audio = element.attribute("itemaudio");
        if (!audio.isEmpty()) {
            record["id"] = "wasapi_input_capture";
            settings["device_id"] = AudioDeviceId(audio);
        } else {
            record["id"] = "dshow_input";
        }
        break;
    }
    case 4:
        record["id"] = "image_source";
        settings["file"] = Utf8(QString(item).replace('\\', '/'));
        break;
    case 5: {
        QDomElement embedded = EmbeddedElement(item);
        if (!embedded.attribute("desktop").isEmpty()) {
            record["id"] = "monitor_capture";
            settings["capture_cursor"] = element.attribute("ScrCapShowMouse").toInt() == 1;
        } else {
            record["id"] = "window_capture";
            settings["window"] = WindowText(embedded);
            settings["priority"] = 2;
        }
        break;
    }
    case 7: {
        QString fragment = QString(item).replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        record["id"] = "game_capture";
        settings["window"] = "::" + Utf8(EmbeddedElement(fragment).attribute("imagename"));
        settings["capture_mode"] = "window";
        break;
    }
    case 8:
        if (item.startsWith("html:plugin:imageslideshowplg*")) {
            record["id"] = "slideshow";
            settings = SlideshowSettings(item);
        } else if (item.startsWith("html:plugin:titleplg")) {
            record["id"] = "text_gdiplus";
            settings = TitleSettings(item);
        } else if (item.startsWith("http")) {
            record["id"] = "browser_source";
            settings["url"] = Utf8(item.left(item.indexOf('*')));
        }
        break;
    default:
        break;
    }
}

// A source that does not say how loud it is plays at full volume.
double Volume(const QDomElement &element)
{
    bool ok = false;
    double volume = element.attribute("volume").toDouble(&ok);
    return ok ? volume : 1.0;
}

json ItemRecord(const QDomElement &element, const std::string &name, const Canvas &canvas)
{
    double left = element.attribute("pos_left").toDouble();
    double top = element.attribute("pos_top").toDouble();
    double right = element.attribute("pos_right").toDouble();
    double bottom = element.attribute("pos_bottom").toDouble();

    return json{
        {"name", name},
        {"visible", element.attribute("visible") == "1"},
        {"bounds_type", 2},
        {"pos", {{"x", left * canvas.width}, {"y", top * canvas.height}}},
        {"bounds", {{"x", (right - left) * canvas.width}, {"y", (bottom - top) * canvas.height}}},
    };
}
} // namespace

void parse_items(QDomNode node, json &items, json &sources)
{
    XSplitSources made(std::move(sources));
    parse_items(node, items, made);
    sources = std::move(made.records);
}

void parse_items(QDomNode node, json &items, XSplitSources &sources)
{
    Canvas canvas = CanvasSize();

    for (; !node.isNull(); node = node.nextSibling()) {
        // A comment or text between the items is none.
        if (!node.isElement())
            continue;
        QDomElement element = node.toElement();
        std::string srcid = Utf8(element.attribute("srcid"));
        int type = element.attribute("type").toInt();

        std::string name;
        if (const json *existing = sources.WithId(srcid)) {
            name = JsonText(JsonMember(*existing, "name"));
        } else if (type == 11) {
            // Shows a scene or a source made before; writes no source.
            const json *shown = sources.WithId(Utf8(element.attribute("item")));
            name = shown ? JsonText(JsonMember(*shown, "name")) : std::string();
        } else {
            json record = {{"src_id", srcid}, {"volume", Volume(element)}};
            json settings = json::object();
            Translate(element, type, record, settings);
            // A kind this program has no type for keeps its place and its
            // items.
            if (!record.contains("id"))
                record["id"] = ImportUnknownKind;

            QString cname = element.attribute("cname");
            name = sources.UniqueName(Utf8(cname.isEmpty() ? element.attribute("name") : cname),
                                      record["id"].get<std::string>());
            record["name"] = name;
            record["settings"] = std::move(settings);
            sources.Append(std::move(record));
        }

        items.push_back(ItemRecord(element, name, canvas));
    }
}
