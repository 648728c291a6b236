// The Scene Collection menu: listing the collection files, creating,
// duplicating, renaming, removing, switching, importing and exporting
// collections.
#include "main-window/window_basic_main.hpp"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QVariant>

#include <util/platform.h>
#include <util/util.hpp>

#include "importers/window_importer.hpp"
#include "main-window/scene_collection_file.hpp"
#include "main-window/vyn_studio_api.hpp"
#include "scene-editing/name_dialog.hpp"
#include "shell/output_file_names.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{
const char *const separator = "------------------------------------------------";

// Fills path with the scene collection folder, which ends in '/', so callers can append a file
// name directly, as DeleteCollectionFiles and the rename do. On failure it logs a warning and
// returns false.
bool GetScenesPath(char *path, size_t size)
{
    if (GetConfigPath(path, size, "Kelbo/basic/scenes/") <= 0) {
        blog(LOG_WARNING, "Failed to get scene collection config path");
        return false;
    }
    return true;
}

// Deletes a collection's file and its backup; a failed deletion is not
// reported.
void DeleteCollectionFiles(const char *scenesPath, const std::string &file)
{
    // The name comes from global.ini; nothing outside the folder goes.
    if (!IsPlainEntryName(file.c_str()))
        return;
    std::string path = std::string(scenesPath) + file + ".json";
    os_unlink(path.c_str());
    path += ".bak";
    os_unlink(path.c_str());
}

// Strips the folder and one trailing ".json": "/x/scenes/Live.json" gives "Live". A bare ".json"
// is kept as it is, because the check needs more than five characters.
std::string BaseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
        name.resize(name.size() - 5);
    return name;
}

// Reads a key of the Basic section from the global config and returns "" when it is unset, so
// callers can compare and log without checking for null.
std::string GlobalString(const char *name)
{
    const char *value = config_get_string(App()->GlobalConfigFile(), "Basic", name);
    return value ? value : "";
}

// Sets both keys together because they must name the same collection: GetCollectionPath builds the
// save path from SceneCollectionFile, while the menu's check mark and the log use SceneCollection.
void SetCurrentCollection(const std::string &name, const std::string &file)
{
    config_set_string(App()->GlobalConfigFile(), "Basic", "SceneCollection", name.c_str());
    config_set_string(App()->GlobalConfigFile(), "Basic", "SceneCollectionFile", file.c_str());
}
} // namespace

// Calls cb with the display name and full path of each .json file in the scenes folder, skipping
// directories, in the order os_glob returns them. If cb returns false the walk stops. If the path
// or the glob fails, cb is never called.
void EnumSceneCollections(const std::function<bool(const char *, const char *)> &cb)
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), "Kelbo/basic/scenes/*.json") <= 0) {
        blog(LOG_WARNING, "Failed to get config path for scene collections");
        return;
    }

    os_glob_t *glob;
    if (os_glob(path, 0, &glob) != 0) {
        blog(LOG_WARNING, "Failed to glob scene collections");
        return;
    }

    for (size_t i = 0; i < glob->gl_pathc; i++) {
        const char *filePath = glob->gl_pathv[i].path;
        if (glob->gl_pathv[i].directory)
            continue;

        // Listing reads only the names, not whole collections.
        std::string name = SceneCollectionFile::ReadName(filePath);

        // A collection without a name is listed under its file name.
        if (name.empty()) {
            // The glob pattern ensures the path ends in ".json", so dropping five characters
            // leaves the bare file name: ".../scenes/Live.json" gives "Live".
            name = strrchr(filePath, '/') + 1;
            name.resize(name.size() - 5);
        }

        if (!cb(name.c_str(), filePath))
            break;
    }
    os_globfree(glob);
}

