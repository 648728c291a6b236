// The main window's in-process clipboard: copied scene items pasted into the
// current scene as references or as copies, and the source whose filters
// can be pasted onto the selected source or the current scene.

#include "main-window/window_basic_main.hpp"

#include <string>

#include "properties/window_basic_filters.hpp"
#include "scene-editing/source_tree.hpp"
#include "scene-editing/window_basic_source_select.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

namespace
{

// An empty weak reference gives an empty VYNSource without calling VYNGetStrongRef.
VYNSource StrongOrNull(const VYNWeakSource &weak)
{
    return weak ? VYNGetStrongRef(weak) : VYNSource();
}

} // namespace

void VYNBasic::on_actionCopySource_triggered()
{
    // Each copy replaces the whole clipboard, so copying with nothing selected leaves it empty.
    clipboard.clear();

    for (const QModelIndex &index : GetAllSelectedSourceItems()) {
        VYNSceneItem item = ui->sources->GetStm()->Get(index.row());
        if (!item)
            continue;

        SourceCopyInfo info;
        // The source is held only by weak reference. At paste time, StrongOrNull gives an empty
        // source for one that no longer resolves, and that entry is skipped.
        info.weak_source = VYNGetWeakRef(vyn_sceneitem_get_source(item));
        info.visible = vyn_sceneitem_visible(item);
        vyn_sceneitem_get_crop(item, &info.crop);
        vyn_sceneitem_get_info(item, &info.transform);
        info.blend_method = vyn_sceneitem_get_blending_method(item);
        info.blend_mode = vyn_sceneitem_get_blending_mode(item);
        clipboard.push_back(std::move(info));
    }

    // The Paste Reference and Paste Duplicate actions depend on the clipboard, so the menu is
    // refreshed after every copy.
    UpdateEditMenu();
}

void VYNBasic::PasteClipboard(bool duplicate)
{
    VYNSource sceneSource = GetCurrentSceneSource();
    vyn_scene_t *scene = vyn_scene_from_source(sceneSource);
    if (!scene)
        return;

    // One backup is taken before and one after all pastes, and together they form the single undo
    // entry created below.
    VYNData before = BackupScene(scene);

    // The pastes run between push_disabled and pop_disabled. The only undo entry is made
    // afterwards, from the two backups.
    undo_s.push_disabled();
    // The loop runs from the last copied entry to the first; for three entries, i - 1 is 2, then
    // 1, then 0.
    for (size_t i = clipboard.size(); i > 0; i--) {
        SourceCopyInfo &info = clipboard[i - 1];
        VYNSource source = StrongOrNull(info.weak_source);
        if (!source)
            continue;
        // A group can be in a scene only once.
        if (!duplicate && vyn_scene_get_group(scene, vyn_source_get_name(source)))
            continue;
        VYNBasicSourceSelect::SourcePaste(info, duplicate);
    }
    undo_s.pop_disabled();

    VYNData after = BackupScene(scene);
    QString sceneName = QString::fromUtf8(vyn_source_get_name(sceneSource));
    CreateSceneUndoRedoAction(QTStr(duplicate ? "Undo.PasteSource" : "Undo.PasteSourceRef").arg(sceneName), before,
                              after);
}

void VYNBasic::on_actionPasteRef_triggered()
{
    PasteClipboard(false);
}

void VYNBasic::on_actionPasteDup_triggered()
{
    PasteClipboard(true);
}

void VYNBasic::on_actionCopyFilters_triggered()
{
    VYNSceneItem item = GetCurrentSceneItem();
    if (!item)
        return;

    // Paste Filters is enabled at once, without waiting for UpdateEditMenu.
    filtersCopySource = VYNGetWeakRef(vyn_sceneitem_get_source(item));
    ui->actionPasteFilters->setEnabled(true);
}

void VYNBasic::SceneCopyFilters()
{
    VYNSource scene = GetCurrentSceneSource();
    // Without a current scene, the filter source is reset to an empty weak reference.
    filtersCopySource = scene ? VYNGetWeakRef(scene) : VYNWeakSource();
}

void VYNBasic::on_actionPasteFilters_triggered()
{
    VYNSource copied = StrongOrNull(filtersCopySource);
    VYNSceneItem item = GetCurrentSceneItem();
    vyn_source_t *destination = vyn_sceneitem_get_source(item);
    // Nothing happens when the copied source is gone, when there is no selected item to paste
    // into, or when the source would be pasted onto itself.
    if (!copied || !destination || copied == destination)
        return;

    // The filter lists are backed up before and after the copy, and these become the undo and redo
    // states.
    VYNDataArrayAutoRelease before = vyn_source_backup_filters(destination);
    vyn_source_copy_filters(destination, copied);
    VYNDataArrayAutoRelease after = vyn_source_backup_filters(destination);

    QString text =
        QTStr("Undo.Filters.Paste.Multiple")
            .arg(QString::fromUtf8(vyn_source_get_name(copied)), QString::fromUtf8(vyn_source_get_name(destination)));
    CreateFilterPasteUndoRedoAction(text, destination, before, after);
}

void VYNBasic::ScenePasteFilters()
{
    VYNSource copied = StrongOrNull(filtersCopySource);
    VYNSource scene = GetCurrentSceneSource();
    if (copied && scene && copied != scene)
        vyn_source_copy_filters(scene, copied);
}

void VYNBasic::CreateFilterPasteUndoRedoAction(const QString &text, vyn_source_t *source, vyn_data_array_t *undo_array,
                                               vyn_data_array_t *redo_array)
{
    // Each state is JSON holding the filter array and the destination's name. Because restore
    // finds the source by that name, an undo after the source is renamed or removed finds no
    // target and does nothing.
    auto state = [source](vyn_data_array_t *array) {
        VYNDataAutoRelease data = vyn_data_create();
        vyn_data_set_array(data, "array", array);
        vyn_data_set_string(data, "name", vyn_source_get_name(source));
        return std::string(vyn_data_get_json(data));
    };

    auto restore = [this](const std::string &json) {
        VYNDataAutoRelease data = vyn_data_create_from_json(json.c_str());
        VYNDataArrayAutoRelease array = vyn_data_get_array(data, "array");
        VYNSourceAutoRelease target = vyn_get_source_by_name(vyn_data_get_string(data, "name"));
        if (!target)
            return;
        vyn_source_restore_filters(target, array);
        // The open filters dialog is refreshed only when it shows the restored source.
        if (filtersDialog && filtersDialog->GetSource() == target.Get())
            filtersDialog->UpdateFilters();
    };

    // Undo and redo share one restore function; they differ only in the JSON each one receives.
    undo_s.add_action(text, restore, restore, state(undo_array), state(redo_array));
}
