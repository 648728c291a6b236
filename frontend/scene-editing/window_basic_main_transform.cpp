// The main window's transform commands on the selected scene items: the
// transform dialog, copy and paste, reset, rotation, flips, fitting,
// stretching and centring on the canvas, and nudging with the arrow keys;
// each step is one undo entry over the engine's transform states.

#include "main-window/window_basic_main.hpp"

#include <QTimer>

#include <graphics/math-defs.h>
#include <graphics/matrix4.h>
#include <graphics/vec3.h>

#include "canvas/scene_tree_walk.hpp"
#include "canvas/window_basic_preview.hpp"
#include "properties/window_basic_transform.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

namespace
{

std::string TransformStates(vyn_scene_t *scene, bool allItems)
{
    // A null scene, or a save that returns no data, gives an empty string. allItems is passed
    // straight to the engine.
    VYNDataAutoRelease states = scene ? vyn_scene_save_transform_states(scene, allItems) : nullptr;
    return states ? vyn_data_get_json(states) : std::string();
}

// The axis-aligned box of the item's rotated, scaled box, in its parent's
// coordinates.
void GetItemBox(vyn_sceneitem_t *item, vec3 &tl, vec3 &br)
{
    // The box transform maps the unit square onto the item's box. Transforming its four corners
    // and taking their minimum and maximum bounds the rotated box; for example, a 100x50 box
    // turned 90 degrees spans 50 wide and 100 tall.
    matrix4 boxTransform;
    vyn_sceneitem_get_box_transform(item, &boxTransform);

    // Starting at plus and minus infinity lets the first corner set both extremes.
    vec3_set(&tl, M_INFINITE, M_INFINITE, 0.0f);
    vec3_set(&br, -M_INFINITE, -M_INFINITE, 0.0f);
    for (const auto &unit : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
        vec3 corner;
        vec3_set(&corner, unit.first, unit.second, 0.0f);
        vec3_transform(&corner, &corner, &boxTransform);
        vec3_min(&tl, &tl, &corner);
        vec3_max(&br, &br, &corner);
    }
}

vec3 GetItemTL(vyn_sceneitem_t *item)
{
    vec3 tl, br;
    GetItemBox(item, tl, br);
    return tl;
}

// Moves the item so that its box's top-left corner is at tl again.
void SetItemTL(vyn_sceneitem_t *item, const vec3 &tl)
{
    // Measures the box after the change and shifts the position by the difference. For example, if
    // a rotation moved the top-left from (100,100) to (50,120), the position moves by (+50,-20).
    vec3 newTL = GetItemTL(item);
    vec2 pos;
    vyn_sceneitem_get_pos(item, &pos);
    pos.x += tl.x - newTL.x;
    pos.y += tl.y - newTL.y;
    vyn_sceneitem_set_pos(item, &pos);
}

void ResetTransform(vyn_sceneitem_t *item)
{
    // Zero-initialised info gives position (0,0) and rotation 0. Scale is then set to 1, with
    // top-left alignment and no bounds.
    vyn_transform_info info = {};
    vec2_set(&info.scale, 1.0f, 1.0f);
    info.alignment = VYN_ALIGN_LEFT | VYN_ALIGN_TOP;
    info.bounds_type = VYN_BOUNDS_NONE;
    vyn_sceneitem_crop crop = {};

    // Deferring makes the info change and the crop reset apply as one update.
    vyn_sceneitem_defer_update_begin(item);
    vyn_sceneitem_set_info(item, &info);
    vyn_sceneitem_set_crop(item, &crop);
    vyn_sceneitem_defer_update_end(item);
}

void RotateItem(vyn_sceneitem_t *item, float angle)
{
    // The corner is read before rotating so that SetItemTL can put the rotated box back at the
    // same place.
    vec3 tl = GetItemTL(item);
    float rot = angle + vyn_sceneitem_get_rot(item);
    // A single wrap keeps the angle within (-360, 360). For example, 270 + 90 = 360 becomes 0, and
    // -270 - 180 = -450 becomes -90.
    if (rot >= 360.0f)
        rot -= 360.0f;
    else if (rot <= -360.0f)
        rot += 360.0f;
    vyn_sceneitem_set_rot(item, rot);
    // Forcing the update makes GetItemTL inside SetItemTL see the new box.
    vyn_sceneitem_force_update_transform(item);
    SetItemTL(item, tl);
}

void MultiplyItemScale(vyn_sceneitem_t *item, const vec2 &mul)
{
    vec3 tl = GetItemTL(item);
    vec2 scale;
    vyn_sceneitem_get_scale(item, &scale);
    // The multiplication is per component, so a scale of (2,3) times (-1,1) becomes (-2,3): a
    // horizontal flip.
    vec2_mul(&scale, &scale, &mul);
    vyn_sceneitem_set_scale(item, &scale);
    vyn_sceneitem_force_update_transform(item);
    SetItemTL(item, tl);
}

void CenterAlignItem(vyn_sceneitem_t *item, vyn_bounds_type boundsType)
{
    vyn_video_info ovi;
    // Without video info there is no canvas size to fit to.
    if (!vyn_get_video_info(&ovi))
        return;

    // The info is rebuilt from zero, so position and rotation become 0. The bounds are the whole
    // canvas, for example 1920x1080, with the item centred in them and scaled inside or stretched
    // according to boundsType.
    vyn_transform_info info = {};
    vec2_set(&info.scale, 1.0f, 1.0f);
    info.alignment = VYN_ALIGN_LEFT | VYN_ALIGN_TOP;
    info.bounds_type = boundsType;
    info.bounds_alignment = VYN_ALIGN_CENTER;
    vec2_set(&info.bounds, float(ovi.base_width), float(ovi.base_height));
    vyn_sceneitem_set_info(item, &info);
}

// Only the selected top-level items of the scene.
bool PasteTransform(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    // Unselected items are skipped but enumeration goes on, since returning false would stop it.
    if (!vyn_sceneitem_selected(item))
        return true;

    auto *window = static_cast<VYNBasic *>(param);
    vyn_sceneitem_defer_update_begin(item);
    // Applies whatever the last copy stored in copiedTransform and copiedCrop.
    vyn_sceneitem_set_info(item, &window->copiedTransform);
    vyn_sceneitem_set_crop(item, &window->copiedCrop);
    vyn_sceneitem_defer_update_end(item);
    return true;
}

} // namespace

