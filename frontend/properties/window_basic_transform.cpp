/*
 * Mirrors the selected scene item's transform and crop into the dialog's controls and writes each
 * control edit straight back to the engine. Signals from the edited scene (item transform, remove,
 * select, deselect) and the global channel change are moved onto the dialog's thread by
 * OnDialogThread, and they retarget the scene or the item. Two flags stop feedback loops:
 * ignoreControlChange while RefreshControls fills the controls, and ignoreItemChange while the
 * dialog writes the item, so its own transform signal does not refresh it. The constructor saves
 * the current scene's transform states, and the destructor turns any difference from the states at
 * close into one undo entry.
 */
#include "properties/window_basic_transform.hpp"

#include <QListWidgetItem>
#include <QPushButton>
#include <QThread>

#include <iterator>
#include <utility>

#include "canvas/scene_tree_walk.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/dialog_buttons.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_transform.h"

namespace
{

// Alignment bits of the list entries: top left, top centre, top right,
// centre left, centre, centre right, bottom left, bottom centre, bottom right.
constexpr uint32_t listToAlign[] = {
    VYN_ALIGN_TOP | VYN_ALIGN_LEFT,
    VYN_ALIGN_TOP,
    VYN_ALIGN_TOP | VYN_ALIGN_RIGHT,
    VYN_ALIGN_LEFT,
    VYN_ALIGN_CENTER,
    VYN_ALIGN_RIGHT,
    VYN_ALIGN_BOTTOM | VYN_ALIGN_LEFT,
    VYN_ALIGN_BOTTOM,
    VYN_ALIGN_BOTTOM | VYN_ALIGN_RIGHT,
};

// The list entry of each alignment value 0 to 10; contradictory bit sets
// show the first entry.
constexpr int alignToList[] = {4, 3, 5, 0, 1, 0, 2, 0, 7, 6, 8};

// A null scene gives an empty item, which SetItemQt turns into a disabled dialog.
VYNSceneItem FindSelected(vyn_scene_t *scene)
{
    return scene ? FirstSelectedItem(scene) : VYNSceneItem();
}

std::string TransformStates(vyn_scene_t *scene)
{
    // The states come back as JSON; with no scene, or no saved data, the result is an empty
    // string.
    VYNDataAutoRelease states = scene ? vyn_scene_save_transform_states(scene, false) : nullptr;
    return states ? vyn_data_get_json(states) : std::string();
}

// Engine notifications reach the dialog on its own thread: at once when they
// are raised there, posted otherwise (and dropped once the dialog is gone).
template <typename Fn> void OnDialogThread(VYNBasicTransform *dialog, Fn &&fn)
{
    // On the dialog's own thread the call runs before this returns. Otherwise the dialog is the
    // queued call's context object, which is why Qt drops it after the dialog is destroyed.
    if (QThread::currentThread() == dialog->thread())
        fn();
    else
        QMetaObject::invokeMethod(dialog, std::forward<Fn>(fn), Qt::QueuedConnection);
}

} // namespace

uint32_t TransformListToAlign(int index)
{
    // An index outside the table, such as -1 from an empty combo box, maps to the top-left bits.
    return index >= 0 && index < int(std::size(listToAlign)) ? listToAlign[index] : listToAlign[0];
}

int TransformAlignToList(uint32_t align)
{
    // Values of 11 and above fall outside the table and show entry 0.
    return align < std::size(alignToList) ? alignToList[align] : 0;
}

