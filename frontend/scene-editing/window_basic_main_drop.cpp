// Files, addresses and text dragged onto the main window from other
// applications become new sources in the current scene, one undoable
// addition each.

#include "main-window/window_basic_main.hpp"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>

#include <string>
#include <vector>

#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Audio suffixes first, then video suffixes; "mp2" and "ogg" are in both.
const char *mediaExtensions[] = {
    "3ga", "669",  "a52", "aac",  "ac3",   "adt",   "adts",  "aif",   "aifc", "aiff", "amb",  "amr",  "aob", "ape",
    "au",  "awb",  "caf", "dts",  "flac",  "it",    "kar",   "m4a",   "m4b",  "m4p",  "m5p",  "mid",  "mka", "mlp",
    "mod", "mpa",  "mp1", "mp2",  "mp3",   "mpc",   "mpga",  "mus",   "oga",  "ogg",  "oma",  "opus", "qcp", "ra",
    "rmi", "s3m",  "sid", "spx",  "tak",   "thd",   "tta",   "voc",   "vqf",  "w64",  "wav",  "wma",  "wv",  "xa",
    "xm",  "3g2",  "3gp", "3gp2", "3gpp",  "amv",   "asf",   "avi",   "bik",  "crf",  "divx", "drc",  "dv",  "evo",
    "f4v", "flv",  "gvi", "gxf",  "iso",   "m1v",   "m2v",   "m2t",   "m2ts", "m4v",  "mkv",  "mov",  "mp2", "mp2v",
    "mp4", "mp4v", "mpe", "mpeg", "mpeg1", "mpeg2", "mpeg4", "mpg",   "mpv2", "mts",  "mtv",  "mxf",  "mxg", "nsv",
    "nuv", "ogg",  "ogm", "ogv",  "ogx",   "ps",    "rec",   "rm",    "rmvb", "rpl",  "thp",  "tod",  "ts",  "tts",
    "txd", "vob",  "vro", "webm", "wm",    "wmv",   "wtv",   nullptr,
};

const char *textExtensions[] = {"txt", "log", nullptr};
const char *htmlExtensions[] = {"htm", "html", nullptr};
const char *imageExtensions[] = {"bmp", "gif", "jpeg", "jpg", "png", "tga", "webp", nullptr};