// The JSON names its scene. Switching to that scene first makes the restored states show on the
// current scene. If no source has that name, the states are loaded without switching.
void VYNBasic::undo_redo(const std::string &data)
{
    VYNDataAutoRelease states = vyn_data_create_from_json(data.c_str());
    VYNSourceAutoRelease source = vyn_get_source_by_name(vyn_data_get_string(states, "scene_name"));
    if (source)
        SetCurrentScene(VYNSource(source.Get()), true);
    vyn_scene_load_transform_states(data.c_str());
}

void VYNBasic::TransformSelected(const char *undoKey, const std::function<void(vyn_scene_t *scene)> &apply)
{
    VYNScene scene = GetCurrentScene();
    if (!scene)
        return;

    // The snapshots are taken immediately around apply, so every change it makes to the scene
    // becomes one undo entry. Undo and redo both load their snapshot through undo_redo.
    std::string before = TransformStates(scene, false);
    apply(scene);
    std::string after = TransformStates(scene, false);

    auto undoRedo = [this](const std::string &data) { undo_redo(data); };
    QString sceneName = QString::fromUtf8(vyn_source_get_name(vyn_scene_get_source(scene)));
    // The undo label is the translated key with the scene's name filled in.
    undo_s.add_action(QTStr(undoKey).arg(sceneName), undoRedo, undoRedo, before, after, false);
}

void VYNBasic::on_actionEditTransform_triggered()
{
    // Closing any open dialog first keeps at most one. A dialog that was already deleted has left
    // the QPointer null.
    if (transformDialog)
        transformDialog->close();

    // No dialog opens without a current scene item.
    if (!GetCurrentSceneItem())
        return;

    transformDialog = new VYNBasicTransform(this);
    // The dialog follows changes of the current scene. Qt drops the connection when the dialog is
    // deleted.
    connect(ui->scenes, &QListWidget::currentItemChanged, transformDialog.data(), &VYNBasicTransform::OnSceneChanged);
    transformDialog->show();
    transformDialog->setAttribute(Qt::WA_DeleteOnClose, true);
}

void VYNBasic::on_actionCopyTransform_triggered()
{
    VYNSceneItem item = GetCurrentSceneItem();
    if (!item)
        return;

    // Both the info and the crop are overwritten. Enabling paste lets later pastes apply them.
    vyn_sceneitem_get_info(item, &copiedTransform);
    vyn_sceneitem_get_crop(item, &copiedCrop);
    ui->actionPasteTransform->setEnabled(true);
    transformCopied = true;
}

void VYNBasic::on_actionPasteTransform_triggered()
{
    // Paste walks only the scene's top-level items, while reset and the other commands go through
    // ChangeSelectedTreeItems.
    TransformSelected("Undo.Transform.Paste",
                      [this](vyn_scene_t *scene) { vyn_scene_enum_items(scene, PasteTransform, this); });
}

