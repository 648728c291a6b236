// The main window's scene list: one item per scene in collection order, kept
// in step with the engine, and the current scene that nearly every command
// works on.

#include "main-window/window_basic_main.hpp"

#include <QDataStream>
#include <QListWidgetItem>
#include <QSignalBlocker>

#include <memory>
#include <vector>

#include <util/config-file.h>

#include "canvas/scene_tree_walk.hpp"
#include "main-window/vyn_studio_api.hpp"
#include "mixer/volume_control.hpp"
#include "outputs/window_basic_vcam_config.hpp"
#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

namespace
{

// A list item's scene together with the scene's signal connections; the
// connections end when the item drops the container.
template <typename T> struct SignalContainer {
    // handlers holds shared pointers, so every copy of the container that QVariant makes shares
    // the same connections; they end when the last copy is dropped.
    T ref;
    std::vector<std::shared_ptr<VYNSignal>> handlers;
};

// Writes ref and then handlers; operator>> reads them back in the same order.
template <typename T> QDataStream &operator<<(QDataStream &out, const SignalContainer<T> &container)
{
    return out << container.ref << container.handlers;
}

template <typename T> QDataStream &operator>>(QDataStream &in, SignalContainer<T> &container)
{
    return in >> container.ref >> container.handlers;
}

// Qt::UserRole holds the item's VYNScene and this role holds its SignalContainer.
constexpr int SignalsRole = Qt::UserRole + 1;

// A null item yields an empty VYNScene.
VYNScene ItemScene(QListWidgetItem *item)
{
    return item ? item->data(Qt::UserRole).value<VYNScene>() : VYNScene();
}

// Only the press acts; the release is ignored.
void SelectSceneHotkey(void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed)
{
    if (!pressed)
        return;

    // The hotkey belongs to the scene's source, which outlives it.
    auto *source = static_cast<vyn_source_t *>(data);
    VYNBasic *main = VYNBasic::Get();
    if (!main || !vyn_scene_from_source(source))
        return;

    // With the default connection type, the call is queued when the hotkey fires outside the main
    // window's thread.
    QMetaObject::invokeMethod(main, "SetCurrentScene", Q_ARG(VYNSource, VYNSource(source)), Q_ARG(bool, false));
}

bool AddItemToMainWindow(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    auto *main = static_cast<VYNBasic *>(param);
    // DirectConnection runs AddSceneItem at once on the calling thread, inside the enumeration.
    QMetaObject::invokeMethod(main, "AddSceneItem", Qt::DirectConnection, Q_ARG(VYNSceneItem, VYNSceneItem(item)));
    return true;
}

} // namespace

Q_DECLARE_METATYPE(SignalContainer<VYNScene>)

void VYNBasic::RegisterSceneListTypes()
{
    // Registering by name lets the type be used in QVariant and in invokeMethod arguments.
    qRegisterMetaType<SignalContainer<VYNScene>>("SignalContainer<VYNScene>");
}

VYNScene VYNBasic::GetCurrentScene()
{
    return currentScene.GetRef();
}

VYNSource VYNBasic::GetCurrentSceneSource()
{
    // No scene is current before a collection is loaded and after it is
    // cleared.
    VYNScene scene = GetCurrentScene();
    return scene ? VYNSource(vyn_scene_get_source(scene)) : VYNSource();
}

void VYNBasic::SetCurrentSceneItem(QListWidgetItem *item)
{
    // The release store pairs with the acquire loads in AddSceneItem, ReorderSources,
    // RefreshSources and RemoveScene. A null item stores null.
    currentScene.store(ItemScene(item).Get(), std::memory_order_release);
}