// list must end with nullptr. Matching ignores case, so "PNG" matches "png".
bool SuffixIn(const QString &suffix, const char **list)
{
    for (; *list; list++) {
        if (suffix.compare(QLatin1String(*list), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The drop type of a file by its suffix; false for any other suffix.
bool DropTypeOfFile(const QString &suffix, VYNBasic::DropType &type)
{
    // Lists are checked in the order text, HTML, image, media. For example, "txt" becomes
    // DropType_Text and "mkv" becomes DropType_Media.
    if (SuffixIn(suffix, textExtensions))
        type = VYNBasic::DropType_Text;
    else if (SuffixIn(suffix, htmlExtensions))
        type = VYNBasic::DropType_Html;
    else if (SuffixIn(suffix, imageExtensions))
        type = VYNBasic::DropType_Image;
    else if (SuffixIn(suffix, mediaExtensions))
        type = VYNBasic::DropType_Media;
    else
        return false;
    return true;
}

QString DroppedFileName(const char *path)
{
    // Gives the last path segment, fully decoded; for example, "/videos/clip.mp4" gives
    // "clip.mp4".
    return QUrl::fromLocalFile(QString::fromUtf8(path)).fileName(QUrl::FullyDecoded);
}

bool SourceNameTaken(const QString &name)
{
    VYNSourceAutoRelease source = vyn_get_source_by_name(name.toUtf8().constData());
    return source != nullptr;
}

// The name itself, else the name followed by " (2)", " (3)", ...
QString UniqueSourceName(const QString &name)
{
    QString candidate = name;
    // The loop stops at the first free name. If "clip.mp4" and "clip.mp4 (2)" are both taken, the
    // result is "clip.mp4 (3)".
    for (int i = 2; SourceNameTaken(candidate); i++)
        candidate = QString("%1 (%2)").arg(name).arg(i);
    return candidate;
}

void MakeSceneCurrent(VYNBasic *main, const std::string &sceneName)
{
    // If no source has that name, the current scene is left unchanged.
    VYNSourceAutoRelease scene = vyn_get_source_by_name(sceneName.c_str());
    if (scene)
        main->SetCurrentScene(VYNSource(scene.Get()), true);
}

} // namespace

void VYNBasic::AddDropURL(const char *url, QString &name, vyn_data_t *settings, const vyn_video_info &ovi)
{
    QUrl path(QString::fromUtf8(url), QUrl::TolerantMode);
    QUrlQuery query(path.query(QUrl::FullyEncoded));

    // The page size defaults to the base video size, and layer-width or layer-height override it.
    // A value that is not a number gives 0 through toInt.
    int cx = (int)ovi.base_width;
    int cy = (int)ovi.base_height;
    if (query.hasQueryItem("layer-width"))
        cx = query.queryItemValue("layer-width").toInt();
    if (query.hasQueryItem("layer-height"))
        cy = query.queryItemValue("layer-height").toInt();

    if (query.hasQueryItem("layer-css")) {
        // A "+" in the style text stands for a blank.
        QString css = query.queryItemValue("layer-css", QUrl::FullyEncoded);
        css.replace("+", "%20");
        // The style text is percent-decoded only after the "+" replacement, so an encoded plus
        // sign survives as a literal "+".
        vyn_data_set_string(settings, "css", QUrl::fromPercentEncoding(css.toUtf8()).toUtf8().constData());
    }

    if (query.hasQueryItem("layer-name"))
        name = query.queryItemValue("layer-name", QUrl::FullyDecoded);
    else
        name = path.host(QUrl::FullyDecoded);

    for (const char *key : {"layer-width", "layer-height", "layer-name", "layer-css"})
        query.removeAllQueryItems(key);
    path.setQuery(query);

    vyn_data_set_string(settings, "url", path.toString().toUtf8().constData());
    vyn_data_set_int(settings, "width", cx);
    vyn_data_set_int(settings, "height", cy);
}

void VYNBasic::AddDropSource(const char *data, DropType type)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_video_info ovi = {};
    vyn_get_video_info(&ovi);

    std::vector<const char *> types;
    QString name;

    // Each case fills in the settings and lists candidate type ids in order of preference. Raw
    // text and addresses with no host leave name empty.
    switch (type) {
    case DropType_RawText:
        vyn_data_set_string(settings, "text", data);
        types = {"text_ft2_source"};
        break;
    case DropType_Text:
        vyn_data_set_bool(settings, "from_file", true);
        vyn_data_set_string(settings, "text_file", data);
        types = {"text_ft2_source"};
        break;
    case DropType_Image:
        vyn_data_set_string(settings, "file", data);
        types = {"image_source"};
        name = DroppedFileName(data);
        break;
    case DropType_Media:
        vyn_data_set_string(settings, "local_file", data);
        types = {"ffmpeg_source"};
        name = DroppedFileName(data);
        break;
    case DropType_Html:
        vyn_data_set_bool(settings, "is_local_file", true);
        vyn_data_set_string(settings, "local_file", data);
        vyn_data_set_int(settings, "width", ovi.base_width);
        vyn_data_set_int(settings, "height", ovi.base_height);
        types = {"browser_source", "linuxbrowser-source"};
        name = DroppedFileName(data);
        break;
    case DropType_Url:
        AddDropURL(data, name, settings, ovi);
        types = {"browser_source", "linuxbrowser-source"};
        break;
    }

    const char *typeId = nullptr;
    // The first candidate for which vyn_source_get_display_name returns non-null is used. If none
    // does, the drop is ignored before anything is created.
    for (const char *candidate : types) {
        if (vyn_source_get_display_name(candidate)) {
            typeId = candidate;
            break;
        }
    }
    if (!typeId)
        return;

    // Without a current scene the new source would belong to nothing and be
    // destroyed at once, leaving an entry that undoes nothing.
    VYNSource sceneSource = GetCurrentSceneSource();
    vyn_scene_t *scene = vyn_scene_from_source(sceneSource);
    if (!scene)
        return;

    // An empty name falls back to the display name of the chosen type, and that name is then made
    // unique.
    if (name.isEmpty())
        name = QString::fromUtf8(vyn_source_get_display_name(typeId));
    name = UniqueSourceName(name);
    std::string sourceName = name.toUtf8().toStdString();

    VYNSourceAutoRelease source = vyn_source_create(typeId, sourceName.c_str(), settings, nullptr);
    // If creation fails, the function returns before an undo entry is recorded.
    if (!source)
        return;

    std::string sceneName = vyn_source_get_name(sceneSource);
    std::string id = typeId;
    // The entries live in this window's undo stack, so they never outlive it.
    auto undo = [this, sceneName, sourceName](const std::string &) {
        VYNSourceAutoRelease dropped = vyn_get_source_by_name(sourceName.c_str());
        if (dropped)
            vyn_source_remove(dropped);
        MakeSceneCurrent(this, sceneName);
    };
    // Redo makes the scene current and creates the source again from the JSON it receives. If that
    // scene no longer exists, it does nothing.
    auto redo = [this, sceneName, sourceName, id](const std::string &json) {
        MakeSceneCurrent(this, sceneName);
        VYNSourceAutoRelease target = vyn_get_source_by_name(sceneName.c_str());
        vyn_scene_t *targetScene = vyn_scene_from_source(target);
        if (!targetScene)
            return;
        VYNDataAutoRelease redoSettings = vyn_data_create_from_json(json.c_str());
        VYNSourceAutoRelease dropped = vyn_source_create(id.c_str(), sourceName.c_str(), redoSettings, nullptr);
        if (dropped)
            vyn_scene_add(targetScene, dropped);
    };
    // The undo state is empty because undo works from the captured names. The redo state is the
    // settings JSON used for the new source.
    undo_s.add_action(QTStr("Undo.Add").arg(name), undo, redo, "", vyn_data_get_json(settings));

    // The source is added to the scene only after its undo entry is recorded.
    vyn_scene_add(scene, source);
}

namespace
{

// A dropped page runs as a browser source, so the user says yes to it first;
// a stray Return or Escape answers no.
bool AskToAddDroppedPage(QWidget *window, const QString &address)
{
    // The main window is activated before the modal question is shown.
    window->activateWindow();

    QMessageBox box(window);
    box.setWindowTitle(QTStr("AddUrl.Title"));
    // The address comes from outside: it is shown, never interpreted.
    box.setTextFormat(Qt::PlainText);
    box.setText(QTStr("AddUrl.Text") + "\n\n" + QTStr("AddUrl.Text.Url").arg(address));
    QPushButton *yes = box.addButton(QTStr("Yes"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QTStr("No"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.setIcon(QMessageBox::Question);
    box.exec();

    // Only an explicit click on Yes returns true.
    return box.clickedButton() == yes;
}

} // namespace

void VYNBasic::ConfirmDropUrl(const QString &url)
{
    if (url.left(7).compare("http://", Qt::CaseInsensitive) != 0 &&
        url.left(8).compare("https://", Qt::CaseInsensitive) != 0)
        return;

    if (AskToAddDroppedPage(this, url))
        AddDropSource(url.toUtf8().constData(), DropType_Url);
}

void VYNBasic::dragEnterEvent(QDragEnterEvent *event)
{
    // Scenes and sources dragged inside the program are not drops.
    if (event->source()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    // Drags from other applications are accepted with their proposed action.
    event->acceptProposedAction();
}

void VYNBasic::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void VYNBasic::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void VYNBasic::dropEvent(QDropEvent *event)
{
    const QMimeData *mimeData = event->mimeData();

    // Each URL is handled on its own. An existing local file is typed by suffix, and unknown
    // suffixes are skipped. Anything that is not an existing local file is offered as a web
    // address.
    if (mimeData->hasUrls()) {
        for (const QUrl &url : mimeData->urls()) {
            QString file = url.toLocalFile();
            QFileInfo info(file);
            if (!file.isEmpty() && info.exists()) {
                DropType type;
                if (!DropTypeOfFile(info.suffix(), type))
                    continue;
                // A local page is asked for like an address.
                if (type == DropType_Html && !AskToAddDroppedPage(this, url.toString()))
                    continue;
                AddDropSource(file.toUtf8().constData(), type);
            } else {
                ConfirmDropUrl(url.toString());
            }
        }
    } else if (mimeData->hasText()) {
        // Plain text is used only when the drop carries no URLs, and it becomes a text source.
        AddDropSource(mimeData->text().toUtf8().constData(), DropType_RawText);
    }
}
