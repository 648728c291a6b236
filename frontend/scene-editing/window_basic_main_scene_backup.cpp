// Whole-scene undo: a backup of a scene before and after a change, restored
// by the undo and redo steps; removing the selected sources, and the question
// asked before a source is removed.

#include "main-window/window_basic_main.hpp"

#include <QMessageBox>
#include <QPushButton>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "canvas/scene_tree_walk.hpp"
#include "scene-editing/scene_items_restore.hpp"
#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

namespace
{

// Records the sources of the scene's items, in groups too, each once: a
// group's items before the group. Private sources are left out unless
// removed.
void BackupItemSources(vyn_scene_t *scene, vyn_data_array_t *array)
{
    std::unordered_set<std::string> recorded;
    // Sources are tracked by name, so a source that appears in several items, or in a group and
    // also in the scene, is saved once.
    WalkSceneTree(
        scene,
        [&](vyn_sceneitem_t *item) {
            vyn_source_t *source = vyn_sceneitem_get_source(item);
            // A private source is skipped while it still exists, but recorded once it has been
            // removed.
            if (vyn_obj_is_private(source) && !vyn_source_removed(source))
                return SceneTreeStep::Skip;
            if (recorded.count(vyn_source_get_name(source)))
                return SceneTreeStep::Skip;
            return SceneTreeStep::Visit;
        },
        [&](vyn_sceneitem_t *item) {
            vyn_source_t *source = vyn_sceneitem_get_source(item);
            recorded.insert(vyn_source_get_name(source));
            VYNDataAutoRelease record = vyn_save_source(source);
            vyn_data_array_push_back(array, record);
        });
}

bool HoldItemSource(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    // Adds a reference to the item's source to the vector passed in param.
    static_cast<std::vector<VYNSource> *>(param)->emplace_back(vyn_sceneitem_get_source(item));
    return true;
}

// A Yes/No question with Yes as the default; closing the box is a No.
bool AskYesNo(QWidget *parent, const QString &title, const QString &text)
{
    // The box starts with no standard buttons, so only the Yes and No buttons added below exist.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    // The question names sources and scenes: their names are never markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(QTStr("Yes"), QMessageBox::YesRole);
    box.addButton(QTStr("No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

// With sources given, only those are saved instead of walking the scene's items. The scene's own
// record is always last, so restoring creates missing item sources before the scene that refers to
// them.
VYNData VYNBasic::BackupScene(vyn_scene_t *scene, std::vector<vyn_source_t *> *sources)
{
    VYNDataArrayAutoRelease array = vyn_data_array_create();

    if (sources) {
        for (vyn_source_t *source : *sources) {
            VYNDataAutoRelease record = vyn_save_source(source);
            vyn_data_array_push_back(array, record);
        }
    } else {
        BackupItemSources(scene, array);
    }

    VYNDataAutoRelease sceneRecord = vyn_save_source(vyn_scene_get_source(scene));
    vyn_data_array_push_back(array, sceneRecord);

    VYNData backup = VYNData::Adopt(vyn_data_create());
    vyn_data_set_array(backup, "array", array);
    // Generating the JSON here is what later lets CreateSceneUndoRedoAction read it with
    // vyn_data_get_last_json.
    vyn_data_get_json(backup);
    return backup;
}

void VYNBasic::RestoreSceneBackup(const std::string &json)
{
    VYNDataAutoRelease data = vyn_data_create_from_json(json.c_str());
    VYNDataArrayAutoRelease array = vyn_data_get_array(data, "array");

    std::vector<VYNSource> restored;
    std::vector<VYNSource> heldItemSources;

    size_t count = vyn_data_array_count(array);
    std::vector<std::string> scenes;
    // A first pass collects the names of all scenes and groups in the backup for
    // SceneItemsRestore, before any source is touched.
    for (size_t i = 0; i < count; i++) {
        VYNDataAutoRelease record = vyn_data_array_item(array, i);
        const char *id = vyn_data_get_string(record, "id");
        if (strcmp(id, "scene") == 0 || strcmp(id, "group") == 0)
            scenes.emplace_back(vyn_data_get_string(record, "name"));
    }
    SceneItemsRestore changes(this, std::move(scenes));

    for (size_t i = 0; i < count; i++) {
        VYNDataAutoRelease record = vyn_data_array_item(array, i);
        // An existing source with the recorded name is reused; otherwise the record is loaded as a
        // new source. If both fail, the record is skipped.
        VYNSource source = VYNSource::Adopt(vyn_get_source_by_name(vyn_data_get_string(record, "name")));
        if (!source)
            source = VYNSource::Adopt(vyn_load_source(record));
        if (!source)
            continue;

        vyn_scene_t *scene = vyn_scene_from_source(source);
        if (!scene)
            scene = vyn_group_from_source(source);
        // Before a scene or group is updated from its record, references to its current item
        // sources are kept in heldItemSources. They remain held until the function returns, after
        // every record has been loaded.
        if (scene) {
            vyn_scene_enum_items(scene, HoldItemSource, &heldItemSources);
            VYNDataAutoRelease settings = vyn_data_get_obj(record, "settings");
            vyn_source_update(source, settings);
        }
        restored.push_back(std::move(source));
    }

    // vyn_source_load2 runs only after every record has a source, so it never sees a source that
    // is still missing.
    for (const VYNSource &source : restored)
        vyn_source_load2(source);

    ui->sources->GetStm()->SceneChanged();
}

void VYNBasic::CreateSceneUndoRedoAction(const QString &name, vyn_data_t *undoData, vyn_data_t *redoData)
{
    // These read the JSON produced in BackupScene.
    std::string undo = vyn_data_get_last_json(undoData);
    std::string redo = vyn_data_get_last_json(redoData);
    auto restore = [this](const std::string &json) { RestoreSceneBackup(json); };
    undo_s.add_action(name, restore, restore, undo, redo);
}

bool VYNBasic::QueryRemoveSource(vyn_source_t *source)
{
    // The last remaining scene cannot be removed and only gets an explanation. Groups are exempt
    // from this check.
    if (vyn_source_get_type(source) == VYN_SOURCE_TYPE_SCENE && !vyn_source_is_group(source) &&
        ui->scenes->count() == 1) {
        VYNMessageBox::information(this, QTStr("FinalScene.Title"), QTStr("FinalScene.Text"));
        return false;
    }

    return AskYesNo(this, QTStr("ConfirmRemove.Title"),
                    QTStr("ConfirmRemove.Text").arg(QString::fromUtf8(vyn_source_get_name(source))));
}

void VYNBasic::on_actionRemoveSource_triggered()
{
    VYNScene scene = GetCurrentScene();
    std::vector<VYNSceneItem> items = scene ? SelectedTreeItems(scene, true) : std::vector<VYNSceneItem>();

    if (items.empty())
        return;

    // A single item goes through QueryRemoveSource, which includes the last-scene check. Several
    // items get one confirmation that states their count.
    if (items.size() == 1) {
        vyn_source_t *source = vyn_sceneitem_get_source(items.front());
        if (!source || !QueryRemoveSource(source))
            return;
    } else if (!AskYesNo(this, QTStr("ConfirmRemove.Title"),
                         QTStr("ConfirmRemove.TextMultiple").arg(QString::number(items.size())))) {
        return;
    }

    // Every selected item is removed between the two backups, so one undo entry restores them all.
    VYNData before = BackupScene(scene);
    for (const VYNSceneItem &item : items)
        vyn_sceneitem_remove(item);
    VYNData after = BackupScene(scene);

    QString name =
        items.size() == 1
            ? QTStr("Undo.Delete").arg(QString::fromUtf8(vyn_source_get_name(vyn_sceneitem_get_source(items.front()))))
            : QTStr("Undo.Sources.Multi").arg(QString::number(items.size()));
    CreateSceneUndoRedoAction(name, before, after);
}