void VYNBasic::on_actionResetTransform_triggered()
{
    TransformSelected("Undo.Transform.Reset",
                      [](vyn_scene_t *scene) { ChangeSelectedTreeItems(scene, ResetTransform); });
}

namespace
{

void Rotate(vyn_scene_t *scene, float angle)
{
    ChangeSelectedTreeItems(scene, [angle](vyn_sceneitem_t *item) { RotateItem(item, angle); });
}

void MultiplyScale(vyn_scene_t *scene, float x, float y)
{
    vec2 mul;
    vec2_set(&mul, x, y);
    ChangeSelectedTreeItems(scene, [&mul](vyn_sceneitem_t *item) { MultiplyItemScale(item, mul); });
}

void FitToCanvas(vyn_scene_t *scene, vyn_bounds_type type)
{
    ChangeSelectedTreeItems(scene, [type](vyn_sceneitem_t *item) { CenterAlignItem(item, type); });
}

} // namespace

void VYNBasic::on_actionRotate90CW_triggered()
{
    TransformSelected("Undo.Transform.Rotate", [](vyn_scene_t *scene) { Rotate(scene, 90.0f); });
}

void VYNBasic::on_actionRotate90CCW_triggered()
{
    TransformSelected("Undo.Transform.Rotate", [](vyn_scene_t *scene) { Rotate(scene, -90.0f); });
}

void VYNBasic::on_actionRotate180_triggered()
{
    TransformSelected("Undo.Transform.Rotate", [](vyn_scene_t *scene) { Rotate(scene, 180.0f); });
}

void VYNBasic::on_actionFlipHorizontal_triggered()
{
    TransformSelected("Undo.Transform.HFlip", [](vyn_scene_t *scene) { MultiplyScale(scene, -1.0f, 1.0f); });
}

void VYNBasic::on_actionFlipVertical_triggered()
{
    TransformSelected("Undo.Transform.VFlip", [](vyn_scene_t *scene) { MultiplyScale(scene, 1.0f, -1.0f); });
}

void VYNBasic::on_actionFitToScreen_triggered()
{
    TransformSelected("Undo.Transform.FitToScreen",
                      [](vyn_scene_t *scene) { FitToCanvas(scene, VYN_BOUNDS_SCALE_INNER); });
}

void VYNBasic::on_actionStretchToScreen_triggered()
{
    TransformSelected("Undo.Transform.StretchToScreen",
                      [](vyn_scene_t *scene) { FitToCanvas(scene, VYN_BOUNDS_STRETCH); });
}

void VYNBasic::on_actionCenterToScreen_triggered()
{
    // The scene argument is ignored. Centring works on the source list's selection but still falls
    // inside the undo snapshot.
    TransformSelected("Undo.Transform.Center", [this](vyn_scene_t *) { CenterSelectedSceneItems(CenterType::Scene); });
}

void VYNBasic::on_actionVerticalCenter_triggered()
{
    TransformSelected("Undo.Transform.VCenter",
                      [this](vyn_scene_t *) { CenterSelectedSceneItems(CenterType::Vertical); });
}

void VYNBasic::on_actionHorizontalCenter_triggered()
{
    TransformSelected("Undo.Transform.HCenter",
                      [this](vyn_scene_t *) { CenterSelectedSceneItems(CenterType::Horizontal); });
}

