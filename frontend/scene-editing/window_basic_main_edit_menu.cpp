// The main window's commands on the selected source: selection queries,
// moving an item within its scene with undo, and keeping the Edit menu's
// actions enabled only when they can act.

#include "main-window/window_basic_main.hpp"

#include <algorithm>

#include "scene-editing/source_tree.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

namespace
{

// The item may not be duplicated.
constexpr uint32_t DoNotDuplicate = 0x80;

} // namespace

int VYNBasic::GetTopSelectedSourceItem()
{
    QModelIndexList selected = ui->sources->selectionModel()->selectedIndexes();
    // Returns -1 when nothing is selected; otherwise the row of the first index in the selection
    // model's list.
    return selected.isEmpty() ? -1 : selected.first().row();
}

VYNSceneItem VYNBasic::GetCurrentSceneItem()
{
    return ui->sources->GetStm()->Get(GetTopSelectedSourceItem());
}

QModelIndexList VYNBasic::GetAllSelectedSourceItems()
{
    return ui->sources->selectionModel()->selectedIndexes();
}

QWidget *VYNBasic::GetItemWidgetFromSceneItem(vyn_sceneitem_t *sceneItem)
{
    SourceTreeModel *stm = ui->sources->GetStm();
    int64_t id = vyn_sceneitem_get_id(sceneItem);
    // Rows are scanned until indexWidget returns null, so the search ends at the first row without
    // a widget. Matching is by scene item id, not by pointer.
    for (int row = 0;; row++) {
        QWidget *widget = ui->sources->indexWidget(stm->index(row));
        if (!widget)
            return nullptr;
        VYNSceneItem item = stm->Get(row);
        if (item && vyn_sceneitem_get_id(item) == id)
            return widget;
    }
}

VYNSceneItem VYNBasic::GetSceneItem(QListWidgetItem *item)
{
    // The scene item is read from the Qt::UserRole data of the list item; a null item gives an
    // empty VYNSceneItem.
    return item ? item->data(Qt::UserRole).value<VYNSceneItem>() : VYNSceneItem();
}

void VYNBasic::MoveSceneItem(enum vyn_order_movement movement, const QString &actionName)
{
    VYNSceneItem item = GetCurrentSceneItem();
    vyn_source_t *source = vyn_sceneitem_get_source(item);
    if (!source)
        return;

    VYNScene scene = GetCurrentScene();
    // When the item belongs to a group rather than directly to the current scene, the group's
    // source is backed up explicitly. For a top-level item, the list stays empty and BackupScene
    // records only the scene itself.
    std::vector<vyn_source_t *> sources;
    vyn_scene_t *itemScene = vyn_sceneitem_get_scene(item);
    if (itemScene != scene)
        sources.push_back(vyn_scene_get_source(itemScene));

    VYNData before = BackupScene(scene, &sources);
    vyn_sceneitem_set_order(item, movement);
    VYNData after = BackupScene(scene, &sources);

    QString sceneName = QString::fromUtf8(vyn_source_get_name(vyn_scene_get_source(scene)));
    // actionName receives two arguments, the source name and then the scene name.
    CreateSceneUndoRedoAction(actionName.arg(QString::fromUtf8(vyn_source_get_name(source)), sceneName), before, after);
}

void VYNBasic::on_actionSourceUp_triggered()
{
    MoveSceneItem(VYN_ORDER_MOVE_UP, QTStr("Undo.MoveUp"));
}

void VYNBasic::on_actionSourceDown_triggered()
{
    MoveSceneItem(VYN_ORDER_MOVE_DOWN, QTStr("Undo.MoveDown"));
}

void VYNBasic::on_actionMoveUp_triggered()
{
    MoveSceneItem(VYN_ORDER_MOVE_UP, QTStr("Undo.MoveUp"));
}