// Matches display names, not file names, exactly and case-sensitively with strcmp, and stops at
// the first hit.
bool SceneCollectionExists(const char *findName)
{
    bool found = false;
    EnumSceneCollections([&](const char *name, const char *) {
        if (strcmp(name, findName) == 0) {
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

// Asks again until the name is non-empty and unused, or returns false if the dialog is cancelled.
// A non-null oldName switches the title to rename and pre-fills the field. When the name is
// accepted, a free file name is chosen for it.
bool GetSceneCollectionName(QWidget *parent, std::string &name, std::string &file, const char *oldName)
{
    bool rename = oldName != nullptr;
    const char *title =
        rename ? Str("Basic.Main.RenameSceneCollection.Title") : Str("Basic.Main.AddSceneCollection.Title");
    const char *text = Str("Basic.Main.AddSceneCollection.Text");

    for (;;) {
        if (!NameDialog::AskForName(parent, QString::fromUtf8(title), QString::fromUtf8(text), name,
                                    QString::fromUtf8(oldName ? oldName : ""), 170))
            return false;

        if (name.empty()) {
            VYNMessageBox::warning(parent, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
            continue;
        }
        // In rename mode the old name is itself an existing collection, so keeping the same name
        // is refused here.
        if (SceneCollectionExists(name.c_str())) {
            VYNMessageBox::warning(parent, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
            continue;
        }
        break;
    }

    return GetUnusedSceneCollectionFile(name, file);
}

// A non-empty qname skips the dialog and fails quietly if that name is taken. Otherwise the user
// is asked. With create_new false, the scenes in memory are kept and written under the new file,
// which makes the duplicate.
bool VYNBasic::AddSceneCollection(bool create_new, const QString &qname)
{
    std::string name;
    std::string file;

    if (!qname.isEmpty()) {
        name = qname.toStdString();
        if (SceneCollectionExists(name.c_str()))
            return false;
        if (!GetUnusedSceneCollectionFile(name, file))
            return false;
    } else if (!GetSceneCollectionName(this, name, file)) {
        return false;
    }

    api->on_event(VYN_FE_SCENE_COLLECTION_CHANGING);

    // Writes pending edits to the old file before the keys change. If saving is held back, only
    // the changed flag stays set.
    SaveProjectNow();
    SetCurrentCollection(name, file);

    if (create_new)
        CreateDefaultScene(false);

    // The keys now point at the new file, so this write creates it.
    SaveProjectNow();
    RefreshSceneCollections();

    blog(LOG_INFO, "Added scene collection '%s' (%s, %s.json)", name.c_str(), create_new ? "clean" : "duplicate",
         file.c_str());
    blog(LOG_INFO, "%s", separator);

    UpdateTitleBar();
    api->on_event(VYN_FE_SCENE_COLLECTION_LIST_CHANGED);
    api->on_event(VYN_FE_SCENE_COLLECTION_CHANGED);
    return true;
}

// Deletes only the menu actions that carry a file_name property, so the menu's other entries
// survive. It then adds one checkable action per file, checked when its display name equals the
// current collection.
void VYNBasic::RefreshSceneCollections()
{
    for (QAction *action : ui->sceneCollectionMenu->actions()) {
        if (!action->property("file_name").isNull())
            delete action;
    }

    std::string current = GlobalString("SceneCollection");
    int count = 0;

    auto addEntry = [&](const char *name, const char *path) {
        auto *action = new QAction(QString::fromUtf8(name), this);
        action->setProperty("file_name", QString::fromUtf8(path));
        connect(action, &QAction::triggered, this, &VYNBasic::ChangeSceneCollection);
        action->setCheckable(true);
        action->setChecked(current == name);
        ui->sceneCollectionMenu->addAction(action);
        count++;
        return true;
    };

    EnumSceneCollections(addEntry);

    // The collection in memory always has its file and its entry, even while
    // saving is held back.
    if (count == 0) {
        // No file was found, for example because the current collection has never been written.
        // The counter is cleared for one save and then restored to its earlier value rather than
        // decremented, so outstanding deferrals still hold afterwards. The folder is then listed
        // again.
        int64_t suppressed = disableSaving.exchange(0);
        SaveProjectNow();
        disableSaving = suppressed;
        EnumSceneCollections(addEntry);
    }

    // Removing is offered only when another collection exists to switch to.
    ui->actionRemoveSceneCollection->setEnabled(count > 1);

    ui->actionPasteFilters->setEnabled(false);
    ui->actionPasteRef->setEnabled(false);
    ui->actionPasteDup->setEnabled(false);
}

void VYNBasic::ChangeSceneCollection()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;

    std::string path = action->property("file_name").toString().toStdString();
    if (path.empty())
        return;

    // Triggering a checkable action toggles it, so choosing the current collection just puts the
    // check mark back and loads nothing.
    if (action->text().toStdString() == GlobalString("SceneCollection")) {
        action->setChecked(true);
        return;
    }

    api->on_event(VYN_FE_SCENE_COLLECTION_CHANGING);

    // The current collection is written before Load replaces it in memory.
    SaveProjectNow();
    Load(path.c_str());
    RefreshSceneCollections();

    blog(LOG_INFO, "Switched to scene collection '%s' (%s.json)", GlobalString("SceneCollection").c_str(),
         GlobalString("SceneCollectionFile").c_str());
    blog(LOG_INFO, "%s", separator);

    UpdateTitleBar();
    api->on_event(VYN_FE_SCENE_COLLECTION_CHANGED);
}

void VYNBasic::on_actionNewSceneCollection_triggered()
{
    AddSceneCollection(true);
}

void VYNBasic::on_actionDupSceneCollection_triggered()
{
    AddSceneCollection(false);
}

void VYNBasic::on_actionRenameSceneCollection_triggered()
{
    std::string oldFile = GlobalString("SceneCollectionFile");
    std::string oldName = GlobalString("SceneCollection");
    std::string name;
    std::string file;

    if (!GetSceneCollectionName(this, name, file, oldName.c_str()))
        return;

    // The keys are switched first, so the save that follows writes the collection under the new
    // file name.
    SetCurrentCollection(name, file);
    SaveProjectNow();

    char path[512];
    if (!GetScenesPath(path, sizeof(path)))
        return;

    // The old files go only once the collection is on disk under its new
    // name; otherwise it keeps its old name and files.
    std::string newPath = std::string(path) + file + ".json";
    // SaveProjectNow leaves projectChanged set when saving is held back or the write fails,
    // because SaveFailed sets it again. Either case restores the old keys.
    if (projectChanged.load() || !os_file_exists(newPath.c_str())) {
        blog(LOG_WARNING, "Failed to write scene collection '%s' to '%s', keeping '%s'", name.c_str(), newPath.c_str(),
             oldName.c_str());
        SetCurrentCollection(oldName, oldFile);
        return;
    }

    DeleteCollectionFiles(path, oldFile);

    blog(LOG_INFO, "%s", separator);
    blog(LOG_INFO, "Renamed scene collection to '%s' (%s.json)", name.c_str(), file.c_str());
    blog(LOG_INFO, "%s", separator);

    UpdateTitleBar();
    RefreshSceneCollections();
    api->on_event(VYN_FE_SCENE_COLLECTION_RENAMED);
}

void VYNBasic::on_actionRemoveSceneCollection_triggered()
{
    std::string oldFile = GlobalString("SceneCollectionFile");
    std::string oldName = GlobalString("SceneCollection");
    std::string newName;
    std::string newPath;

    // The first other collection listed becomes the one to switch to. With only the current one,
    // newPath stays empty and nothing happens.
    EnumSceneCollections([&](const char *name, const char *path) {
        if (oldName == name)
            return true;
        newName = name;
        newPath = path;
        return false;
    });
    if (newPath.empty())
        return;

    QString text = QTStr("ConfirmRemove.Text").replace("%1", QString::fromStdString(oldName));
    QMessageBox::StandardButton button = VYNMessageBox::question(
        this, QTStr("ConfirmRemove.Title"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (button != QMessageBox::Yes)
        return;

    char path[512];
    if (!GetScenesPath(path, sizeof(path)))
        return;

    api->on_event(VYN_FE_SCENE_COLLECTION_CHANGING);

    // The collection being removed is not saved first: its files are deleted, and Load replaces
    // what is in memory.
    DeleteCollectionFiles(path, oldFile);

    Load(newPath.c_str());
    RefreshSceneCollections();

    blog(LOG_INFO, "Removed scene collection '%s' (%s.json), switched to '%s' (%s.json)", oldName.c_str(),
         oldFile.c_str(), newName.c_str(), BaseName(newPath).c_str());
    blog(LOG_INFO, "%s", separator);

    UpdateTitleBar();
    api->on_event(VYN_FE_SCENE_COLLECTION_LIST_CHANGED);
    api->on_event(VYN_FE_SCENE_COLLECTION_CHANGED);
}

void VYNBasic::on_actionImportSceneCollection_triggered()
{
    VYNImporter importer(this);
    importer.exec();

    // The menu is rebuilt after the importer dialog closes, so any collection files now in the
    // folder get listed.
    RefreshSceneCollections();
}

bool ExportSceneCollectionFile(const QString &from, const QString &to)
{
    // Written beside the target under a name of its own and renamed over it,
    // so a failed copy leaves an existing target as it was.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        blog(LOG_WARNING, "Failed to copy scene collection '%s' to '%s'", from.toUtf8().constData(),
             to.toUtf8().constData());
        return false;
    }
    // The whole source file is read into memory and handed to the write in one call.
    QByteArray bytes = source.readAll();
    if (!os_quick_write_utf8_file_safe(to.toUtf8().constData(), bytes.constData(), size_t(bytes.size()), false, "tmp",
                                       nullptr)) {
        blog(LOG_WARNING, "Failed to replace '%s' with the exported scene collection", to.toUtf8().constData());
        return false;
    }
    return true;
}

void VYNBasic::on_actionExportSceneCollection_triggered()
{
    // Saves first so the export includes the latest edits. While saving is held back, the file is
    // exported as it stands on disk.
    SaveProjectNow();

    char path[1024];
    if (!GetCollectionPath(path, sizeof(path)))
        return;

    // The suggested target is the home folder plus the collection's file name, without the .json
    // extension.
    QString file = QString::fromStdString(GlobalString("SceneCollectionFile"));
    QString exportFile = SaveFile(this, QTStr("Basic.MainMenu.SceneCollection.Export"), QDir::homePath() + "/" + file,
                                  "JSON Files (*.json)");
    if (exportFile.isEmpty())
        return;

    // The warning names the chosen target, and any file already there is left as it was.
    if (!ExportSceneCollectionFile(QString::fromUtf8(path), exportFile))
        VYNMessageBox::warning(this, QTStr("Basic.MainMenu.SceneCollection.ExportFailed.Title"),
                               QTStr("Basic.MainMenu.SceneCollection.ExportFailed.Text").arg(exportFile));
}