void VYNBasic::CenterSelectedSceneItems(const CenterType &centerType)
{
    QModelIndexList selectedItems = GetAllSelectedSourceItems();
    if (selectedItems.isEmpty())
        return;

    // Items without a size on screen have no box to centre.
    std::vector<VYNSceneItem> items;
    for (const QModelIndex &index : selectedItems) {
        VYNSceneItem item = ui->sources->GetStm()->Get(index.row());
        if (!item)
            continue;
        vyn_source_t *source = vyn_sceneitem_get_source(item);
        vec2 scale;
        vyn_sceneitem_get_scale(item, &scale);
        // Items whose scaled width or height is zero are left out, so they neither move nor widen
        // the group's box.
        if (scale.x * float(vyn_source_get_width(source)) == 0.0f ||
            scale.y * float(vyn_source_get_height(source)) == 0.0f)
            continue;
        items.push_back(item);
    }
    if (items.empty())
        return;

    // Builds the union of all kept items' boxes, and the group is moved as one so that its centre
    // lands on the canvas centre.
    vec3 tl, br;
    vec3_set(&tl, M_INFINITE, M_INFINITE, 0.0f);
    vec3_set(&br, -M_INFINITE, -M_INFINITE, 0.0f);
    for (const VYNSceneItem &item : items) {
        vec3 itemTL, itemBR;
        GetItemBox(item, itemTL, itemBR);
        vec3_min(&tl, &tl, &itemTL);
        vec3_max(&br, &br, &itemBR);
    }

    vyn_video_info ovi;
    if (!vyn_get_video_info(&ovi))
        return;

    vec3 center, screenCenter, offset;
    // For example, a union box from (100,100) to (500,300) has its centre at (300,200). On a
    // 1920x1080 canvas, that gives an offset of (660,340).
    vec3_add(&center, &tl, &br);
    vec3_divf(&center, &center, 2.0f);
    vec3_set(&screenCenter, float(ovi.base_width) / 2.0f, float(ovi.base_height) / 2.0f, 0.0f);
    vec3_sub(&offset, &screenCenter, &center);

    for (const VYNSceneItem &item : items) {
        vec3 itemTL = GetItemTL(item);
        vec3 target;
        vec3_add(&target, &itemTL, &offset);
        // Vertical centring keeps x, so only y moves. Horizontal centring keeps y.
        if (centerType == CenterType::Vertical)
            target.x = itemTL.x;
        else if (centerType == CenterType::Horizontal)
            target.y = itemTL.y;
        SetItemTL(item, target);
    }
}

void VYNBasic::Nudge(int dist, MoveDir dir)
{
    VYNScene scene = GetCurrentScene();
    // Nothing moves while the preview is locked.
    if (ui->preview->Locked() || !scene)
        return;

    vec2 offset;
    // Y grows downward, so Up is negative. The default case treats any other direction like Right.
    switch (dir) {
    case MoveDir::Up:
        vec2_set(&offset, 0.0f, float(-dist));
        break;
    case MoveDir::Down:
        vec2_set(&offset, 0.0f, float(dist));
        break;
    case MoveDir::Left:
        vec2_set(&offset, float(-dist), 0.0f);
        break;
    case MoveDir::Right:
    default:
        vec2_set(&offset, float(dist), 0.0f);
        break;
    }

    // The first nudge of a burst saves the states of all items and creates a one-shot timer; later
    // nudges only restart the timer.
    if (!nudgeBurstOpen) {
        nudgeBurstOpen = true;
        std::string before = TransformStates(scene, true);

        // Owned by the window, so a burst still open when it goes ends with it.
        nudgeTimer = new QTimer(this);
        nudgeTimer->setSingleShot(true);
        connect(
            nudgeTimer.data(), &QTimer::timeout, this,
            [this, before]() {
                VYNScene current = GetCurrentScene();
                std::string after = TransformStates(current, true);
                auto undoRedo = [this](const std::string &data) { undo_redo(data); };
                QString sceneName =
                    current ? QString::fromUtf8(vyn_source_get_name(vyn_scene_get_source(current))) : QString();
                undo_s.add_action(QTStr("Undo.Transform").arg(sceneName), undoRedo, undoRedo, before, after, false);
                nudgeBurstOpen = false;
            },
            Qt::DirectConnection);
        // The timer deletes itself after firing. The QPointer then becomes null, and the next
        // nudge starts a new burst.
        connect(nudgeTimer.data(), &QTimer::timeout, nudgeTimer.data(), &QObject::deleteLater);
    }

    if (nudgeTimer) {
        nudgeTimer->stop();
        // Restarting means a burst ends after one second without a nudge. For example, five
        // presses 200 ms apart make a single undo entry.
        nudgeTimer->start(1000);
    } else {
        blog(LOG_ERROR, "No nudge timer!");
    }

    // The move comes after the before-states were taken, so undo restores the position from before
    // the burst.
    MoveSelectedItems(scene, offset);
}

void VYNBasic::NudgeUp()
{
    // Plain nudges move one unit.
    Nudge(1, MoveDir::Up);
}

void VYNBasic::NudgeDown()
{
    Nudge(1, MoveDir::Down);
}

void VYNBasic::NudgeLeft()
{
    Nudge(1, MoveDir::Left);
}

void VYNBasic::NudgeRight()
{
    Nudge(1, MoveDir::Right);
}

void VYNBasic::NudgeUpFar()
{
    // Far nudges move ten units at a time.
    Nudge(10, MoveDir::Up);
}

void VYNBasic::NudgeDownFar()
{
    Nudge(10, MoveDir::Down);
}

void VYNBasic::NudgeLeftFar()
{
    Nudge(10, MoveDir::Left);
}

void VYNBasic::NudgeRightFar()
{
    Nudge(10, MoveDir::Right);
}
