// The commands that change the set of scenes: add, duplicate and remove a
// scene with undo, and the scene list's context menu. The list itself follows
// the engine's signals, so these only change the engine.

#include "main-window/window_basic_main.hpp"

#include <QCursor>
#include <QListWidgetItem>
#include <QMenu>
#include <QSignalBlocker>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scene-editing/name_dialog.hpp"
#include "scene-editing/numbered_name.hpp"
#include "scene-editing/scene_items_restore.hpp"
#include "scene-editing/scene_tree.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

namespace
{

// True when any source, scene or not, already holds the name, since scenes and sources share one
// set of names; the looked-up reference is released when source leaves scope.
bool SourceNameTaken(const std::string &name)
{
    VYNSourceAutoRelease source = vyn_get_source_by_name(name.c_str());
    return source != nullptr;
}

// The first of format with 2, 3, ... in place of "%1" that no source has.
QString FreeNumberedName(const QString &format)
{
    // Numbering starts at 2 and each taken name bumps i; with the names for 2 and 3 taken, the
    // loop stops at 4.
    int i = 2;
    QString name = NumberedName(format, i);
    while (SourceNameTaken(name.toStdString()))
        name = NumberedName(format, ++i);
    return name;
}

// Asks for a scene name until it is new and not empty; false on Cancel.
bool AskForSceneName(QWidget *parent, const QString &defaultName, std::string &name)
{
    // Each rejected entry shows a warning and opens the dialog again. Only Cancel leaves with
    // false, and a true return means name is non-empty and held by no source.
    for (;;) {
        if (!NameDialog::AskForName(parent, QTStr("Basic.Main.AddSceneDlg.Title"), QTStr("Basic.Main.AddSceneDlg.Text"),
                                    name, defaultName, 170))
            return false;

        if (name.empty()) {
            VYNMessageBox::warning(parent, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
            continue;
        }
        if (SourceNameTaken(name)) {
            VYNMessageBox::warning(parent, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
            continue;
        }
        return true;
    }
}

// Does nothing when no source has the name, so undoing an add whose scene is already gone changes
// nothing.
void RemoveSourceNamed(const std::string &name)
{
    VYNSourceAutoRelease source = vyn_get_source_by_name(name.c_str());
    if (source)
        vyn_source_remove(source);
}

// Removes the scene, then drops the items of every scene that showed a
// source removed with it.
void RemoveSceneAndReleaseNested(vyn_source_t *source)
{
    // The scene is removed before the pruning pass, so that pass runs with it already removed.
    vyn_source_remove(source);
    vyn_enum_scenes(
        [](void *, vyn_source_t *scene) {
            // Only sources with the id "scene" are pruned. Returning true keeps the enumeration
            // going over every scene.
            if (strcmp(vyn_source_get_id(scene), "scene") == 0)
                vyn_scene_prune_sources(vyn_scene_from_source(scene));
            return true;
        },
        nullptr);
}

// A scene is tried first, then a group; null when the source is neither.
vyn_scene_t *SceneOrGroup(vyn_source_t *source)
{
    vyn_scene_t *scene = vyn_scene_from_source(source);
    return scene ? scene : vyn_group_from_source(source);
}

// The shared state for SaveSceneUsingRemoved: removedName is matched against each scene's items,
// and records receives the saved scenes. records is not owned here, because the caller's array
// holds it.
struct UsedInOtherScenes {
    std::string removedName;
    vyn_data_array_t *records;
};

// Adds the record of every other scene or group that shows the removed scene.
bool SaveSceneUsingRemoved(void *param, vyn_source_t *source)
{
    auto *used = static_cast<UsedInOtherScenes *>(param);
    // The removed scene itself is skipped even if it would match.
    if (used->removedName == vyn_source_get_name(source))
        return true;

    vyn_scene_t *scene = SceneOrGroup(source);
    if (scene && vyn_scene_find_source(scene, used->removedName.c_str())) {
        // The whole record of the showing scene is saved, because undo replaces all of that
        // scene's items, not only the removed one.
        VYNDataAutoRelease record = vyn_save_source(vyn_scene_get_source(scene));
        vyn_data_array_push_back(used->records, record);
    }
    return true;
}

// The item's source is pushed into the caller's vector before the item is removed, so a reference
// to the source is held past the removal.
bool HoldAndRemoveItem(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    static_cast<std::vector<VYNSource> *>(param)->emplace_back(vyn_sceneitem_get_source(item));
    vyn_sceneitem_remove(item);
    return true;
}

// Gives the scene the saved items back, in their saved order.
void RestoreSceneItems(vyn_data_t *record)
{
    // The scene is found again by its saved name. If no scene or group has that name any more,
    // nothing is restored.
    VYNSourceAutoRelease source = vyn_get_source_by_name(vyn_data_get_string(record, "name"));
    vyn_scene_t *scene = SceneOrGroup(source);
    if (!scene)
        return;

    VYNDataAutoRelease settings = vyn_data_get_obj(record, "settings");
    VYNDataArrayAutoRelease items = vyn_data_get_array(settings, "items");

    // Sources still used elsewhere must outlive the removal of their items.
    std::vector<VYNSource> held;
    // Every current item goes first and the saved items are added after. held keeps their sources
    // referenced until this function returns, which is after vyn_sceneitems_add has re-added them.
    vyn_scene_enum_items(scene, HoldAndRemoveItem, &held);
    vyn_sceneitems_add(scene, items);
}

} // namespace

void VYNBasic::on_actionAddScene_triggered()
{
    QString defaultName = FreeNumberedName(QTStr("Basic.Main.DefaultSceneName.Text"));
    std::string name;
    if (!AskForSceneName(this, defaultName, name))
        return;

    // Both the undo data and the redo data are the new name: undo removes the source by that name,
    // and redo creates a scene of that name again.
    auto undo = [](const std::string &data) { RemoveSourceNamed(data); };
    auto redo = [this](const std::string &data) {
        VYNSceneAutoRelease scene = vyn_scene_create(data.c_str());
        SetCurrentScene(VYNSource(vyn_scene_get_source(scene)), true);
    };
    // The undo entry is registered before the scene is first created below.
    undo_s.add_action(QTStr("Undo.Add").arg(QString::fromStdString(name)), undo, redo, name, name);

    VYNSceneAutoRelease scene = vyn_scene_create(name.c_str());
    SetCurrentScene(VYNSource(vyn_scene_get_source(scene)), false);
}

void VYNBasic::DuplicateSelectedScene()
{
    // Nothing happens when no scene is current.
    VYNScene current = GetCurrentScene();
    if (!current)
        return;

    std::string currentName = vyn_source_get_name(vyn_scene_get_source(current));
    // The scene's own name may hold "%1"; only the number is added to it.
    QString base = QString::fromStdString(currentName);
    // Example: with the current scene "Intro" and "Intro 2" taken, the default becomes "Intro 3".
    int i = 2;
    QString defaultName = base + " " + QString::number(i);
    while (SourceNameTaken(defaultName.toStdString()))
        defaultName = base + " " + QString::number(++i);
    std::string name;
    if (!AskForSceneName(this, defaultName, name))
        return;

    VYNSceneAutoRelease scene = vyn_scene_duplicate(current, name.c_str(), VYN_SCENE_DUP_REFS);
    // If duplication fails, no undo entry is added.
    if (!scene)
        return;
    SetCurrentScene(VYNSource(vyn_scene_get_source(scene)), true);

    auto undo = [](const std::string &data) { RemoveSourceNamed(data); };
    // The redo data is the original's name. Redo looks the original up by that name and copies it
    // again under the captured name; if no scene has that name, redo does nothing.
    auto redo = [this, name](const std::string &data) {
        VYNSourceAutoRelease source = vyn_get_source_by_name(data.c_str());
        vyn_scene_t *original = vyn_scene_from_source(source);
        if (!original)
            return;
        VYNSceneAutoRelease copy = vyn_scene_duplicate(original, name.c_str(), VYN_SCENE_DUP_REFS);
        SetCurrentScene(VYNSource(vyn_scene_get_source(copy)), true);
    };
    // Undo data is the copy's name (undo removes it); redo data is the original's name.
    undo_s.add_action(QTStr("Undo.Scene.Duplicate").arg(QString::fromStdString(name)), undo, redo, name, currentName);
}

void VYNBasic::on_actionRemoveScene_triggered()
{
    RemoveSelectedScene();
}

void VYNBasic::RemoveSelectedScene()
{
    VYNScene scene = GetCurrentScene();
    vyn_source_t *source = vyn_scene_get_source(scene);
    // Returns when no scene is current (null source) or when QueryRemoveSource returns false.
    if (!source || !QueryRemoveSource(source))
        return;

    // The scene's item sources, each once, then the scene itself.
    VYNData backup = BackupScene(scene);
    VYNDataArrayAutoRelease sources = vyn_data_get_array(backup, "array");

    // The other scenes and groups that show this scene are recorded before the removal, while
    // their items still point at it.
    VYNDataArrayAutoRelease usedIn = vyn_data_array_create();
    UsedInOtherScenes used{vyn_source_get_name(source), usedIn.Get()};
    vyn_enum_scenes(SaveSceneUsingRemoved, &used);

    VYNDataAutoRelease record = vyn_data_create();
    vyn_data_set_array(record, "sources_in_deleted_scene", sources);
    vyn_data_set_array(record, "scene_used_in_other_scenes", usedIn);
    // The row is saved so that undo can put the scene back in place. A row of -1 is clamped to 0
    // on restore.
    vyn_data_set_int(record, "index", ui->scenes->currentRow());

    std::string name = vyn_source_get_name(source);
    auto undo = [this](const std::string &data) { RestoreRemovedScene(data); };
    auto redo = [](const std::string &data) {
        VYNSourceAutoRelease removed = vyn_get_source_by_name(data.c_str());
        if (removed)
            RemoveSceneAndReleaseNested(removed);
    };
    // The undo data is the JSON record and the redo data is the scene's name. Redo removes by that
    // name, and only if such a source exists.
    undo_s.add_action(QTStr("Undo.Delete").arg(QString::fromStdString(name)), undo, redo, vyn_data_get_json(record),
                      name);

    RemoveSceneAndReleaseNested(source);

    FireFrontendEvent(VYN_FE_SCENE_LIST_CHANGED);
}

void VYNBasic::RestoreRemovedScene(const std::string &json)
{
    VYNDataAutoRelease record = vyn_data_create_from_json(json.c_str());
    VYNDataArrayAutoRelease sources = vyn_data_get_array(record, "sources_in_deleted_scene");
    VYNDataArrayAutoRelease usedIn = vyn_data_get_array(record, "scene_used_in_other_scenes");
    int index = (int)vyn_data_get_int(record, "index");

    // The removed scene, and the sources only it held, may still be on their
    // way out: their names must be free before anything is taken for them.
    vyn_wait_for_destroy_queue();

    // Sources that still exist stay as they are; only the gone ones are built
    // again from their records.
    std::vector<VYNSource> loaded;
    // Every record in the array is tried. A name that a source already holds is skipped, so only
    // the missing sources are created.
    size_t count = vyn_data_array_count(sources);
    for (size_t i = 0; i < count; i++) {
        VYNDataAutoRelease sourceRecord = vyn_data_array_item(sources, i);
        if (SourceNameTaken(vyn_data_get_string(sourceRecord, "name")))
            continue;
        VYNSourceAutoRelease source = vyn_load_source(sourceRecord);
        if (source)
            loaded.emplace_back(source.Get());
    }
    // vyn_source_load2 runs in a second pass, once every missing source from the record has been
    // created.
    for (const VYNSource &source : loaded)
        vyn_source_load2(source);

    count = vyn_data_array_count(usedIn);
    {
        // The scenes that showed the removed one get all their items back;
        // only the removed scene's items are new to them.
        std::vector<std::string> showing;
        for (size_t i = 0; i < count; i++) {
            VYNDataAutoRelease sceneRecord = vyn_data_array_item(usedIn, i);
            showing.emplace_back(vyn_data_get_string(sceneRecord, "name"));
        }
        // changes lives until the closing brace, so it spans every RestoreSceneItems call below.
        SceneItemsRestore changes(this, std::move(showing));
        for (size_t i = 0; i < count; i++) {
            VYNDataAutoRelease sceneRecord = vyn_data_array_item(usedIn, i);
            RestoreSceneItems(sceneRecord);
        }
    }

    // The scene's own record comes last. When a source of its name exists
    // again, the scene was not rebuilt and nothing else is taken for it.
    count = vyn_data_array_count(sources);
    // When nothing was rebuilt, there is no restored scene to select or reposition.
    if (loaded.empty() || count == 0)
        return;
    // The last record is the scene's own record, matching the order BackupScene wrote.
    VYNDataAutoRelease sceneRecord = vyn_data_array_item(sources, count - 1);
    // loaded.back() counts as the restored scene only when its name matches that last record and
    // it is a scene.
    if (strcmp(vyn_source_get_name(loaded.back()), vyn_data_get_string(sceneRecord, "name")) != 0 ||
        !vyn_scene_from_source(loaded.back()))
        return;

    VYNSource restored = loaded.back();
    SetCurrentScene(restored, true);

    // Signals are blocked so the take and insert below do not fire on_scenes_currentItemChanged;
    // because of that, currentScene is set by hand at the end.
    QSignalBlocker blocker(ui->scenes);
    int row = ui->scenes->currentRow();
    if (row < 0)
        return;
    QListWidgetItem *item = ui->scenes->takeItem(row);
    // Example: with 4 items, taking one leaves 3, so a saved index of 5 clamps to 3 and the scene
    // is inserted last.
    index = std::clamp(index, 0, ui->scenes->count());
    ui->scenes->insertItem(index, item);
    ui->scenes->setCurrentRow(index);
    SetCurrentSceneItem(item);
}

void VYNBasic::ScenesReordered()
{
    VYNProjector::UpdateMultiviewProjectors();
}

void VYNBasic::GridActionClicked()
{
    ui->scenes->SetGridMode(!ui->scenes->GetGridMode());
}

void VYNBasic::on_scenes_customContextMenuRequested(const QPoint &pos)
{
    // item is null for a click on empty space; the menu then holds only Add and the grid/list
    // toggle.
    QListWidgetItem *item = ui->scenes->itemAt(pos);

    QMenu popup(this);
    popup.addAction(QTStr("Add"), this, &VYNBasic::on_actionAddScene_triggered);

    // Held until the menu has run.
    VYNData privateSettings;

    if (item) {
        // The filter entries are judged by the current scene rather than by the clicked item.
        VYNSource scene = GetCurrentSceneSource();

        popup.addSeparator();
        popup.addAction(QTStr("Duplicate"), this, &VYNBasic::DuplicateSelectedScene);
        QAction *copyFilters = popup.addAction(QTStr("Copy.Filters"), this, &VYNBasic::SceneCopyFilters);
        copyFilters->setEnabled(scene && vyn_source_filter_count(scene) > 0);
        QAction *pasteFilters = popup.addAction(QTStr("Paste.Filters"), this, &VYNBasic::ScenePasteFilters);
        // Paste is enabled only while a copy source was set and its weak reference has not
        // expired.
        pasteFilters->setEnabled(filtersCopySource && !vyn_weak_source_expired(filtersCopySource));

        popup.addSeparator();
        popup.addAction(QTStr("Rename"), this, &VYNBasic::EditSceneName);
        popup.addAction(QTStr("Remove"), this, &VYNBasic::RemoveSelectedScene);

        popup.addSeparator();
        QMenu *order = popup.addMenu(QTStr("Basic.MainMenu.Edit.Order"));
        order->addAction(QTStr("Basic.MainMenu.Edit.Order.MoveUp"), this, &VYNBasic::on_actionSceneUp_triggered);
        order->addAction(QTStr("Basic.MainMenu.Edit.Order.MoveDown"), this, &VYNBasic::on_actionSceneDown_triggered);
        order->addSeparator();
        order->addAction(QTStr("Basic.MainMenu.Edit.Order.MoveToTop"), this, &VYNBasic::MoveSceneToTop);
        order->addAction(QTStr("Basic.MainMenu.Edit.Order.MoveToBottom"), this, &VYNBasic::MoveSceneToBottom);

        popup.addSeparator();
        // The previous menu is deleted each time the popup opens. The member keeps the new one so
        // it is freed on the next open.
        delete sceneProjectorMenu;
        sceneProjectorMenu = new QMenu(QTStr("SceneProjector"));
        AddProjectorMenuMonitors(sceneProjectorMenu, this, SLOT(OpenSceneProjector()));
        popup.addMenu(sceneProjectorMenu);
        popup.addAction(QTStr("SceneWindow"), this, &VYNBasic::OpenSceneWindow);
        popup.addAction(QTStr("Screenshot.Scene"), this, &VYNBasic::ScreenshotScene);

        popup.addSeparator();
        popup.addAction(QTStr("Filters"), this, &VYNBasic::OpenSceneFilters);

        popup.addSeparator();
        delete perSceneTransitionMenu;
        perSceneTransitionMenu = CreatePerSceneTransitionMenu();
        popup.addMenu(perSceneTransitionMenu);

        if (scene) {
            // Adopt takes over the reference that vyn_source_get_private_settings returns.
            privateSettings = VYNData::Adopt(vyn_source_get_private_settings(scene));
            // The default is true, so a scene that has no stored value shows as checked.
            vyn_data_set_default_bool(privateSettings, "show_in_multiview", true);
            QAction *multiview = popup.addAction(QTStr("ShowInMultiview"));
            multiview->setCheckable(true);
            multiview->setChecked(vyn_data_get_bool(privateSettings, "show_in_multiview"));
            // The lambda captures privateSettings by value, which keeps the data alive for the
            // connection. It flips the stored value rather than reading the action's checked
            // state.
            connect(multiview, &QAction::triggered, this, [privateSettings]() {
                bool show = vyn_data_get_bool(privateSettings, "show_in_multiview");
                vyn_data_set_bool(privateSettings, "show_in_multiview", !show);
                VYNProjector::UpdateMultiviewProjectors();
            });
        }
    }

    popup.addSeparator();
    // The label names the mode that a click switches to.
    popup.addAction(QTStr(ui->scenes->GetGridMode() ? "Basic.Main.ListMode" : "Basic.Main.GridMode"), this,
                    &VYNBasic::GridActionClicked);

    // exec blocks until the menu closes, which is why privateSettings, declared above, lasts
    // through it.
    popup.exec(QCursor::pos());
}