void VYNBasic::AddScene(VYNSource source)
{
    vyn_scene_t *scene = vyn_scene_from_source(source);
    // A source that is not a scene gets no list item.
    if (!scene)
        return;

    const char *name = vyn_source_get_name(source);

    auto *item = new QListWidgetItem(QString::fromUtf8(name));
    item->setData(Qt::UserRole, QVariant::fromValue(VYNScene(scene)));
    ui->scenes->addItem(item);

    // The hotkey's data is the raw source pointer; no reference is taken for it here.
    vyn_hotkey_register_source(source, "VYNBasic.SelectScene", Str("Basic.Hotkeys.SelectScene"), SelectSceneHotkey,
                               static_cast<vyn_source_t *>(source));

    signal_handler_t *handler = vyn_source_get_signal_handler(source);
    SignalContainer<VYNScene> container;
    container.ref = scene;
    // Each engine signal goes to a static callback with this as its data, and that callback
    // forwards the work to the main window.
    container.handlers.push_back(std::make_shared<VYNSignal>(handler, "item_add", VYNBasic::SceneItemAdded, this));
    container.handlers.push_back(std::make_shared<VYNSignal>(handler, "reorder", VYNBasic::SceneReordered, this));
    container.handlers.push_back(std::make_shared<VYNSignal>(handler, "refresh", VYNBasic::SceneRefreshed, this));
    // The container rides on the item, so deleting the item in RemoveScene drops it and ends the
    // three connections.
    item->setData(SignalsRole, QVariant::fromValue(container));

    // The scene's existing items are sent through AddSceneItem, which shows them only if this
    // scene is current.
    vyn_scene_enum_items(scene, AddItemToMainWindow, this);

    SaveProject();

    // Logging and the multiview update are skipped while saving is disabled.
    if (!SavingDisabled()) {
        blog(LOG_INFO, "User added scene '%s'", name);
        VYNProjector::UpdateMultiviewProjectors();
    }

    if (api)
        api->on_event(VYN_FE_SCENE_LIST_CHANGED);
}

void VYNBasic::RemoveScene(VYNSource source)
{
    vyn_scene_t *scene = vyn_scene_from_source(source);

    QListWidgetItem *sel = nullptr;
    int count = ui->scenes->count();
    for (int i = 0; i < count; i++) {
        QListWidgetItem *item = ui->scenes->item(i);
        if (ItemScene(item) == scene) {
            sel = item;
            break;
        }
    }

    // The source tree is cleared only when the removed item is the current one. Deleting a null
    // sel does nothing.
    if (sel && sel == ui->scenes->currentItem())
        ui->sources->GetStm()->Clear();
    delete sel;

    // The list's reference kept the current scene alive; once its item is
    // gone the list's new current item (or none) is the current scene.
    if (scene && currentScene.load(std::memory_order_acquire) == scene)
        SetCurrentSceneItem(ui->scenes->currentItem());

    SaveProject();

    if (!SavingDisabled()) {
        blog(LOG_INFO, "User Removed scene '%s'", vyn_source_get_name(source));
        VYNProjector::UpdateMultiviewProjectors();
    }

    if (api)
        api->on_event(VYN_FE_SCENE_LIST_CHANGED);
}

void VYNBasic::RenameSources(VYNSource source, QString newName, QString prevName)
{
    // List items, mixer strips, projectors and the virtual camera settings are all matched by the
    // previous name.
    for (int i = 0; i < ui->scenes->count(); i++) {
        QListWidgetItem *item = ui->scenes->item(i);
        if (item->text() == prevName)
            item->setText(newName);
    }

    for (VolControl *vol : mixerStrips) {
        if (vol->GetName() == prevName)
            vol->SetName(newName);
    }

    RenameProjectors(source, prevName, newName);
    VYNBasicVCamConfig::RenameSource(prevName.toStdString(), newName.toStdString(), loadedVirtualCam);

    SaveProject();
    // The multiview shows only scenes, so it is updated only for them.
    if (vyn_scene_from_source(source))
        VYNProjector::UpdateMultiviewProjectors();

    UpdateContextBar();
    UpdatePreviewProgramIndicators();
}

void VYNBasic::SceneItemAdded(void *data, calldata_t *params)
{
    // The engine passes the item in the calldata under "item", and the handling is forwarded to
    // AddSceneItem through invokeMethod.
    auto *item = static_cast<vyn_sceneitem_t *>(calldata_ptr(params, "item"));
    QMetaObject::invokeMethod(static_cast<VYNBasic *>(data), "AddSceneItem", Q_ARG(VYNSceneItem, VYNSceneItem(item)));
}

void VYNBasic::SceneReordered(void *data, calldata_t *params)
{
    auto *scene = static_cast<vyn_scene_t *>(calldata_ptr(params, "scene"));
    QMetaObject::invokeMethod(static_cast<VYNBasic *>(data), "ReorderSources", Q_ARG(VYNScene, VYNScene(scene)));
}