VYNBasicTransform::VYNBasicTransform(VYNBasic *parent) : QDialog(parent), ui(new Ui_VYNBasicTransform), main(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);

    // Each of these boxes rewrites the item's whole transform, not only its own field.
    for (QDoubleSpinBox *box :
         {ui->positionX, ui->positionY, ui->rotation, ui->sizeX, ui->sizeY, ui->boundsWidth, ui->boundsHeight})
        HookWidget(box, &QDoubleSpinBox::valueChanged, &VYNBasicTransform::OnControlChanged);
    HookWidget(ui->align, &QComboBox::currentIndexChanged, &VYNBasicTransform::OnControlChanged);
    HookWidget(ui->boundsAlign, &QComboBox::currentIndexChanged, &VYNBasicTransform::OnControlChanged);
    // The bounds type goes through OnBoundsType first, which enables or disables the bounds
    // controls before the transform is written.
    HookWidget(ui->boundsType, &QComboBox::currentIndexChanged, &VYNBasicTransform::OnBoundsType);
    for (QSpinBox *box : {ui->cropLeft, ui->cropRight, ui->cropTop, ui->cropBottom})
        HookWidget(box, &QSpinBox::valueChanged, &VYNBasicTransform::OnCropChanged);

    // Return closes the dialog; Reset answers only a click.
    SetReturnButton(this, ui->buttonBox->button(QDialogButtonBox::Close), ui->positionX);
    connect(ui->buttonBox->button(QDialogButtonBox::Reset), &QPushButton::clicked, this,
            &VYNBasicTransform::on_resetButton_clicked);

    installEventFilter(CreateShortcutFilter(this));

    // The signals are hooked on the scene that holds the selected item. Without a selection they
    // are hooked on the current scene, so a later selection there reaches the dialog.
    VYNScene scene = main->GetCurrentScene();
    VYNSceneItem selected = FindSelected(scene);
    // Without a selection the dialog waits for one in the edited scene.
    SetScene(selected ? VYNScene(vyn_sceneitem_get_scene(selected)) : scene);
    SetItem(selected);
    SetTitle(selected ? vyn_sceneitem_get_source(selected) : nullptr);

    // The undo snapshot is taken from the current scene, whichever scene the signals were hooked
    // on.
    undo_data = TransformStates(scene);

    // The channel signal comes from the global handler and stays connected until the destructor.
    channelChangedSignal.Connect(vyn_get_signal_handler(), "channel_change", VYNChannelChanged, this);
}

VYNBasicTransform::~VYNBasicTransform()
{
    // The undo entry is recorded first, while the main window and its scene can still be queried.
    RecordUndo();

    channelChangedSignal.Disconnect();
    // An empty scene only disconnects the four scene signals.
    SetScene(VYNScene());
    item = nullptr;
}

void VYNBasicTransform::RecordUndo()
{
    VYNScene scene = main->GetCurrentScene();
    if (!scene)
        return;
    // The redo side is the current scene's states at close. Equal JSON means nothing changed, so
    // no entry is added.
    std::string redo_data = TransformStates(scene);
    if (redo_data == undo_data)
        return;

    VYNBasic *window = main;
    // One lambda serves as both undo and redo: it applies whichever state string the stack hands
    // it.
    auto undo_redo = [window](const std::string &data) { window->undo_redo(data); };
    QString name = QString::fromUtf8(vyn_source_get_name(vyn_scene_get_source(scene)));
    main->UndoStack().add_action(QTStr("Undo.Transform").arg(name), undo_redo, undo_redo, undo_data, redo_data, false);
}

void VYNBasicTransform::SetScene(VYNScene scene)
{
    // All four hooks are dropped before the null check, so a null scene leaves none of them
    // connected.
    transformSignal.Disconnect();
    removeSignal.Disconnect();
    selectSignal.Disconnect();
    deselectSignal.Disconnect();

    if (!scene)
        return;

    signal_handler_t *handler = vyn_source_get_signal_handler(vyn_scene_get_source(scene));
    transformSignal.Connect(handler, "item_transform", VYNSceneItemTransform, this);
    removeSignal.Connect(handler, "item_remove", VYNSceneItemRemoved, this);
    selectSignal.Connect(handler, "item_select", VYNSceneItemSelect, this);
    deselectSignal.Connect(handler, "item_deselect", VYNSceneItemDeselect, this);
}

void VYNBasicTransform::SetItem(VYNSceneItem newItem)
{
    // The call goes through the meta-object by name, so VYNSceneItem must be a registered
    // metatype. It runs directly when made on the dialog's thread.
    QMetaObject::invokeMethod(this, "SetItemQt", Q_ARG(VYNSceneItem, newItem));
}

void VYNBasicTransform::SetItemQt(VYNSceneItem newItem)
{
    item = newItem;
    if (item)
        RefreshControls();
    // With no item every control is disabled, and the last values stay on show.
    setEnabled(!!item);
}