void VYNBasic::on_actionMoveDown_triggered()
{
    MoveSceneItem(VYN_ORDER_MOVE_DOWN, QTStr("Undo.MoveDown"));
}

void VYNBasic::on_actionMoveToTop_triggered()
{
    MoveSceneItem(VYN_ORDER_MOVE_TOP, QTStr("Undo.MoveToTop"));
}

void VYNBasic::on_actionMoveToBottom_triggered()
{
    MoveSceneItem(VYN_ORDER_MOVE_BOTTOM, QTStr("Undo.MoveToBottom"));
}

void VYNBasic::on_actionMainUndo_triggered()
{
    undo_s.undo();
}

void VYNBasic::on_actionMainRedo_triggered()
{
    undo_s.redo();
}

void VYNBasic::UpdateEditMenu()
{
    QModelIndexList items = GetAllSelectedSourceItems();
    int totalCount = int(items.size());

    size_t filterCount = 0;
    // Filters are counted only for a single selection, so Copy Filters is disabled with none or
    // several items selected.
    if (totalCount == 1) {
        VYNSceneItem sceneItem = ui->sources->GetStm()->Get(items.first().row());
        filterCount = vyn_source_filter_count(vyn_sceneitem_get_source(sceneItem));
    }

    bool allowPastingDuplicate = !clipboard.empty();
    // Walking backwards lets erase remove an entry without shifting the entries not yet visited.
    // For example, with three entries where entry 1 has expired, entry 1 is erased and entry 0 is
    // still checked.
    for (size_t i = clipboard.size(); i > 0; i--) {
        const SourceCopyInfo &info = clipboard[i - 1];
        if (vyn_weak_source_expired(info.weak_source)) {
            clipboard.erase(clipboard.begin() + long(i - 1));
            continue;
        }
        VYNSourceAutoRelease source = vyn_weak_source_get_source(info.weak_source);
        // One source with the DoNotDuplicate flag disables Paste Duplicate for the whole
        // clipboard.
        if (allowPastingDuplicate && (vyn_source_get_output_flags(source) & DoNotDuplicate) != 0)
            allowPastingDuplicate = false;
    }

    // Nothing left to paste once every copied source has gone.
    allowPastingDuplicate = allowPastingDuplicate && !clipboard.empty();

    VYNSourceAutoRelease copiedFilters = vyn_weak_source_get_source(filtersCopySource);

    ui->actionCopySource->setEnabled(totalCount > 0);
    ui->actionEditTransform->setEnabled(totalCount == 1);
    ui->actionCopyTransform->setEnabled(totalCount == 1);
    ui->actionPasteTransform->setEnabled(transformCopied && totalCount > 0);
    ui->actionCopyFilters->setEnabled(filterCount > 0);
    ui->actionPasteFilters->setEnabled(copiedFilters && totalCount > 0);
    ui->actionPasteRef->setEnabled(!clipboard.empty());
    ui->actionPasteDup->setEnabled(allowPastingDuplicate);

    for (QAction *action : {ui->actionMoveUp, ui->actionMoveDown, ui->actionMoveToTop, ui->actionMoveToBottom})
        action->setEnabled(totalCount > 0);

    // The transform actions stay enabled while at least one selected item is unlocked. With every
    // item locked, or nothing selected, they are disabled.
    bool anyUnlocked = std::any_of(items.begin(), items.end(), [this](const QModelIndex &index) {
        VYNSceneItem item = ui->sources->GetStm()->Get(index.row());
        return item && !vyn_sceneitem_locked(item);
    });
    for (QAction *action :
         {ui->actionResetTransform, ui->actionRotate90CW, ui->actionRotate90CCW, ui->actionRotate180,
          ui->actionFlipHorizontal, ui->actionFlipVertical, ui->actionFitToScreen, ui->actionStretchToScreen,
          ui->actionCenterToScreen, ui->actionVerticalCenter, ui->actionHorizontalCenter})
        action->setEnabled(anyUnlocked);
}