void VYNBasic::SceneRefreshed(void *data, calldata_t *params)
{
    auto *scene = static_cast<vyn_scene_t *>(calldata_ptr(params, "scene"));
    QMetaObject::invokeMethod(static_cast<VYNBasic *>(data), "RefreshSources", Q_ARG(VYNScene, VYNScene(scene)));
}

void VYNBasic::AddSceneItem(VYNSceneItem item)
{
    vyn_scene_t *scene = vyn_sceneitem_get_scene(item);

    // Only items of the current scene enter the source tree.
    if (scene == currentScene.load(std::memory_order_acquire))
        ui->sources->GetStm()->Add(item);

    // While saving is disabled, there is no save, no log and no selection change.
    if (SavingDisabled())
        return;

    SaveProject();

    vyn_source_t *itemSource = vyn_sceneitem_get_source(item);
    // The log line is skipped while RestoringSceneItems() is true.
    if (!RestoringSceneItems())
        blog(LOG_INFO, "User added source '%s' (%s) to scene '%s'", vyn_source_get_name(itemSource),
             vyn_source_get_id(itemSource), vyn_source_get_name(vyn_scene_get_source(scene)));

    SelectOnlyTreeItem(scene, item);
}

void VYNBasic::ReorderSources(VYNScene scene)
{
    // Other scenes are ignored, and so is any change made while a drag-and-drop reorder in the
    // source tree is active.
    if (scene != currentScene.load(std::memory_order_acquire) || ui->sources->IsDropReorderActive())
        return;

    ui->sources->GetStm()->ReorderItems();
    SaveProject();
}

void VYNBasic::RefreshSources(VYNScene scene)
{
    if (scene != currentScene.load(std::memory_order_acquire) || ui->sources->IsDropReorderActive())
        return;

    ui->sources->GetStm()->SceneChanged();
    SaveProject();
}

void VYNBasic::on_scenes_currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
    VYNSource source;
    if (current) {
        VYNScene scene = ItemScene(current);
        // A null current item stores null, and SetCurrentScene then receives an empty source.
        currentScene.store(scene.Get(), std::memory_order_release);
        source = vyn_scene_get_source(scene);
    } else {
        currentScene.store(nullptr, std::memory_order_release);
    }

    QMetaObject::invokeMethod(this, "SetCurrentScene", Q_ARG(VYNSource, source), Q_ARG(bool, false));

    if (api)
        api->on_event(VYN_FE_PREVIEW_SCENE_CHANGED);

    UpdateContextBar();
}

void VYNBasic::on_scenes_itemDoubleClicked(QListWidgetItem *item)
{
    // A double-click transitions only in preview/program mode and when TransitionOnDoubleClick is
    // set in the global config.
    if (!item || !IsPreviewProgramMode())
        return;

    if (config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "TransitionOnDoubleClick"))
        QMetaObject::invokeMethod(this, "TransitionClicked");
}

void VYNBasic::ChangeSceneIndex(bool relative, int offset, int invalidIndex)
{
    int idx = ui->scenes->currentRow();
    // -1 means no row is selected; invalidIndex is the row from which the move is not allowed.
    if (idx == -1 || idx == invalidIndex)
        return;

    {
        // Signals are blocked during the take and insert, so currentScene is updated by
        // SetCurrentSceneItem instead.
        QSignalBlocker blocker(ui->scenes);
        QListWidgetItem *item = ui->scenes->takeItem(idx);
        // Example: moving up from row 3 is relative with offset -1, giving row 2; moving to the
        // top is absolute row 0.
        int row = relative ? idx + offset : offset;
        ui->scenes->insertItem(row, item);
        ui->scenes->setCurrentRow(row);
        item->setSelected(true);
        SetCurrentSceneItem(item);
    }

    VYNProjector::UpdateMultiviewProjectors();
}

void VYNBasic::on_actionSceneUp_triggered()
{
    ChangeSceneIndex(true, -1, 0);
}

void VYNBasic::on_actionSceneDown_triggered()
{
    // The last row cannot move down. With 5 items, invalidIndex is 4.
    ChangeSceneIndex(true, 1, ui->scenes->count() - 1);
}

void VYNBasic::MoveSceneToTop()
{
    ChangeSceneIndex(false, 0, 0);
}

void VYNBasic::MoveSceneToBottom()
{
    // With 5 items, the target row is 4; a scene already at row 4 is left alone.
    ChangeSceneIndex(false, ui->scenes->count() - 1, ui->scenes->count() - 1);
}