void VYNBasicTransform::SetTitle(vyn_source_t *source)
{
    if (source)
        setWindowTitle(QTStr("Basic.TransformWindow.Title").arg(QString::fromUtf8(vyn_source_get_name(source))));
    else
        setWindowTitle(QTStr("Basic.TransformWindow.NoSelectedSource"));
}

void VYNBasicTransform::VYNChannelChanged(void *param, calldata_t *data)
{
    // Only a change of channel 0 moves the dialog to another scene.
    if (calldata_int(data, "channel") != 0)
        return;

    auto *window = static_cast<VYNBasicTransform *>(param);
    VYNScene scene = vyn_scene_from_source(static_cast<vyn_source_t *>(calldata_ptr(data, "source")));
    // The program's channel 0 usually holds a transition: swapping it
    // changes nothing about the scene being edited.
    if (!scene)
        return;

    OnDialogThread(window, [window, scene]() {
        window->SetScene(scene);
        window->SetItem(FindSelected(scene));
    });
}

void VYNBasicTransform::VYNSceneItemTransform(void *param, calldata_t *data)
{
    auto *window = static_cast<VYNBasicTransform *>(param);
    auto *changed = static_cast<vyn_sceneitem_t *>(calldata_ptr(data, "item"));

    OnDialogThread(window, [window, changed]() {
        // Refreshes caused by the dialog's own writes are filtered out here. Any other change to
        // the shown item reloads the controls.
        if (changed == window->item && !window->ignoreItemChange)
            QMetaObject::invokeMethod(window, "RefreshControls");
    });
}

void VYNBasicTransform::VYNSceneItemRemoved(void *param, calldata_t *data)
{
    auto *window = static_cast<VYNBasicTransform *>(param);
    VYNScene scene = static_cast<vyn_scene_t *>(calldata_ptr(data, "scene"));
    auto *removed = static_cast<vyn_sceneitem_t *>(calldata_ptr(data, "item"));

    OnDialogThread(window, [window, scene, removed]() {
        // Removing the shown item moves the dialog to the scene's first selected item, or disables
        // it if there is none.
        if (removed == window->item)
            window->SetItem(FindSelected(scene));
    });
}

void VYNBasicTransform::VYNSceneItemSelect(void *param, calldata_t *data)
{
    auto *window = static_cast<VYNBasicTransform *>(param);
    VYNSceneItem selected = static_cast<vyn_sceneitem_t *>(calldata_ptr(data, "item"));

    OnDialogThread(window, [window, selected]() {
        if (selected != window->item)
            window->SetItem(selected);
    });
}

void VYNBasicTransform::VYNSceneItemDeselect(void *param, calldata_t *data)
{
    auto *window = static_cast<VYNBasicTransform *>(param);
    VYNScene scene = static_cast<vyn_scene_t *>(calldata_ptr(data, "scene"));
    auto *deselected = static_cast<vyn_sceneitem_t *>(calldata_ptr(data, "item"));

    OnDialogThread(window, [window, scene, deselected]() {
        if (deselected != window->item)
            return;
        // The title is cleared first; RefreshControls sets it again if another selected item is
        // found.
        window->SetTitle(nullptr);
        window->SetItem(FindSelected(scene));
    });
}

void VYNBasicTransform::RefreshControls()
{
    if (!item)
        return;

    vyn_transform_info info;
    vyn_sceneitem_crop crop;
    vyn_sceneitem_get_info(item, &info);
    vyn_sceneitem_get_crop(item, &crop);

    vyn_source_t *source = vyn_sceneitem_get_source(item);
    float width = float(vyn_source_get_width(source));
    // Sizes are shown in pixels: a scale of 0.5 on a 1920-wide source shows 960.
    float height = float(vyn_source_get_height(source));

    // Without this flag each setValue would write a half-filled transform back to the item.
    ignoreControlChange = true;
    ui->positionX->setValue(info.pos.x);
    ui->positionY->setValue(info.pos.y);
    ui->rotation->setValue(info.rot);
    ui->sizeX->setValue(info.scale.x * width);
    ui->sizeY->setValue(info.scale.y * height);
    ui->align->setCurrentIndex(TransformAlignToList(info.alignment));
    // The bounds-type list follows the enum order, so the enum value is the index.
    ui->boundsType->setCurrentIndex(int(info.bounds_type));
    ui->boundsAlign->setCurrentIndex(TransformAlignToList(info.bounds_alignment));
    ui->boundsWidth->setValue(info.bounds.x);
    ui->boundsHeight->setValue(info.bounds.y);
    ui->cropLeft->setValue(crop.left);
    ui->cropRight->setValue(crop.right);
    ui->cropTop->setValue(crop.top);
    ui->cropBottom->setValue(crop.bottom);
    ignoreControlChange = false;

    SetTitle(source);
}

void VYNBasicTransform::OnBoundsType(int index)
{
    // A cleared combo box reports -1.
    if (index == -1)
        return;

    bool enable = index != 0;
    ui->boundsAlign->setEnabled(enable);
    ui->boundsWidth->setEnabled(enable);
    ui->boundsHeight->setEnabled(enable);

    // Leaving "no bounds" seeds the width and height with the source's size, for example 1920 by
    // 1080. Otherwise the new bounds would take the values left in the disabled controls.
    if (!ignoreControlChange && item && vyn_sceneitem_get_bounds_type(item) == VYN_BOUNDS_NONE) {
        vyn_source_t *source = vyn_sceneitem_get_source(item);
        ui->boundsWidth->setValue(double(vyn_source_get_width(source)));
        ui->boundsHeight->setValue(double(vyn_source_get_height(source)));
    }

    // This writes the new bounds type. While RefreshControls is filling the controls it returns at
    // once.
    OnControlChanged();
}

void VYNBasicTransform::OnControlChanged()
{
    if (ignoreControlChange || !item)
        return;

    vyn_source_t *source = vyn_sceneitem_get_source(item);
    double width = double(vyn_source_get_width(source));
    double height = double(vyn_source_get_height(source));

    // A source without a size keeps its scale: no size can be turned into one.
    vyn_transform_info info;
    // The current info is read first, so fields the dialog has no control for keep their values.
    vyn_sceneitem_get_info(item, &info);
    vec2_set(&info.pos, float(ui->positionX->value()), float(ui->positionY->value()));
    info.rot = float(ui->rotation->value());
    // A size of 960 on a 1920-wide source gives a scale of 0.5.
    if (width != 0.0)
        info.scale.x = float(ui->sizeX->value() / width);
    if (height != 0.0)
        info.scale.y = float(ui->sizeY->value() / height);
    info.alignment = TransformListToAlign(ui->align->currentIndex());
    info.bounds_type = vyn_bounds_type(ui->boundsType->currentIndex());
    info.bounds_alignment = TransformListToAlign(ui->boundsAlign->currentIndex());
    // Without a bounds type the item keeps its own bounds: the disabled
    // controls cannot show a size below 1, and a move would change them.
    if (info.bounds_type != VYN_BOUNDS_NONE)
        vec2_set(&info.bounds, float(ui->boundsWidth->value()), float(ui->boundsHeight->value()));

    // The write raises item_transform; the flag keeps that signal from refreshing the controls
    // midway.
    ignoreItemChange = true;
    vyn_sceneitem_set_info(item, &info);
    ignoreItemChange = false;
}

void VYNBasicTransform::OnCropChanged()
{
    if (ignoreControlChange || !item)
        return;

    vyn_sceneitem_crop crop;
    // The crop spin boxes are integers, so each side is a whole number of pixels.
    crop.left = ui->cropLeft->value();
    crop.top = ui->cropTop->value();
    crop.right = ui->cropRight->value();
    crop.bottom = ui->cropBottom->value();

    ignoreItemChange = true;
    vyn_sceneitem_set_crop(item, &crop);
    ignoreItemChange = false;
}

void VYNBasicTransform::on_resetButton_clicked()
{
    // The main window's reset action does the work. The transform signal it raises then brings the
    // controls up to date.
    main->on_actionResetTransform_triggered();
}

void VYNBasicTransform::OnSceneChanged(QListWidgetItem *current, QListWidgetItem *)
{
    // A null current item, as when the list is cleared, leaves the hooks on the previous scene.
    if (current)
        SetScene(current->data(Qt::UserRole).value<VYNScene>());
}
